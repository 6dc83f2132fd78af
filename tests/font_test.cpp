// font_test.cpp: fonts, text and colours of the display layer on the headless
// backend: which face, size, bold and italic a font name selects, the metrics,
// measuring and drawing UTF-8 text, and the colour functions.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "display_internal.h"
#include "headless_display.h"
#include "native/backend.h"
#include "native/font.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "x11_win32.h"

namespace {

using namespace std::string_literals;

// Both sizes are also the memory layout the helpers rely on: rows are kWidth pixels long with no
// padding, so a drawable handed to at(), pixels() or ink() must be exactly this size.
constexpr int kWidth = 120, kHeight = 40;
constexpr uint32_t kPaper = 0x123456;  // not white, so "untouched" means exactly this
constexpr uint32_t kInk = 0xff0000;

// Goes from the client structure through its fid to the native font. The pointer is dereferenced
// at once, so a load that may fail has to be checked before its result comes here.
native::FaceInfo face_of(const XFontStruct* font) {
  return native::face_info(x11w::font_for(font->fid));
}

// A test loads a font, which also selects it into the shared GC, draws into the canvas, and then
// reads the pixel memory directly through ink() or pixels(). The canvas starts as plain kPaper and
// the GC with kInk, so each pixel that differs from kPaper was touched by the test.
class FontTest : public HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone. Without this check the
    // lines below would go on with a display that may not be open.
    if (HasFatalFailure()) return;
    canvas_ = XCreatePixmap(display_, TMXRootWindow(display_, 0), kWidth, kHeight, 32);
    ASSERT_NE(canvas_, 0u);
    gc_ = XCreateGC(display_, canvas_, 0, nullptr);
    ASSERT_NE(gc_, nullptr);
    paint(canvas_, kPaper);
    XSetForeground(display_, gc_, kInk);
  }

  // Uses the test's own GC, so the fill is subject to whatever clip is set on it, and the
  // foreground is kInk afterwards. A test that wants another ink has to set it after painting.
  void paint(Drawable d, uint32_t colour) {
    XSetForeground(display_, gc_, colour);
    XFillRectangle(display_, d, gc_, 0, 0, kWidth, kHeight);
    XSetForeground(display_, gc_, kInk);
  }

  // On failure it returns null and the GC keeps the font it had, so a test that draws next should
  // assert the result first.
  XFontStruct* load(const char* name) {
    XFontStruct* font = XLoadQueryFont(display_, name);
    if (font) XSetFont(display_, gc_, font->fid);
    return font;
  }

  // Pixels are stored row by row: (5, 20) is element 20 * 120 + 5 = 2405. Neither the id nor the
  // coordinates are checked.
  uint32_t at(Drawable d, int x, int y) const {
    return x11w::find_drawable(d)->bits[static_cast<size_t>(y) * kWidth + x];
  }

  // Returns a copy, so a picture taken now can be compared with the same drawable after it has
  // been painted over.
  std::vector<uint32_t> pixels(Drawable d) const {
    const uint32_t* bits = x11w::find_drawable(d)->bits.get();
    return std::vector<uint32_t>(bits, bits + kWidth * kHeight);
  }

  // The changed pixels' bounding box, half-open; empty when nothing changed.
  native::Box ink(Drawable d) const {
    // The box starts inside out, so the first changed pixel sets all four edges: a lone pixel at
    // (5, 7) gives {5, 7, 6, 8}.
    native::Box box{kWidth, kHeight, 0, 0};
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (at(d, x, y) != kPaper) box.unite({x, y, x + 1, y + 1});
    // With no changed pixel x1 is still 0 and x0 still kWidth. That inverted box is swapped for
    // the default one, so callers can use empty() and compare boxes.
    return box.x1 > box.x0 ? box : native::Box{};
  }

  // The canvas as text ('.' untouched, '#' touched), for failure messages.
  std::string picture(Drawable d) const {
    std::string out = "\n";
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) out += at(d, x, y) == kPaper ? '.' : '#';
      out += '\n';
    }
    return out;
  }

  Pixmap canvas_ = 0;
  GC gc_ = nullptr;
};

// ---- Selection: face role, size, bold, italic ----------------------------

struct Selection {
  // May be null, which selects the same face and size as "fixed".
  const char* name;
  bool monospaced;
  // The expected em height in pixels; 13 is what a name without a usable size gets.
  int size;
  bool bold, italic;
};

TEST_F(FontTest, NameSelectsRoleSizeBoldAndItalic) {
  // The size is the eighth piece between hyphens, counting the empty one before the leading
  // hyphen. In "-a-b-c-d-e-f-9" the pieces are "", a, b, c, d, e, f and 9, so the size is 9;
  // "-misc-fixed-medium-r-normal-13" has seven pieces and gets the default. Slant is the letter
  // "i" in a hyphenated name, or a word such as "italic" or "oblique" in a plain one.
  const Selection cases[] = {
      {nullptr, true, 13, false, false},
      {"fixed", true, 13, false, false},
      {"FIXED", true, 13, false, false},  // keywords are read case-blind
      {"-misc-fixed-medium-r-normal--13-*", true, 13, false, false},
      {"helvetica", false, 13, false, false},
      {"-misc-fixed-bold-r-normal--18-*", true, 18, true, false},
      {"-adobe-helvetica-medium-r-normal--14-*", false, 14, false, false},
      {"-adobe-courier-medium-i-normal--12-*", true, 12, false, true},
      {"-adobe-courier-medium-o-normal--12-*", true, 12, false, false},  // "o" is not italic
      {"DejaVu Sans Mono", true, 13, false, false},
      {"sans bold oblique", false, 13, true, true},
      {"Times Italic", false, 13, false, true},
      {"-misc-fixed-medium-r-normal--0-*", true, 13, false, false},    // size 0
      {"-misc-fixed-medium-r-normal--abc-*", true, 13, false, false},  // not a number
      {"-misc-fixed-medium-r-normal-13", true, 13, false, false},      // seven fields
      {"-a-b-c-d-e-f-9", false, 9, false, false},                      // exactly eight
  };
  for (const Selection& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    XFontStruct* font = XLoadQueryFont(display_, c.name);
    ASSERT_NE(font, nullptr);
    const native::FaceInfo face = face_of(font);
    EXPECT_EQ(face.monospaced, c.monospaced) << face.family;
    EXPECT_EQ(face.pixel_size, c.size);
    EXPECT_EQ(face.bold, c.bold) << face.style;
    EXPECT_EQ(face.italic, c.italic) << face.style;
    // The size is the em height, so a line is a little taller than the size.
    EXPECT_GE(font->ascent + font->descent, c.size);
    // The bound is integer arithmetic: size 13 allows 13 * 3 / 2 + 1 = 20 rows, size 9 allows 14.
    EXPECT_LE(font->ascent + font->descent, c.size * 3 / 2 + 1);
  }
}

TEST_F(FontTest, RolesUseDifferentFaces) {
  const native::FaceInfo mono = face_of(load("fixed"));
  const native::FaceInfo sans = face_of(load("helvetica"));
  EXPECT_FALSE(mono.family.empty());
  EXPECT_FALSE(sans.family.empty());
  EXPECT_NE(mono.family, sans.family);
  EXPECT_TRUE(mono.monospaced);
  EXPECT_FALSE(sans.monospaced);
}

TEST_F(FontTest, HugeSizeIsRefusedWithoutUsingAnId) {
  // Ids are handed out from this counter, so an unchanged value shows that a refused size did not
  // consume one. The first name's size does not fit in 32 bits, the second's does but is still too
  // large, and 200 has to remain loadable.
  const Font before = x11w::g_next_font;
  EXPECT_EQ(XLoadQueryFont(display_, "-misc-fixed-medium-r-normal--99999999999-*"), nullptr);
  EXPECT_EQ(XLoadQueryFont(display_, "-misc-fixed-medium-r-normal--5000-*"), nullptr);
  EXPECT_EQ(x11w::g_next_font, before);
  EXPECT_NE(XLoadQueryFont(display_, "-misc-fixed-medium-r-normal--200-*"), nullptr);
}

// ---- Metrics -------------------------------------------------------------

TEST_F(FontTest, MonospacedMetricsUseTheWidthOfM) {
  XFontStruct* font = load("fixed");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->min_char_or_byte2, 32u);
  EXPECT_EQ(font->max_char_or_byte2, 255u);
  EXPECT_GT(font->min_bounds.width, 0);
  // Equal minimum and maximum widths are how a client recognises a fixed-width font, and the same
  // number has to come out of measuring, or columns computed from the bounds would drift away from
  // the drawn text.
  EXPECT_EQ(font->min_bounds.width, font->max_bounds.width);
  EXPECT_EQ(font->min_bounds.width, XTextWidth(font, "M", 1));
  EXPECT_EQ(XTextWidth(font, "iMw.", 4), 4 * font->max_bounds.width);
  EXPECT_EQ(font->min_bounds.ascent, font->ascent);
  EXPECT_EQ(font->max_bounds.ascent, font->ascent);
  EXPECT_EQ(font->min_bounds.descent, font->descent);
  EXPECT_EQ(font->max_bounds.descent, font->descent);
  EXPECT_GT(font->ascent, font->descent);
  // A null per_char tells an Xlib client that the bounds hold for every character, so it must not
  // index the array.
  EXPECT_EQ(font->per_char, nullptr);
  EXPECT_EQ(font->n_properties, 0);
}

TEST_F(FontTest, ProportionalMetricsUseAverageAndMaximumWidths) {
  XFontStruct* font = load("helvetica");
  ASSERT_NE(font, nullptr);
  // For a proportional face min_bounds.width carries an average advance, not the narrowest one. A
  // single "i" may therefore be narrower than the minimum the structure reports.
  const int m = XTextWidth(font, "M", 1);
  EXPECT_GT(font->min_bounds.width, 0);
  EXPECT_LT(font->min_bounds.width, m);   // the average is below the width of "M"
  EXPECT_GE(font->max_bounds.width, m);   // the widest advance is at least it
  EXPECT_LT(XTextWidth(font, "iii", 3), XTextWidth(font, "MMM", 3));
}

TEST_F(FontTest, LoadingTwiceGivesTwoFontsAndFreeingOneKeepsTheOther) {
  XFontStruct* first = load("fixed");
  XFontStruct* second = load("fixed");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->fid, second->fid);
  // Measured before the first font goes away, so the comparison after XFreeFont shows that the
  // second one does not depend on anything the first owned.
  const int width = XTextWidth(second, "abc", 3);
  EXPECT_EQ(XFreeFont(display_, first), 1);
  EXPECT_NE(x11w::font_for(second->fid), nullptr);
  EXPECT_EQ(XTextWidth(second, "abc", 3), width);
  EXPECT_EQ(XFreeFont(display_, nullptr), 0);
}

TEST_F(FontTest, FontIdsAreNeverReusedAcrossReopen) {
  // The canvas and GC of the fixture belong to the connection closed next, so the rest of this
  // test must not draw with them. Ids keep counting up across connections; an id kept from the old
  // one then finds nothing instead of somebody else's font.
  const Font before = load("fixed")->fid;
  XCloseDisplay(display_);
  display_ = XOpenDisplay(nullptr);
  ASSERT_NE(display_, nullptr);
  XFontStruct* again = XLoadQueryFont(display_, "fixed");
  ASSERT_NE(again, nullptr);
  EXPECT_GT(again->fid, before);
  EXPECT_EQ(x11w::font_for(before), nullptr);
}

// ---- Measuring -----------------------------------------------------------

TEST_F(FontTest, TextWidthMeasuresThePrefixAndRejectsBadInput) {
  XFontStruct* font = load("helvetica");
  ASSERT_NE(font, nullptr);
  // The count limits the text even though the string goes on, and a NUL before the count is
  // reached ends it earlier. Null text, a null font and a count of zero or less all measure 0.
  EXPECT_EQ(XTextWidth(font, "abc", 2), XTextWidth(font, "ab", 2));
  EXPECT_LT(XTextWidth(font, "abc", 2), XTextWidth(font, "abc", 3));
  EXPECT_EQ(XTextWidth(font, "ab\0cd", 5), XTextWidth(font, "ab", 2));  // stops at NUL
  EXPECT_EQ(XTextWidth(font, nullptr, 3), 0);
  EXPECT_EQ(XTextWidth(font, "abc", 0), 0);
  EXPECT_EQ(XTextWidth(font, "abc", -1), 0);
  EXPECT_EQ(XTextWidth(nullptr, "abc", 3), 0);
}

TEST_F(FontTest, FreedFontMeasuresCountTimesMaximumWidth) {
  XFontStruct* font = load("helvetica");
  ASSERT_NE(font, nullptr);
  // A copy by value, taken while the structure is still alive; its fid stays behind as an id that
  // no longer names a font.
  const XFontStruct kept = *font;  // XFreeFont releases the structure itself
  XFreeFont(display_, font);
  EXPECT_EQ(XTextWidth(const_cast<XFontStruct*>(&kept), "abc", 2), 2 * kept.max_bounds.width);
  // The copy lives on the stack, so for an unknown fid the call must report success without
  // releasing the structure it was given.
  EXPECT_EQ(XFreeFont(display_, const_cast<XFontStruct*>(&kept)), 1);  // unknown fid: still 1
  XFontStruct huge = kept;
  huge.max_bounds.width = 1000;
  // The true product, 1000 * INT_MAX, does not fit in an int. The string has one character, so the
  // result also shows that this fallback multiplies the count it is told and does not look for the
  // end of the text.
  EXPECT_EQ(XTextWidth(&huge, "x", INT_MAX), INT_MAX);  // saturates, no overflow
}

TEST_F(FontTest, InvalidUtf8CountsAsReplacementCharacters) {
  XFontStruct* font = load("fixed");  // monospaced: width = glyphs x advance
  ASSERT_NE(font, nullptr);
  const int advance = font->max_bounds.width;
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(XTextWidth(font, replacement.c_str(), 3), advance);
  struct Case {
    std::string bytes;
    int glyphs;
  };
  // A sequence cut short counts once for its valid beginning, so E2 82 is one glyph. A lead byte
  // whose second byte is out of range counts alone, and each continuation byte after it is a
  // stray: ED A0 80 gives 1 + 2 = 3. The literal before "b" is split because a hex escape would
  // swallow that letter as another digit, and the s suffix keeps the bytes after the embedded NUL
  // in the string.
  const Case cases[] = {
      {"\xff", 1},                   // never a UTF-8 byte
      {"\x80\x80", 2},               // stray continuation bytes
      {"\xC0\xAF", 2},               // overlong form: bad lead, then a stray
      {"\xED\xA0\x80", 3},           // surrogate
      {"\xF4\x90\x80\x80", 4},       // beyond U+10FFFF
      {"\xE2\x82", 1},               // truncated three-byte sequence
      {"a\xE2\x82" "b", 3},          // truncated, then a letter
      {"\xC3\xA9\xE2\x82\xAC", 2},   // valid two- and three-byte characters
      {"\xF0\x9F\x98\x80", 1},       // valid four-byte character
      {"\xE2\x82\0zz"s, 1},          // a NUL inside a sequence still ends the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(XTextWidth(font, c.bytes.data(), static_cast<int>(c.bytes.size())),
              c.glyphs * advance);
  }
  // An invalid byte measures like U+FFFD also in a proportional face.
  XFontStruct* sans = load("helvetica");
  EXPECT_EQ(XTextWidth(sans, "\xff", 1), XTextWidth(sans, replacement.c_str(), 3));
}

// ---- Drawing -------------------------------------------------------------

TEST_F(FontTest, DrawStringSitsOnTheBaseline) {
  XFontStruct* font = load("fixed");
  ASSERT_NE(font, nullptr);
  const int x = 5, y = 20;
  ASSERT_EQ(XDrawString(display_, canvas_, gc_, x, y, "Hdl", 3), 1);
  const native::Box box = ink(canvas_);
  ASSERT_FALSE(box.empty()) << picture(canvas_);
  // No descenders: the ink ends on the row above the baseline.
  EXPECT_EQ(box.y1, y) << picture(canvas_);
  // The tallest letters reach close to the ascent, never above it.
  EXPECT_GE(box.y0, y - font->ascent) << picture(canvas_);
  // Rows count downwards, so y - ascent is the highest row allowed and the tallest letter may
  // start at most three rows below it.
  EXPECT_LE(box.y0, y - font->ascent + 3) << picture(canvas_);
  EXPECT_GE(box.x0, x);
  EXPECT_LE(box.x0, x + 2);
  // x1 is exclusive, so the + 1 lets ink reach one column past the advance and no further.
  EXPECT_LE(box.x1, x + XTextWidth(font, "Hdl", 3) + 1);
}

TEST_F(FontTest, OnlyGlyphPixelsChangeAndOnlyTowardsTheForeground) {
  XFontStruct* font = load("fixed");
  ASSERT_NE(font, nullptr);
  paint(canvas_, 0xffffff);  // white paper, red ink: blends keep red at 0xff, green == blue
  // The space is the fourth character of "H-i i", so its cell runs from x + 3 * advance up to x +
  // 4 * advance. The check further down leaves out the first column of that cell, where the "i"
  // before it may still spill.
  const int x = 4, y = 20, advance = font->max_bounds.width;
  XDrawString(display_, canvas_, gc_, x, y, "H-i i", 5);
  bool full = false;
  for (int py = 0; py < kHeight; ++py)
    for (int px = 0; px < kWidth; ++px) {
      const uint32_t p = at(canvas_, px, py);
      // The shift is not masked, so this also fails if anything is left in the top byte of the
      // pixel.
      ASSERT_EQ(p >> 16, 0xffu) << px << "," << py;
      ASSERT_EQ((p >> 8) & 0xff, p & 0xff) << px << "," << py;
      full = full || p == kInk;
    }
  EXPECT_TRUE(full) << "some pixel is fully covered";
  // The space between the two "i"s keeps the paper colour.
  for (int py = 0; py < kHeight; ++py)
    for (int px = x + 3 * advance + 1; px < x + 4 * advance; ++px)
      EXPECT_EQ(at(canvas_, px, py), 0xffffffu) << px << "," << py;
}

// White on black shows each pixel's coverage c; any other ink over any paper
// is then, per channel, (ink c + paper (255 - c) + 128) / 255 rounded as
// (t + t / 256) / 256, the same in every run length and at every offset.
TEST_F(FontTest, BlendsEachChannelByTheCoverage) {
  ASSERT_NE(load("helvetica"), nullptr);
  const std::string text = "Wavy @%& text";
  // The ink is set after paint(), which leaves the foreground at kInk. The result is a copy, since
  // the next call paints over the same canvas.
  auto draw = [&](uint32_t paper, uint32_t ink, int x) {
    paint(canvas_, paper);
    XSetForeground(display_, gc_, ink);
    XDrawString(display_, canvas_, gc_, x, 25, text.data(), int(text.size()));
    return pixels(canvas_);
  };
  for (int x = 1; x <= 4; ++x) {  // every start within a group of four pixels
    const std::vector<uint32_t> coverage = draw(0x000000, 0xffffff, x);
    const std::vector<uint32_t> mixed = draw(0x0a64c8, 0xc81e50, x);
    int partial = 0;
    for (size_t i = 0; i < coverage.size(); ++i) {
      // With white ink on black paper the formula gives back the coverage itself in each channel,
      // so the lowest byte is enough.
      const uint32_t c = coverage[i] & 0xff;
      partial += c > 0 && c < 255;
      uint32_t expected = 0;
      for (const int shift : {0, 8, 16}) {
        // Shifts bind tighter than the mask, so each factor is one channel. For blue, ink 0x50 =
        // 80 over paper 0xc8 = 200 at coverage 128: t = 10240 + 25400 + 128 = 35768, t >> 8 = 139,
        // and (35768 + 139) >> 8 = 140, the rounded value of 35640 / 255.
        const uint32_t t = (0xc81e50u >> shift & 0xff) * c + (0x0a64c8u >> shift & 0xff) * (255 - c) + 128;
        expected |= ((t + (t >> 8)) >> 8) << shift;
      }
      ASSERT_EQ(mixed[i], expected) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    // Fully covered and empty pixels come out right under almost any blend, so the comparison
    // means something only if enough pixels lie in between.
    EXPECT_GT(partial, 20) << "anti-aliased edges";
  }
}

// XTextExtents: the advance, and the box of the pixels drawing the text
// changes, from the baseline's left end.
TEST_F(FontTest, ExtentsAreTheBoxTheDrawnPixelsCover) {
  for (const char* name : {"fixed", "helvetica"}) {
    XFontStruct* font = load(name);
    ASSERT_NE(font, nullptr);
    for (const std::string text : {"Hdl", "gjy_", ".", "W", "a b"}) {
      paint(canvas_, kPaper);
      const int x = 10, y = 25;
      XDrawString(display_, canvas_, gc_, x, y, text.data(), int(text.size()));
      // Starts at -1 so that the 0 expected below must have been written by the call.
      int direction = -1, ascent = 0, descent = 0;
      XCharStruct overall{};
      EXPECT_EQ(XTextExtents(font, text.data(), int(text.size()), &direction, &ascent, &descent,
                             &overall), 1);
      EXPECT_EQ(direction, 0);
      EXPECT_EQ(ascent, font->ascent);
      EXPECT_EQ(descent, font->descent);
      EXPECT_EQ(overall.width, XTextWidth(font, text.data(), int(text.size())));
      // Bearings count from the pen position and ascent counts upwards, hence the minus: with
      // lbearing 1 and ascent 9 the box's corner is (10 + 1, 25 - 9) = (11, 16). The right and
      // lower edges are exclusive, as in ink().
      EXPECT_EQ(ink(canvas_), (native::Box{x + overall.lbearing, y - overall.ascent,
                                           x + overall.rbearing, y + overall.descent}))
          << name << " \"" << text << "\"" << picture(canvas_);
    }
    // Filled with ones so that each zero below is the call's own work. The other three results may
    // be null when a caller does not want them.
    XCharStruct none{1, 1, 1, 1, 1, 1};
    XTextExtents(font, " ", 1, nullptr, nullptr, nullptr, &none);
    EXPECT_EQ(none.lbearing | none.rbearing | none.ascent | none.descent, 0) << "a blank inks nothing";
    EXPECT_EQ(none.width, XTextWidth(font, " ", 1));
    XTextExtents(font, "x", 0, nullptr, nullptr, nullptr, &none);
    EXPECT_EQ(none.width, 0);
  }
}

TEST_F(FontTest, PixelsBetweenGlyphsKeepTheirColour) {
  XFontStruct* font = load("fixed");
  ASSERT_NE(font, nullptr);
  // The two spaces fill the second and third cells, from x + advance up to x + 3 * advance; the
  // first column is again left to the letter before.
  const int x = 4, y = 20, advance = font->max_bounds.width;
  XDrawString(display_, canvas_, gc_, x, y, "l  l", 4);
  for (int py = 0; py < kHeight; ++py)
    for (int px = x + advance + 1; px < x + 3 * advance; ++px)
      ASSERT_EQ(at(canvas_, px, py), kPaper) << px << "," << py << picture(canvas_);
  EXPECT_FALSE(ink(canvas_).empty());
}

// XDrawImageString here does not fill the background behind the text as Xlib's usually does: both
// calls have to leave identical pixels, with the paper showing between the glyphs.
TEST_F(FontTest, DrawImageStringLeavesTheSamePixels) {
  ASSERT_NE(load("helvetica"), nullptr);
  const Pixmap other = XCreatePixmap(display_, 1, kWidth, kHeight, 32);
  paint(other, kPaper);
  XDrawString(display_, canvas_, gc_, 3, 25, "Wavy text", 9);
  EXPECT_EQ(XDrawImageString(display_, other, gc_, 3, 25, "Wavy text", 9), 1);
  EXPECT_EQ(pixels(canvas_), pixels(other));
  EXPECT_FALSE(ink(other).empty());
}

TEST_F(FontTest, DrawingTwiceRasterisesNothingNew) {
  XFontStruct* font = load("fixed");
  ASSERT_NE(font, nullptr);
  native::NativeFont* native_font = x11w::font_for(font->fid);
  XDrawString(display_, canvas_, gc_, 2, 20, "cache me", 8);
  const size_t after_first = native::glyphs_rasterised(native_font);
  XDrawString(display_, canvas_, gc_, 2, 30, "cache me", 8);
  // The same letters in another order and, above, at another baseline: glyphs are kept per font,
  // not per string or position, and measuring shares them with drawing.
  XTextWidth(font, "me cache", 8);
  EXPECT_EQ(native::glyphs_rasterised(native_font), after_first);
}

TEST_F(FontTest, TextHonoursTheClipAndBlendsOverlapsOnce) {
  ASSERT_NE(load("fixed"), nullptr);
  XRectangle left{0, 0, 20, kHeight};
  XSetClipRectangles(display_, gc_, 0, 0, &left, 1, Unsorted);
  XDrawString(display_, canvas_, gc_, 2, 20, "MMMMMMMM", 8);
  const native::Box once = ink(canvas_);
  ASSERT_FALSE(once.empty());
  EXPECT_LE(once.x1, 20) << picture(canvas_);
  const std::vector<uint32_t> single = pixels(canvas_);

  // The same rectangle twice is the same region: every pixel is blended once.
  paint(canvas_, kPaper);
  // The third rectangle covers columns 5 to 14 and lies inside the first, so the union is still
  // the 20 columns of `left`. Blending an edge pixel once per rectangle would push it closer to
  // the ink and make it differ from `single`. The paint above still runs under the old clip, which
  // is enough because no text got past it.
  XRectangle twice[] = {left, left, {5, 5, 10, 10}};
  XSetClipRectangles(display_, gc_, 0, 0, twice, 3, Unsorted);
  XDrawString(display_, canvas_, gc_, 2, 20, "MMMMMMMM", 8);
  EXPECT_EQ(pixels(canvas_), single);

  // An empty clip list draws nothing.
  paint(canvas_, kPaper);
  // A list of zero rectangles is an empty region, not the absence of a clip. Drawing under it
  // still reports success.
  XSetClipRectangles(display_, gc_, 0, 0, nullptr, 0, Unsorted);
  EXPECT_EQ(XDrawString(display_, canvas_, gc_, 2, 20, "MMMM", 4), 1);
  EXPECT_TRUE(ink(canvas_).empty()) << picture(canvas_);
}

TEST_F(FontTest, TextWidensTheDamageBox) {
  ASSERT_NE(load("fixed"), nullptr);
  x11w::DrawableImpl* record = x11w::find_drawable(canvas_);
  // Cleared because the fixture's own painting may already have marked the whole canvas as
  // damaged, which would hide a missing update.
  record->damage = {};
  XDrawString(display_, canvas_, gc_, 10, 20, "dmg", 3);
  const native::Box changed = ink(canvas_);
  ASSERT_FALSE(changed.empty());
  const native::Box damage = record->damage;
  // The damage has to contain the changed pixels but may be larger; a box that is too small would
  // leave part of the text off the screen.
  EXPECT_LE(damage.x0, changed.x0);
  EXPECT_LE(damage.y0, changed.y0);
  EXPECT_GE(damage.x1, changed.x1);
  EXPECT_GE(damage.y1, changed.y1);
  record->damage = {};
  XDrawString(display_, canvas_, gc_, 10, -100, "dmg", 3);  // wholly outside
  EXPECT_TRUE(record->damage.empty());
}

TEST_F(FontTest, DrawStringResultsAndHarmlessExtremes) {
  ASSERT_NE(load("fixed"), nullptr);
  EXPECT_EQ(XDrawString(display_, 999, gc_, 0, 20, "x", 1), 0);       // bad id
  EXPECT_EQ(XDrawString(display_, canvas_, gc_, 0, 20, nullptr, 1), 0);
  EXPECT_EQ(XDrawString(display_, canvas_, gc_, 0, 20, "x", 0), 1);
  EXPECT_EQ(XDrawString(display_, canvas_, gc_, 0, 20, "x", -5), 1);  // nothing, no throw
  EXPECT_EQ(XDrawImageString(display_, canvas_, gc_, 0, 20, "x", -5), 1);
  // Close to INT_MAX or INT_MIN, adding glyph offsets and advances in plain int would overflow:
  // from INT_MAX - 3 the four letters run past the largest int. Each call still returns 1 and must
  // not touch the canvas.
  const int far[][2] = {{30000, 20}, {-30000, 20}, {5, 30000}, {5, -30000},
                        {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX - 3, 20}};
  for (const auto& p : far)
    EXPECT_EQ(XDrawString(display_, canvas_, gc_, p[0], p[1], "WWWW", 4), 1);
  EXPECT_TRUE(ink(canvas_).empty()) << picture(canvas_);
  const Pixmap freed = XCreatePixmap(display_, 1, 8, 8, 32);
  XFreePixmap(display_, freed);
  EXPECT_EQ(XDrawString(display_, freed, gc_, 0, 5, "x", 1), 0);  // no pixels
}

TEST_F(FontTest, WithoutAFontTheStockFontDraws) {
  // Id 0 names no font, so the text has to fall back to the stock font; a null GC takes its
  // settings from the default one.
  XSetFont(display_, gc_, 0);
  EXPECT_EQ(XDrawString(display_, canvas_, nullptr, 2, 20, "stock", 5), 1);  // default GC
  XDrawString(display_, canvas_, gc_, 2, 35, "stock", 5);
  EXPECT_FALSE(ink(canvas_).empty());
}

// ---- A machine without fonts ----------------------------------------------

std::vector<std::string> g_warnings;
void keep_warning(const char* message) { g_warnings.push_back(message); }

// The layer says nothing of its own: the program's handler hears once that
// no font can be had, and nothing while fonts load.
TEST_F(FontTest, NoUsableFontIsToldOnceToTheWarningHandler) {
  const TMXWarningHandler before = tm_win32_set_warning_handler(keep_warning);
  EXPECT_NE(load("fixed"), nullptr);
  EXPECT_TRUE(g_warnings.empty());
  {
    // The order in this block matters. On leaving it the variables are restored before the
    // directory is removed, and the discovery restarted afterwards then sees the machine's real
    // configuration again.
    TempDir dir;
    write_file(dir / "fonts.conf", "<fontconfig></fontconfig>");  // no font directory
    ScopedEnv config("FONTCONFIG_FILE", dir / "fonts.conf");
    ScopedEnv cache("XDG_CACHE_HOME", dir / "cache");
    // Without a restart the faces already found for "fixed" above would be used again and the
    // empty configuration never read.
    native::restart_face_discovery();
    EXPECT_EQ(XLoadQueryFont(display_, "fixed"), nullptr);
    EXPECT_EQ(XLoadQueryFont(display_, "helvetica"), nullptr);
    EXPECT_EQ(XLoadQueryFont(display_, "-misc-fixed-bold-r-normal--18-*"), nullptr);
  }
  // Has to come after the block, while the old environment is back, or later tests in this process
  // would go on without fonts.
  native::restart_face_discovery();
  tm_win32_set_warning_handler(before);
  EXPECT_EQ(g_warnings, std::vector<std::string>{"no usable font found; text will not be drawn"});
}

// ---- Colours -------------------------------------------------------------

TEST(ColorTest, AllocColorKeepsTheHighByteOfEachChannel) {
  XColor colour{};
  colour.red = 0xffff;
  colour.green = 0x8000;
  colour.blue = 0x00ff;
  colour.flags = 7;
  EXPECT_EQ(XAllocColor(nullptr, 1, &colour), 1);
  // Each channel gives its high byte: 0xffff becomes ff, 0x8000 becomes 80, and 0x00ff becomes 00
  // because its low byte is dropped. The channels themselves stay as the caller set them.
  EXPECT_EQ(colour.pixel, 0xff8000u);
  EXPECT_EQ(colour.red, 0xffff);
  EXPECT_EQ(colour.green, 0x8000);
  EXPECT_EQ(colour.blue, 0x00ff);
  EXPECT_EQ(colour.flags, 7);
  EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
}

TEST(ColorTest, QueryColorRepeatsEachByte) {
  XColor colour{};
  colour.pixel = 0x80ff00;
  colour.flags = 3;
  EXPECT_EQ(XQueryColor(nullptr, 1, &colour), 1);
  // The byte is repeated rather than shifted, so 0xff becomes the full 0xffff and not 0xff00.
  EXPECT_EQ(colour.red, 0x8080);
  EXPECT_EQ(colour.green, 0xffff);
  EXPECT_EQ(colour.blue, 0);
  EXPECT_EQ(colour.flags, 3);
  EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(ColorTest, NamedColoursAreExactlyTheTable) {
  const struct {
    const char* name;
    uint32_t pixel;
  } table[] = {{"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},
               {"green", 0x00ff00}, {"blue", 0x0000ff},   {"yellow", 0xffff00},
               {"cyan", 0x00ffff},  {"magenta", 0xff00ff}, {"gray", 0x808080},
               {"grey", 0x808080},  {"orange", 0xffa500}, {"purple", 0x800080}};
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.name);
    XColor screen{}, exact{};
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, entry.name, &screen, &exact), 1);
    for (const XColor& c : {screen, exact}) {
      EXPECT_EQ(c.pixel, entry.pixel);
      // Multiplying by 257 repeats the byte: for orange's green, 0xa5 = 165 and 165 * 257 = 42405
      // = 0xa5a5.
      EXPECT_EQ(c.red, ((entry.pixel >> 16) & 0xff) * 257);
      EXPECT_EQ(c.green, ((entry.pixel >> 8) & 0xff) * 257);
      EXPECT_EQ(c.blue, (entry.pixel & 0xff) * 257);
    }
  }
  // Names match exactly, in lower case and without trimming, unlike the font keywords, which
  // ignore case. Numeric colour forms are not understood either.
  const char* const unknowns[] = {"Red", "GREY", "#ff0000", "rgb:ff/00/00", "", " red", nullptr};
  for (const char* unknown : unknowns) {
    SCOPED_TRACE(unknown ? unknown : "(null)");
    XColor out{};
    // Non-zero beforehand, so the zeros below show that a failed lookup clears the result instead
    // of leaving the caller's old colour in it.
    out.pixel = 0x123456;
    out.red = out.green = out.blue = 0x4242;
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, unknown, &out, nullptr), 0);
    EXPECT_EQ(out.pixel, 0u);
    EXPECT_EQ(out.red | out.green | out.blue, 0);
  }
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "red", nullptr, nullptr), 1);
}

}  // namespace
