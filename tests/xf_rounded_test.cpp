// Rounded fills and outlines (polished and flat), the card/outline interplay,
// the polished control face, and fit_text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display_internal.h"
#include "kit_test_util.h"
#include "xf_card.h"
#include "xf_design.h"
#include "xf_rounded.h"

namespace {

// Pixels are 0x00RRGGBB, so kBg is the triple {200, 200, 200} (200 = 0xc8) and kBorder is {60, 60,
// 60} (60 = 0x3c).
constexpr uint32_t kBg = 0xc8c8c8, kBorder = 0x3c3c3c;

// Each colour is given twice, as an RGB triple and as the same value in pixel form, and the two
// must be changed together: card expectations are worked out from the triples, flat ones from the
// pixels. No font is set, so the tests that need one assign it themselves.
SStyle grey_style(int radius = 6, int line_width = 1) {
  SStyle s;
  s.bg = {200, 200, 200};
  s.bg_pixel = kBg;
  s.bg_alt = {120, 120, 120};
  s.bg_alt_pixel = 0x787878;
  s.border = {60, 60, 60};
  s.border_pixel = kBorder;
  s.fg = {20, 20, 20};
  s.fg_pixel = 0x141414;
  s.has_rgb = true;
  s.radius = radius;
  s.line_width = line_width;
  s.name = "grey";
  return s;
}

// The design, the fill record, the card cache and TAMSEL_ROUNDED are all process-wide, so a test
// that leaves one changed would alter the drawing path of the next.
class RoundedTest : public kit_test::HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    unsetenv("TAMSEL_ROUNDED");
    xf::design_ref() = xf::Design{};
    // An empty record matters here: a card record left by an earlier test could make the first
    // outline of the same rectangle vanish.
    xf::rounded_fill_rect() = {};
  }
  void TearDown() override {
    unsetenv("TAMSEL_ROUNDED");
    // The default design is the flat look, so a polished test cannot leak into a later flat one.
    xf::design_ref() = xf::Design{};
    HeadlessWindow::TearDown();
  }
  // Lasts until TearDown. Tests that don't call it get the flat path.
  static void polished_look() { xf::design_ref().active = true; }
  void fill(const SStyle& s, int x1, int y1, int x2, int y2) {
    xf::fill_rounded_rect(display_, window_, gc_, s, x1, y1, x2, y2);
  }
  void outline(const SStyle& s, int x1, int y1, int x2, int y2) {
    xf::draw_rounded_outline(display_, window_, gc_, s, x1, y1, x2, y2);
  }
  // The record describes the latest rounded fill: card is 1 when a card was drawn and 0 when the
  // flat fill was used, and the rectangle is stored as it was passed in.
  bool record_is(int card, int x1, int y1, int x2, int y2) const {
    const xf::RoundedFillRect& r = xf::rounded_fill_rect();
    return r.card == card && r.x1 == x1 && r.y1 == y1 && r.x2 == x2 && r.y2 == y2;
  }
};

// The face runs from slightly lighter to slightly darker than bg: 200 gives 204 at the top and 190
// at the bottom. The border colour passes through unchanged.
TEST_F(RoundedTest, CardColoursOfAStyle) {
  const xf::CardColors c = xf::card_colors(grey_style());
  EXPECT_EQ(c.top, (Srgb{204, 204, 204}));
  EXPECT_EQ(c.bottom, (Srgb{190, 190, 190}));
  EXPECT_EQ(c.border, (Srgb{60, 60, 60}));
}

// The table brackets the size classes. A width of 300 or a height of 90 counts as large, so 299x89
// still gets the small radius of 8 while 100x90 gets 18. With a font the radius follows ascent
// plus descent: 22 gives 11 small and 24 large, while a line height of 50 stops at 20 and 44. Half
// the shorter side limits all of them, so 320x20 gives 10 and 10x5 gives 2.
TEST_F(RoundedTest, PolishedFillRadius) {
  XFontStruct font22{};
  font22.ascent = 18;
  font22.descent = 4;
  XFontStruct font50{};
  font50.ascent = 40;
  font50.descent = 10;
  struct Case {
    XFontStruct* font;
    int w, h, radius;
  };
  const Case cases[] = {
      {nullptr, 100, 40, 8},  {nullptr, 320, 40, 18}, {nullptr, 320, 20, 10},
      {nullptr, 100, 90, 18}, {nullptr, 299, 89, 8},  {nullptr, 10, 5, 2},
      {&font22, 100, 40, 11}, {&font22, 300, 60, 24}, {&font50, 100, 60, 20},
      {&font50, 400, 100, 44}, {nullptr, 0, 40, 0},
  };
  for (const Case& c : cases) {
    // A new style for each case keeps one case's font from reaching the next.
    SStyle s = grey_style();
    s.font = c.font;
    EXPECT_EQ(xf::fill_card_radius(s, c.w, c.h), c.radius) << c.w << "x" << c.h;
  }
}

TEST_F(RoundedTest, FlatFillWithoutTheme) {
  fill(grey_style(6), 20, 20, 60, 50);
  // A flat fill is recorded too, with card 0, so a following outline knows that there is no card
  // edge to rely on.
  EXPECT_TRUE(record_is(0, 20, 20, 60, 50));
  EXPECT_TRUE(xf::card_cache().empty());
  EXPECT_EQ(pixel(40, 35), kBg);
  EXPECT_EQ(pixel(20, 35), kBg);   // left edge, between the corners
  EXPECT_EQ(pixel(59, 35), kBg);   // right edge is exclusive
  EXPECT_EQ(pixel(60, 35), kBackground);
  EXPECT_EQ(pixel(40, 20), kBg);
  EXPECT_EQ(pixel(20, 20), kBackground);  // rounded corner
}

// The rectangle is 12 high, so half its side equals the radius of 6. At that limit the fill drops
// the rounding, which is why the loop expects even the corner pixels to be filled.
TEST_F(RoundedTest, FlatFillRadiusNotBelowHalfTheSideIsAPlainRectangle) {
  fill(grey_style(6), 20, 20, 80, 32);
  for (int y = 20; y < 32; ++y)
    for (int x = 20; x < 80; ++x) ASSERT_EQ(pixel(x, y), kBg) << x << "," << y;
  // These probes sit just past the exclusive right and bottom edges and just left of x1.
  EXPECT_EQ(pixel(80, 25), kBackground);
  EXPECT_EQ(pixel(50, 32), kBackground);
  EXPECT_EQ(pixel(19, 25), kBackground);
}

// The first call is inverted on both axes with square corners, the second only in x with a radius,
// so both the plain and the rounded path have to reject such a rectangle.
TEST_F(RoundedTest, FlatFillOfAnInvertedRectangleDrawsNothing) {
  const std::vector<uint32_t> before = pixels();
  fill(grey_style(0), 60, 50, 20, 20);
  fill(grey_style(6), 60, 20, 20, 50);
  EXPECT_EQ(pixels(), before);
}

// Two separate conditions force the flat path although the design is active: the environment
// variable set to "0", and a style without RGB colours.
TEST_F(RoundedTest, RoundedOffKeepsEverythingFlat) {
  polished_look();
  setenv("TAMSEL_ROUNDED", "0", 1);
  fill(grey_style(), 20, 20, 120, 60);
  EXPECT_TRUE(record_is(0, 20, 20, 120, 60));
  EXPECT_TRUE(xf::card_cache().empty());
  SStyle no_rgb = grey_style();
  no_rgb.has_rgb = false;
  // The variable has to go before the second fill; otherwise it would force the flat path by
  // itself and has_rgb would not be tested.
  unsetenv("TAMSEL_ROUNDED");
  fill(no_rgb, 20, 20, 120, 60);  // no RGB colours: flat as well
  EXPECT_TRUE(record_is(0, 20, 20, 120, 60));
  EXPECT_TRUE(xf::card_cache().empty());
}

TEST_F(RoundedTest, PolishedFillIsAHalfStrengthCard) {
  polished_look();
  fill(grey_style(), 20, 20, 120, 60);
  EXPECT_TRUE(record_is(1, 20, 20, 120, 60));
  // An assertion rather than an expectation, because the next line dereferences begin(), which is
  // invalid on an empty cache. With exactly one entry, begin() must be the card just drawn.
  ASSERT_EQ(xf::card_cache().size(), 1u);
  const xf::CardKey& key = xf::card_cache().begin()->first;
  EXPECT_EQ(key.radius, 8);
  // The doubles are compared exactly. Half strength means half of the 0.45 that a polished control
  // uses.
  EXPECT_EQ(key.shadow_alpha, 0.5 * 0.45);
  EXPECT_EQ(key.top, (Srgb{204, 204, 204}));
  EXPECT_EQ(key.bottom, (Srgb{190, 190, 190}));
  EXPECT_EQ(key.border_color, (Srgb{60, 60, 60}));
  // Row 40 is the middle of a card spanning 20 to 60, so the face is halfway between 204 and 190:
  // 197, or 0xc5.
  EXPECT_EQ(pixel(70, 40), 0xc5c5c5u);  // mid-gradient face
  // Too small for a card: the flat fill stands in.
  fill(grey_style(0), 10, 10, 12, 30);
  // At two pixels wide no card is possible, and the record must say so even though the design is
  // still polished.
  EXPECT_TRUE(record_is(0, 10, 10, 12, 30));
  EXPECT_EQ(pixel(11, 20), kBg);
}

// A card already carries its own border, so a one-pixel outline of the same rectangle would only
// draw over its smooth edge. The skip works once: the outline call that uses the record also sets
// card back to 0.
TEST_F(RoundedTest, OutlineSkippedAfterACardOfTheSameRectangle) {
  polished_look();
  fill(grey_style(6, 1), 20, 20, 120, 60);
  const std::vector<uint32_t> after_card = pixels();
  outline(grey_style(6, 1), 20, 20, 120, 60);
  EXPECT_EQ(pixels(), after_card);
  EXPECT_EQ(xf::rounded_fill_rect().card, 0);
  // The record is spent: the next outline of that rectangle is drawn.
  outline(grey_style(6, 1), 20, 20, 120, 60);
  EXPECT_EQ(pixel(70, 20), kBorder);
}

// The skip needs both a thin line and an identical rectangle. Each half of this test breaks one of
// those conditions and expects the border to appear.
TEST_F(RoundedTest, WideOrOtherOutlinesAfterACardAreDrawn) {
  polished_look();
  fill(grey_style(6, 2), 20, 20, 120, 60);
  outline(grey_style(6, 2), 20, 20, 120, 60);
  EXPECT_EQ(pixel(70, 20), kBorder);  // line width 2: drawn over the card
  EXPECT_EQ(gc_->line_width, 2);

  fill(grey_style(6, 1), 20, 70, 120, 110);
  // Only x2 differs, by one pixel, which is enough to count as another rectangle.
  outline(grey_style(6, 1), 20, 70, 121, 110);  // another rectangle
  EXPECT_EQ(pixel(70, 70), kBorder);
  // The record is cleared even when it did not match, so it cannot suppress a later outline.
  EXPECT_EQ(xf::rounded_fill_rect().card, 0);
}

TEST_F(RoundedTest, FlatFillIgnoresTheLineWidthLeftInTheGc) {
  // An outline leaves its line width in the shared GC; the next flat fill's
  // arcs must not grow with it past the rounded corners.
  fill(grey_style(6), 20, 20, 120, 60);
  // The reference picture is taken before any wide outline has touched the GC.
  const std::vector<uint32_t> thin = pixels();
  fill_window(kBackground);
  outline(grey_style(6, 2), 20, 70, 120, 110);
  // Wiping the window again removes the outline's pixels, leaving the GC's line width as the only
  // trace of it.
  fill_window(kBackground);
  // Guards the premise: if the width were not 2 here, the comparison below would pass without
  // testing anything.
  ASSERT_EQ(gc_->line_width, 2);
  fill(grey_style(6), 20, 20, 120, 60);
  EXPECT_EQ(pixels(), thin);
}

// The card is drawn once plain and once ringed on the same background, so any pixel that differs
// was changed by the ring.
TEST_F(RoundedTest, FocusRingLiesOnTheCardOutline) {
  polished_look();
  xf::design_ref().radius_scale = 1.0;  // a pill like the window's entries
  SStyle ring = grey_style(6, 2);
  ring.border = {60, 120, 200};
  ring.border_pixel = 0x3c78c8;
  struct Case {
    const char* shape;
    int x1, y1, x2, y2, radius;
  };
  const Case cases[] = {{"pill", 10, 20, 190, 52, 16}, {"large card", 10, 10, 190, 110, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const int w = c.x2 - c.x1, h = c.y2 - c.y1;
    // The distance check below uses this radius, so it must first match the one the fill picks:
    // half of 32 for the pill, 18 for the 100-high card.
    ASSERT_EQ(xf::fill_card_radius(grey_style(), w, h), c.radius);
    fill_window(kBackground);
    fill(grey_style(), c.x1, c.y1, c.x2, c.y2);
    const std::vector<uint32_t> plain = pixels();
    fill_window(kBackground);
    xf::fill_ringed_rect(display_, window_, gc_, grey_style(), ring, c.x1, c.y1, c.x2, c.y2);
    const std::vector<uint32_t> ringed = pixels();

    // Only pixels the card covers change: nothing sticks out past its outline.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        if (ringed[i] == plain[i]) continue;
        // Adding 0.5 measures from the pixel's centre, in coordinates relative to the card. A
        // centre less than half a pixel beyond the outline can still be partly covered by the
        // smoothed edge, hence the limit of 0.5.
        const double d = xf::card_distance(x - c.x1 + 0.5, y - c.y1 + 0.5, w, h, c.radius);
        ASSERT_LT(d, 0.5) << "changed outside the card at " << x << "," << y;
      }
    // A solid two-pixel ring along the top and bottom edges, the face inside it.
    const int mx = (c.x1 + c.x2) / 2, my = (c.y1 + c.y2) / 2;
    // Insets 0 and 1 are the two outermost rows at each end. For the pill from 20 to 52 these are
    // rows 20 and 21, then 51 and 50, since y2 is exclusive.
    for (int inset : {0, 1}) {
      EXPECT_EQ(pixel(mx, c.y1 + inset), 0x3c78c8u) << inset;
      EXPECT_EQ(pixel(mx, c.y2 - 1 - inset), 0x3c78c8u) << inset;
    }
    EXPECT_EQ(pixel(mx, my), plain[static_cast<std::size_t>(my) * kWidth + mx]);
  }
}

// Flat, the ring is a two-pixel band on the rectangle's edge (the pen centred
// on it) around the style's fill, with the style's rounded corners.
TEST_F(RoundedTest, FlatFocusRingIsATwoPixelBandAroundTheFill) {
  constexpr uint32_t kRing = 0x3c78c8;
  SStyle ring = grey_style(6, 2);
  // The RGB border stays grey, so the blue expected below can only come from the pixel value,
  // which is what flat drawing uses.
  ring.border_pixel = kRing;
  xf::fill_ringed_rect(display_, window_, gc_, grey_style(), ring, 20, 20, 120, 60);
  EXPECT_TRUE(record_is(0, 20, 20, 120, 60));
  struct Probe {
    int x, y;
    uint32_t seen;
  } probes[] = {
      {70, 18, kBackground}, {70, 19, kRing}, {70, 20, kRing}, {70, 21, kBg},  // top edge
      {70, 58, kBg},         {70, 59, kRing}, {70, 60, kRing}, {70, 61, kBackground},
      {18, 40, kBackground}, {19, 40, kRing}, {20, 40, kRing}, {21, 40, kBg},  // left edge
      {118, 40, kBg},        {119, 40, kRing}, {120, 40, kRing}, {121, 40, kBackground},
      {70, 40, kBg},         {20, 20, kBackground},  // the face; a rounded corner
  };
  for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.seen) << p.x << "," << p.y;
  const std::vector<uint32_t> seen = pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A two-pixel pen centred on an edge covers the pixel before it and the one on it: 19 and 20
      // on the left, 119 and 120 on the right. The area that may change therefore runs from x1 - 1
      // to x2, and likewise in y.
      if (x >= 19 && x <= 120 && y >= 19 && y <= 60) continue;
      ASSERT_EQ(seen[static_cast<std::size_t>(y) * kWidth + x], kBackground)
          << "drawn outside at " << x << "," << y;
    }
}

TEST_F(RoundedTest, FlatOutlineShapes) {
  outline(grey_style(0, 1), 10, 10, 40, 30);
  EXPECT_EQ(pixel(10, 10), kBorder);  // square corners, x2 and y2 inclusive
  EXPECT_EQ(pixel(40, 30), kBorder);
  EXPECT_EQ(pixel(25, 30), kBorder);
  EXPECT_EQ(pixel(25, 20), kBackground);

  // Placed clear of the first outline, so the background probes cannot hit its lines.
  outline(grey_style(6, 1), 60, 10, 120, 50);
  EXPECT_EQ(pixel(90, 10), kBorder);   // top line
  EXPECT_EQ(pixel(120, 30), kBorder);  // right line at x2
  EXPECT_EQ(pixel(90, 50), kBorder);   // bottom line at y2
  EXPECT_EQ(pixel(60, 10), kBackground);  // the corner is an arc
  EXPECT_EQ(pixel(90, 30), kBackground);
}

TEST_F(RoundedTest, PolishedControlIsAFullStrengthCardWithoutOutline) {
  polished_look();
  // A made-up record that no fill here would produce. Finding it unchanged shows that a polished
  // control bypasses the record and so cannot affect a later outline.
  xf::rounded_fill_rect() = {1, 1, 2, 3, 4};
  xf::draw_polished_control(display_, window_, gc_, grey_style(), 20, 20, 180, 54);
  EXPECT_TRUE(record_is(1, 1, 2, 3, 4));
  ASSERT_EQ(xf::card_cache().size(), 1u);
  const xf::CardKey& key = xf::card_cache().begin()->first;
  EXPECT_EQ(key.shadow_alpha, 0.45);
  EXPECT_EQ(key.radius, 8);  // the large factor is never used here

  // Emptied so that begin() below can only be the wide control's card.
  xf::card_cache().clear();
  // At 320x40 a fill would count as large and get radius 18; the control keeps 8.
  xf::draw_polished_control(display_, window_, gc_, grey_style(), 10, 60, 330, 100);
  EXPECT_EQ(xf::card_cache().begin()->first.radius, 8);
  // The same width at a height of 10 needs its own key, so a second card is cached.
  xf::draw_polished_control(display_, window_, gc_, grey_style(), 10, 60, 330, 70);
  EXPECT_EQ(xf::card_cache().size(), 2u);
}

TEST_F(RoundedTest, FlatControlIsFillAndOutline) {
  xf::draw_polished_control(display_, window_, gc_, grey_style(0, 1), 20, 20, 100, 54);
  EXPECT_TRUE(xf::card_cache().empty());
  EXPECT_EQ(pixel(60, 37), kBg);
  EXPECT_EQ(pixel(20, 20), kBorder);
  // The outline includes x2 and y2 while the fill stops one pixel short, so this corner is drawn
  // by the outline alone.
  EXPECT_EQ(pixel(100, 54), kBorder);
  EXPECT_EQ(xf::rounded_fill_rect().card, 0);
}

TEST_F(RoundedTest, FitTextWithoutAFont) {
  const SStyle s = grey_style();  // no font: 8 pixels per byte
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // 30 bytes
  struct Case {
    int width;
    std::string shown;
  };
  // At 8 pixels a byte the text needs 240. A width of 239 holds 29 bytes: 26 letters and the three
  // dots. Below 24 the mark itself no longer fits, so 23 gives the two letters that fit, without
  // dots.
  const Case cases[] = {
      {80, "abcdefg..."}, {20, "ab"},   {240, text},  {1000, text}, {239, text.substr(0, 26) + "..."},
      {0, ""},            {-5, ""},     {24, "..."},  {31, "..."},  {23, "ab"},
      {7, ""},            {8, "a"},     {32, "a..."},
  };
  for (const Case& c : cases) EXPECT_EQ(xf::fit_text(s, text, c.width), c.shown) << c.width;
  EXPECT_EQ(xf::fit_text(s, "", 10), "");
  EXPECT_EQ(xf::fit_text(s, "", 0), "");

  // Two-byte characters are kept or dropped whole, with and without the mark.
  const std::string accents = "a\u00e9\u00e9\u00e9\u00e9";  // 9 bytes, 72 pixels
  // A width of 48 holds six bytes: three for the dots and three for "a" plus one accent. At 40
  // only two remain, and half an accent is not allowed, so just "a" stays.
  const Case whole[] = {{48, "a\u00e9..."}, {40, "a..."}, {23, "a"}, {7, ""}, {72, accents}};
  for (const Case& c : whole) EXPECT_EQ(xf::fit_text(s, accents, c.width), c.shown) << c.width;
}

// A label's mark is the one character "\u2026" (three bytes: 24 pixels here).
TEST_F(RoundedTest, FitTextEllipsisEndsInTheEllipsisCharacter) {
  const SStyle s = grey_style();
  const std::string accents = "a\u00e9\u00e9\u00e9\u00e9";
  // The mark takes three bytes, the same as three dots, so the cut points match those of fit_text:
  // 48 leaves room for "a" and one accent, and 23 is too narrow for the mark.
  struct Case {
    int width;
    std::string shown;
  } cases[] = {{72, accents}, {48, "a\u00e9\u2026"}, {40, "a\u2026"}, {24, "\u2026"},
               {23, "a"}, {7, ""}, {0, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(xf::fit_text_ellipsis(s, accents, c.width), c.shown) << c.width;
}

TEST_F(RoundedTest, FitTextWithAFont) {
  SStyle s = grey_style();
  s.font = xf::load_font_cached(display_, "fixed");
  ASSERT_NE(s.font, nullptr);
  // Widths are measured rather than written down, so the test holds whatever metrics "fixed" has.
  const int dots = xf::text_width_cached(s.font, "...");
  const std::string text = "Show example data";
  const int full = xf::text_width_cached(s.font, text);
  ASSERT_GT(dots, 0);
  EXPECT_EQ(xf::fit_text(s, text, full), text);
  // One pixel less than the full width is the tightest case that must shorten.
  const std::string shortened = xf::fit_text(s, text, full - 1);
  // Protects the subtractions below: size() is unsigned and would wrap around for a shorter
  // string.
  ASSERT_GE(shortened.size(), 3u);
  EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
  EXPECT_LE(xf::text_width_cached(s.font, shortened), full - 1);
  // What stands before the dots must be an unaltered prefix of the text.
  EXPECT_EQ(text.compare(0, shortened.size() - 3, shortened, 0, shortened.size() - 3), 0);
  EXPECT_EQ(xf::fit_text(s, text, dots), "...");
  const std::string narrow = xf::fit_text(s, text, dots - 1);  // too narrow for "..."
  EXPECT_EQ(narrow.find("..."), std::string::npos);
  EXPECT_LE(xf::text_width_cached(s.font, narrow), dots - 1);
}

}  // namespace
