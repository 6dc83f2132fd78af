// The colour, font and text-width caches: hits, misses, the packed key, the
// TAMSEL_NO_CACHE switch, the 8192-entry flush and failures not remembered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit_test_util.h"
#include "xf_caches.h"

namespace {

// Counting stand-ins for the display calls behind the caches.
struct Calls {
  int alloc = 0;
  int load = 0;
  int measure = 0;
  bool refuse_colors = false;
  std::vector<std::string> refused_fonts;
  XColor last_request{};
};
Calls g_calls;
xf::CacheBackend g_real;

// The attempt is counted and the request copied before the refusal check, so refused calls show up
// in the count too. The copy is also taken before the forwarded call, which gets the pointer and
// may write its answer into the same XColor. Returning 0 is the Xlib way of reporting failure.
Status counting_alloc(Display* display, Colormap colormap, XColor* color) {
  ++g_calls.alloc;
  g_calls.last_request = *color;
  if (g_calls.refuse_colors) return 0;
  return g_real.alloc_color(display, colormap, color);
}
// Counts every attempt, then fails with null for names listed exactly in refused_fonts.
XFontStruct* counting_load(Display* display, const char* name) {
  ++g_calls.load;
  for (const std::string& refused : g_calls.refused_fonts)
    if (refused == name) return nullptr;
  return g_real.load_font(display, name);
}
int counting_measure(XFontStruct* font, const char* text, int count) {
  ++g_calls.measure;
  return g_real.text_width(font, text, count);
}

class CachesTest : public kit_test::HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    g_real = xf::cache_backend();
    xf::cache_backend() = {counting_alloc, counting_load, counting_measure};
    g_calls = Calls{};
    unsetenv("TAMSEL_NO_CACHE");
    // -1 stands for "not decided yet", so the next caching_off() reads the environment again
    // instead of keeping the answer of an earlier test.
    xf::no_cache() = -1;
  }
  void TearDown() override {
    xf::cache_backend() = g_real;
    unsetenv("TAMSEL_NO_CACHE");
    xf::no_cache() = -1;
    HeadlessWindow::TearDown();
  }
  // Sets the switch and drops any decision already made, so the value takes effect from the next
  // cache call. Passing "1" turns caching off, not on.
  void caching(const char* value) {
    setenv("TAMSEL_NO_CACHE", value, 1);
    xf::no_cache() = -1;
  }
};

TEST_F(CachesTest, NoCacheSwitchIsExactAndDecidedOnce) {
  struct Case {
    const char* value;  // null: unset
    int decided;
  };
  // Only the exact strings "1" and "on" switch caching off. Upper case, a trailing blank and other
  // affirmative words leave it on.
  const Case cases[] = {{nullptr, 0}, {"1", 1},    {"on", 1},   {"true", 0}, {"yes", 0},
                        {"ON", 0},    {"0", 0},    {"", 0},     {"1 ", 0},   {"off", 0}};
  for (const Case& c : cases) {
    if (c.value) setenv("TAMSEL_NO_CACHE", c.value, 1);
    else unsetenv("TAMSEL_NO_CACHE");
    // Without this reset, each case would see the decision made for the first one.
    xf::no_cache() = -1;
    EXPECT_EQ(xf::caching_off(), c.decided == 1) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(xf::no_cache(), c.decided);
  }
  // Once decided, the variable is not read again.
  setenv("TAMSEL_NO_CACHE", "1", 1);
  xf::no_cache() = -1;
  ASSERT_TRUE(xf::caching_off());
  unsetenv("TAMSEL_NO_CACHE");
  EXPECT_TRUE(xf::caching_off());
}

TEST_F(CachesTest, ColourAllocatedOncePerPackedKey) {
  const uint32_t white = xf::alloc_color_cached(display_, screen_, 255, 255, 255);
  EXPECT_EQ(white, 0xffffffu);
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 255, 255, 255), white);
  // The second request was answered from the cache, so the display was asked once.
  EXPECT_EQ(g_calls.alloc, 1);
  // The request widens each channel by shifting (r * 256, not r * 257).
  EXPECT_EQ(g_calls.last_request.red, 0xff00);
  EXPECT_EQ(g_calls.last_request.green, 0xff00);
  EXPECT_EQ(g_calls.last_request.blue, 0xff00);
  // 7 is DoRed | DoGreen | DoBlue (1 + 2 + 4), which asks for all three channels.
  EXPECT_EQ(g_calls.last_request.flags, 7);

  // Only the low 8 bits of each channel count: (256, 0, 0) is black's key.
  const uint32_t black = xf::alloc_color_cached(display_, screen_, 0, 0, 0);
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 256, 0, 0), black);
  // -256 and 512 both have zero low bytes, so this is black's key again and a hit.
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 0, -256, 512), black);
  EXPECT_EQ(g_calls.alloc, 2);
  // 257 keeps 0x01 and -1 keeps 0xff, giving the new key 0x01ff00 and a third allocation.
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 257, -1, 0), 0x01ff00u);
  EXPECT_EQ(xf::packed_color(-1, 256, 0x1ab), 0xff00abu);

  // Another screen is another key.
  xf::alloc_color_cached(display_, 1, 255, 255, 255);
  // The four are white, black, 0x01ff00 and white on screen 1.
  EXPECT_EQ(g_calls.alloc, 4);
  EXPECT_EQ(xf::color_cache().size(), 4u);
}

TEST_F(CachesTest, RefusedColourIsBlackAndTriedAgain) {
  g_calls.refuse_colors = true;
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 10, 20, 30), TMXBlackPixel(display_, screen_));
  // The black fallback is not stored. If it were, this colour would stay black even after the
  // display could allocate it.
  EXPECT_TRUE(xf::color_cache().empty());
  g_calls.refuse_colors = false;
  // 10, 20 and 30 are 0x0a, 0x14 and 0x1e.
  EXPECT_EQ(xf::alloc_color_cached(display_, screen_, 10, 20, 30), 0x0a141eu);
  EXPECT_EQ(g_calls.alloc, 2);
}

TEST_F(CachesTest, FontsCachedByNameAndFailuresRetried) {
  EXPECT_EQ(xf::load_font_cached(display_, ""), nullptr);
  // An empty name is answered with null without reaching the backend.
  EXPECT_EQ(g_calls.load, 0);

  XFontStruct* fixed = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(xf::load_font_cached(display_, "fixed"), fixed);
  EXPECT_EQ(g_calls.load, 1);
  EXPECT_EQ(xf::font_cache().size(), 1u);

  g_calls.refused_fonts = {"helvetica"};
  EXPECT_EQ(xf::load_font_cached(display_, "helvetica"), nullptr);
  // The one entry is still "fixed", because the failed name left nothing behind.
  EXPECT_EQ(xf::font_cache().size(), 1u);
  g_calls.refused_fonts.clear();
  EXPECT_NE(xf::load_font_cached(display_, "helvetica"), nullptr);
  // One load for "fixed", one refused and one successful for "helvetica". The repeated "fixed" was
  // a hit.
  EXPECT_EQ(g_calls.load, 3);
}

TEST_F(CachesTest, TextWidthCachedPerFontId) {
  XFontStruct* font = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(font, nullptr);
  // Without a font the width is estimated at 8 per byte, so 4 bytes give 32, and nothing is
  // measured.
  EXPECT_EQ(xf::text_width_cached(nullptr, "abcd"), 32);
  EXPECT_EQ(xf::text_width_cached(nullptr, ""), 0);
  EXPECT_EQ(g_calls.measure, 0);

  const int width = xf::text_width_cached(font, "abc");
  EXPECT_EQ(width, XTextWidth(font, "abc", 3));
  EXPECT_EQ(xf::text_width_cached(font, "abc"), width);
  EXPECT_EQ(g_calls.measure, 1);
  // The key is the font id in decimal, a NUL, then the text. The NUL keeps id and text apart:
  // without it, id 1 with "23" and id 12 with "3" would collide. It is built with a count because
  // a plain "\0" literal would append nothing.
  const std::pmr::string key{std::to_string(font->fid) + std::string(1, '\0') + "abc"};
  ASSERT_EQ(xf::text_width_cache().count(key), 1u);
  EXPECT_EQ(xf::text_width_cache().at(key), width);

  // A second font of the same face has another id and its own entry.
  XFontStruct* twin = XLoadQueryFont(display_, "fixed");
  ASSERT_NE(twin, nullptr);
  ASSERT_NE(twin->fid, font->fid);
  EXPECT_EQ(xf::text_width_cached(twin, "abc"), width);
  EXPECT_EQ(g_calls.measure, 2);
  EXPECT_EQ(xf::text_width_cache().size(), 2u);

  // Bytes after a NUL are part of the key.
  xf::text_width_cached(font, std::string("ab\0c", 4));
  // The explicit length 4 keeps the "c" after the NUL. The entries are "abc" for each of the two
  // fonts and this text.
  EXPECT_EQ(xf::text_width_cache().size(), 3u);
}

TEST_F(CachesTest, TextWidthMapFlushedPast8192Entries) {
  XFontStruct* font = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(font, nullptr);
  // The texts "0" to "8192" are 8193 different keys. The last one finds 8192 entries, which is not
  // yet past the limit, so it is added without a flush.
  for (int i = 0; i < 8193; ++i) xf::text_width_cached(font, std::to_string(i));
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  xf::text_width_cached(font, "0");  // a hit changes nothing
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  xf::text_width_cached(font, "new key");
  // The new key found 8193 entries, so the map was emptied first and then took this one.
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
}

TEST_F(CachesTest, LongTextsMeasuredWithoutBeingStored) {
  XFontStruct* font = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(font, nullptr);
  // The limit is inclusive: a text of exactly this many bytes is still stored.
  const std::string longest(xf::kTextWidthMaxCachedBytes, 'x');
  const std::string too_long(xf::kTextWidthMaxCachedBytes + 1, 'x');
  xf::text_width_cached(font, longest);
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
  EXPECT_EQ(xf::text_width_cached(font, too_long),
            XTextWidth(font, too_long.data(), static_cast<int>(too_long.size())));
  xf::text_width_cached(font, too_long);
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
  // One measurement for the longest storable text and two for the longer one, which is measured on
  // each call.
  EXPECT_EQ(g_calls.measure, 3);
}

TEST_F(CachesTest, NoCacheAsksTheDisplayEveryTime) {
  caching("1");
  XFontStruct* font = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(font, nullptr);
  xf::load_font_cached(display_, "fixed");
  xf::alloc_color_cached(display_, screen_, 255, 255, 255);
  xf::alloc_color_cached(display_, screen_, 255, 255, 255);
  xf::text_width_cached(font, "abc");
  xf::text_width_cached(font, "abc");
  // With the switch on, the caches are neither consulted nor filled, so each pair of equal calls
  // reaches the backend twice.
  EXPECT_EQ(g_calls.load, 2);
  EXPECT_EQ(g_calls.alloc, 2);
  EXPECT_EQ(g_calls.measure, 2);
  EXPECT_TRUE(xf::font_cache().empty());
  EXPECT_TRUE(xf::color_cache().empty());
  EXPECT_TRUE(xf::text_width_cache().empty());
}

}  // namespace
