// The style manager: registration with its pixels and font fallbacks, the
// failure line, and resolve's `current` rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit_test_util.h"
#include "styles.h"
#include "xf_caches.h"

namespace {

// Exercises style registration and lookup on the fixture's display, with a font loader that fails
// on demand. The fixture puts refusing_load into the shared xf::cache_backend(); a test lists the
// names to refuse in g_refused, and other names go on to the loader kept in g_real. Tests then
// register styles through the manager and check its styles list directly or through resolve.
std::vector<std::string> g_refused;
xf::CacheBackend g_real;

// Stands in for the backend's load_font. A name equal to an entry of g_refused gives nullptr, and
// the entry "*" refuses every name; it is not a pattern for part of a name.
XFontStruct* refusing_load(Display* display, const char* name) {
  for (const std::string& refused : g_refused)
    if (refused == name || refused == "*") return nullptr;
  return g_real.load_font(display, name);
}

class StylesTest : public kit_test::HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    // The loader has to be saved before it is replaced: the other way round, g_real would hold
    // refusing_load, which would then call itself without end.
    g_real = xf::cache_backend();
    xf::cache_backend().load_font = refusing_load;
    g_refused.clear();
    manager_ = std::make_unique<SStyle_Manager>(display_, window_, screen_, gc_);
  }
  void TearDown() override {
    // The backend outlives a single test, so the saved one goes back before the next test starts.
    xf::cache_backend() = g_real;
    manager_.reset();
    HeadlessWindow::TearDown();
  }
  void add(const std::string& name, const std::string& font = "-misc-fixed-medium-r-normal--13-*") {
    manager_->add_style_ex(name, {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6,
                           1, font);
  }
  std::unique_ptr<SStyle_Manager> manager_;
};

TEST_F(StylesTest, AddStyleFillsEveryField) {
  manager_->add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6,
                         2, "-misc-fixed-medium-r-normal--13-*");
  ASSERT_EQ(manager_->styles.size(), 1u);
  const SStyle& s = manager_->styles[0];
  EXPECT_EQ(s.name, "dark");
  // Red lands in the high byte and blue in the low one: 45, 45, 48 is 0x2d, 0x2d, 0x30.
  EXPECT_EQ(s.bg_pixel, 0x2d2d30u);
  EXPECT_EQ(s.bg_alt_pixel, 0x141416u);
  EXPECT_EQ(s.border_pixel, 0xc8c8c8u);
  EXPECT_EQ(s.fg_pixel, 0xf0f0f0u);
  EXPECT_EQ(s.bg, (Srgb{45, 45, 48}));
  EXPECT_EQ(s.bg_alt, (Srgb{20, 20, 22}));
  EXPECT_EQ(s.border, (Srgb{200, 200, 200}));
  EXPECT_EQ(s.fg, (Srgb{240, 240, 240}));
  EXPECT_TRUE(s.has_rgb);
  EXPECT_EQ(s.radius, 6);
  EXPECT_EQ(s.line_width, 2);
  EXPECT_EQ(s.font, xf::load_font_cached(display_, "-misc-fixed-medium-r-normal--13-*"));
  EXPECT_NE(s.font, nullptr);
}

TEST_F(StylesTest, ResolveByNameThenCurrent) {
  add("default");
  add("dark");
  add("dark");  // names need not be unique: the first one wins
  // Marks the second "dark", so that a radius of 6 below proves the first was found.
  manager_->styles[2].radius = 99;

  EXPECT_EQ(manager_->resolve("dark").name, "dark");
  EXPECT_EQ(manager_->resolve("dark").radius, 6);
  EXPECT_EQ(manager_->resolve("missing").name, "default");
  EXPECT_EQ(manager_->resolve("").name, "default");
  EXPECT_EQ(manager_->resolve("Dark").name, "default");  // byte-for-byte

  manager_->current = 1;
  EXPECT_EQ(manager_->resolve("").name, "dark");
  EXPECT_EQ(manager_->current, 1);

  // A resolved style is a copy.
  SStyle copy = manager_->resolve("default");
  copy.radius = 1;
  EXPECT_EQ(manager_->resolve("default").radius, 6);
}

TEST_F(StylesTest, OutOfRangeCurrentFallsBackToFirstAndIsReset) {
  add("default");
  add("dark");
  // Two styles make 0 and 1 the valid indexes; 2 is the first one past the end.
  for (int current : {5, 2, -1}) {
    manager_->current = current;
    EXPECT_EQ(manager_->resolve("").name, "default") << current;
    EXPECT_EQ(manager_->current, 0) << current;
  }
  manager_->current = 7;
  EXPECT_EQ(manager_->resolve("dark").name, "dark");  // a match leaves current alone
  EXPECT_EQ(manager_->current, 7);
}

TEST_F(StylesTest, NoStylesResolveToTheEmptyStyle) {
  // Out of range as well, but with no style to fall back to the index is left at 3 rather than
  // reset to 0.
  manager_->current = 3;
  const SStyle s = manager_->resolve("default");
  EXPECT_EQ(s.bg_pixel, 0u);
  EXPECT_EQ(s.fg_pixel, 0u);
  EXPECT_EQ(s.border_pixel, 0u);
  EXPECT_FALSE(s.has_rgb);
  EXPECT_EQ(s.radius, 0);
  EXPECT_EQ(s.line_width, 1);
  EXPECT_EQ(s.font, nullptr);
  EXPECT_TRUE(s.name.empty());
  EXPECT_EQ(manager_->current, 3);
}

TEST_F(StylesTest, FontFallsBackToFixedThenHelvetica) {
  g_refused = {"no-such-font"};
  testing::internal::CaptureStdout();
  add("a", "no-such-font");
  add("b", "");
  // Taken while "fixed" may still load, to compare pointers with the fonts of the styles "a" and
  // "b".
  XFontStruct* fixed = xf::load_font_cached(display_, "fixed");
  g_refused = {"no-such-font", "fixed"};
  xf::font_cache().clear();  // a cached "fixed" would still be found
  // With both the requested name and "fixed" refused, only "helvetica" is left.
  add("c", "no-such-font");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(manager_->styles.size(), 3u);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(manager_->styles[0].font, fixed);
  EXPECT_EQ(manager_->styles[1].font, fixed);
  ASSERT_NE(manager_->styles[2].font, nullptr);
  EXPECT_NE(manager_->styles[2].font, fixed);
  EXPECT_EQ(manager_->styles[2].font, xf::load_font_cached(display_, "helvetica"));
}

TEST_F(StylesTest, NoLoadableFontPrintsTheTriedNamesAndAddsNothing) {
  g_refused = {"*"};
  // An empty font name is not tried, so the expected line then starts its list at "fixed".
  struct Case {
    const char* font;
    const char* line;
  };
  const Case cases[] = {
      {"bogus", "Failed to load any font (tried: bogus, fixed, helvetica)\n"},
      {"", "Failed to load any font (tried: fixed, helvetica)\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    add("default", c.font);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
  EXPECT_TRUE(manager_->styles.empty());
  EXPECT_EQ(manager_->resolve("default").font, nullptr);
}

}  // namespace
