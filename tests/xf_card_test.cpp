// The card rasterisers and draw_card: coverage along straight edges and
// outlines, the border band, the shadow, margins, the cache with its bound,
// and compositing with clipping on a headless window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "kit_test_util.h"
#include "xf_card.h"
#include "xf_design.h"

namespace {

uint32_t alpha(uint32_t word) { return word >> 24; }
uint32_t rgb(uint32_t word) { return word & 0xffffff; }

struct Bitmap {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0, margin = 0;
  // The word at face coordinates (x, y).
  uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y + margin) * width + (x + margin)];
  }
};

Bitmap rgba(const xf::CardLook& look) {
  Bitmap b;
  b.pixels = xf::render_card_rgba(look, b.width, b.height);
  b.margin = xf::card_margin(look);
  return b;
}

// One colour from top to bottom, a blue border colour, no shadow.
xf::CardLook solid_look(int w, int h, int radius) {
  xf::CardLook look;
  look.width = w;
  look.height = h;
  look.radius = radius;
  look.top = look.bottom = {200, 100, 50};
  look.border_color = {0, 0, 255};
  look.backdrop = {10, 20, 30};
  return look;
}

TEST(CardRaster, MarginIs24WithTheDefaultShadowAnd2Without) {
  xf::CardLook look = solid_look(40, 20, 4);
  look.shadow_dy = 6;
  look.shadow_blur = 16;
  look.shadow_alpha = 0.45;
  EXPECT_EQ(xf::card_margin(look), 24);
  look.shadow_dy = -6;
  EXPECT_EQ(xf::card_margin(look), 24);
  const Bitmap with_shadow = rgba(look);
  EXPECT_EQ(with_shadow.width, 40 + 48);
  EXPECT_EQ(with_shadow.height, 20 + 48);

  look.shadow_alpha = 0;
  EXPECT_EQ(xf::card_margin(look), 2);
  const Bitmap plain = rgba(look);
  ASSERT_EQ(plain.width, 44);
  ASSERT_EQ(plain.height, 24);
  // Without a shadow nothing outside the face has alpha.
  for (int y = -2; y < 22; ++y)
    for (int x = -2; x < 42; ++x)
      if (x < 0 || y < 0 || x >= 40 || y >= 20) {
        EXPECT_EQ(plain.at(x, y), 0u) << x << "," << y;
      }
}

TEST(CardRaster, RadiusZeroCoversExactlyTheFace) {
  for (int border : {0, 1, 3}) {
    xf::CardLook look = solid_look(7, 5, 0);
    look.border_width = border;
    const Bitmap b = rgba(look);
    int full = 0, partial = 0;
    for (int y = -2; y < 7; ++y)
      for (int x = -2; x < 9; ++x) {
        const uint32_t a = alpha(b.at(x, y));
        const bool inside = x >= 0 && y >= 0 && x < 7 && y < 5;
        EXPECT_EQ(a, inside ? 255u : 0u) << x << "," << y << " border " << border;
        full += a == 255;
        partial += a > 0 && a < 255;
      }
    EXPECT_EQ(full, 7 * 5);
    EXPECT_EQ(partial, 0);
  }
}

TEST(CardRaster, CoverageAlongEdgesAndOnTheOutline) {
  // Straight edges: half a pixel inside is covered, half a pixel outside is not.
  EXPECT_EQ(xf::card_face_coverage(xf::card_distance(0.5, 10, 40, 20, 6)), 1.0);
  EXPECT_EQ(xf::card_face_coverage(xf::card_distance(-0.5, 10, 40, 20, 6)), 0.0);
  EXPECT_EQ(xf::card_distance(20, 19.5, 40, 20, 6), -0.5);
  // On the rounded outline d = 0 and coverage is one half.
  EXPECT_EQ(xf::card_distance(0, 6, 40, 20, 6), 0.0);
  EXPECT_EQ(xf::card_face_coverage(0.0), 0.5);
  const double angle = 0.6;
  const double d = xf::card_distance(6 - 6 * std::cos(angle), 6 - 6 * std::sin(angle), 40, 20, 6);
  EXPECT_NEAR(d, 0.0, 1e-12);
  EXPECT_NEAR(xf::card_face_coverage(d), 0.5, 1e-12);
  // The shadow weight is one half on its outline, 1 a blur inside, 0 a blur outside.
  EXPECT_EQ(xf::card_shadow_weight(0.0, 16), 0.5);
  EXPECT_EQ(xf::card_shadow_weight(-8.0, 16), 1.0);
  EXPECT_EQ(xf::card_shadow_weight(8.0, 16), 0.0);
  EXPECT_EQ(xf::card_shadow_weight(0.0, 0), 0.5);  // blur below 1 counts as 1

  // Corners of a rounded card are partly covered, its edge midpoints fully.
  const Bitmap b = rgba(solid_look(40, 20, 6));
  EXPECT_EQ(alpha(b.at(0, 0)), 0u);
  EXPECT_GT(alpha(b.at(1, 1)), 0u);
  EXPECT_LT(alpha(b.at(1, 1)), 255u);
  EXPECT_EQ(alpha(b.at(0, 10)), 255u);
  EXPECT_EQ(alpha(b.at(20, 0)), 255u);
}

TEST(CardRaster, BorderBandMixesTheOutermostPixels) {
  xf::CardLook look = solid_look(30, 20, 4);
  look.border_width = 1;
  const Bitmap b = rgba(look);
  // d = -0.5 on the straight edges: an even mix, rounded half away from zero.
  const uint32_t mix = 0xff000000u | 100u << 16 | 50u << 8 | 153u;
  EXPECT_EQ(b.at(0, 10), mix);
  EXPECT_EQ(b.at(29, 10), mix);
  EXPECT_EQ(b.at(15, 0), mix);
  EXPECT_EQ(b.at(15, 19), mix);
  for (int x = 1; x < 29; ++x) EXPECT_EQ(b.at(x, 10), 0xffc86432u) << x;
  for (int y = 1; y < 19; ++y) EXPECT_EQ(b.at(15, y), 0xffc86432u) << y;

  // Without a band every face pixel keeps the row colour.
  look.border_width = 0;
  const Bitmap none = rgba(look);
  EXPECT_EQ(none.at(0, 10), 0xffc86432u);
  EXPECT_EQ(none.at(15, 0), 0xffc86432u);
}

TEST(CardRaster, GradientRunsFromTopToBottomRow) {
  xf::CardLook look = solid_look(20, 11, 0);
  look.top = {0, 0, 0};
  look.bottom = {100, 200, 11};
  const Bitmap b = rgba(look);
  EXPECT_EQ(b.at(10, 0), 0xff000000u);
  EXPECT_EQ(b.at(10, 10), 0xff64c80bu);
  EXPECT_EQ(b.at(10, 5), 0xff326406u);  // 5.5 rounds away from zero
  look.height = 1;
  EXPECT_EQ(rgba(look).at(10, 0), 0xff000000u);  // one row: the top colour
}

TEST(CardRaster, ShadowBelowTheFaceIsBlackWithSmoothAlpha) {
  xf::CardLook look = solid_look(40, 20, 0);
  look.shadow_dy = 6;
  look.shadow_blur = 16;
  look.shadow_alpha = 0.45;
  const Bitmap b = rgba(look);
  // Below the face, centre column: the moved outline is at y = 26, so
  // ds = y + 0.5 - 26 and the alpha is lround(255 x 0.45 x w) with
  // s = 0.5 - ds / 16 and w = s^2 (3 - 2s), worked out by hand row by row
  // (y = 20: s = 0.84375, w = 0.9344, alpha 107; from y = 33 on it rounds to 0).
  const uint32_t alphas[24] = {107, 101, 93, 83, 73, 63, 52, 41, 31, 22, 14, 8,
                               3,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  for (int y = 20; y < 20 + 24; ++y) {
    EXPECT_EQ(rgb(b.at(20, y)), 0u) << y;
    EXPECT_EQ(alpha(b.at(20, y)), alphas[y - 20]) << y;
  }
  // A face pixel over the shadow: full alpha, plain colour (c = 1).
  EXPECT_EQ(b.at(20, 19), 0xffc86432u);
  // A partly covered face pixel over the shadow, A = sa (1 - c) + c: at
  // (2, 17) of a radius-8 corner d = -0.2218, so c = 0.7218; the moved shape
  // gives sa = 0.3270, hence A = 0.8128 (alpha 207) and the colour c / A of
  // (200, 100, 50) = (178, 89, 44).
  look.radius = 8;
  EXPECT_EQ(rgba(look).at(2, 17), 0xcfb2592cu);
}

TEST(CardRaster, OpaqueCardFinishedOverTheBackdrop) {
  xf::CardLook look = solid_look(40, 20, 0);
  look.backdrop = {100, 200, 50};
  int w = 0, h = 0;
  const std::vector<uint32_t> plain = xf::render_card(look, w, h);
  ASSERT_EQ(w, 44);
  EXPECT_EQ(plain[0], 0x64c832u);                    // backdrop, alpha byte 0
  EXPECT_EQ(plain[static_cast<std::size_t>(12) * w + 22], 0xc86432u);  // face

  look.shadow_dy = 6;
  look.shadow_blur = 16;
  look.shadow_alpha = 0.45;
  const std::vector<uint32_t> shaded = xf::render_card(look, w, h);
  const int m = 24;
  // Ten rows below the face, ds = 4.5: s = 0.21875, sa = 0.45 x 0.1226 =
  // 0.0552, and the backdrop darkened by it is (94, 189, 47).
  EXPECT_EQ(shaded[static_cast<std::size_t>(30 + m) * w + (20 + m)], 0x5ebd2fu);
}

TEST(CardRaster, KeysEqualOnlyWhenEveryMemberIs) {
  xf::CardKey base;
  static_cast<xf::CardLook&>(base) = solid_look(40, 20, 6);
  base.shadow_alpha = 0.225;
  const xf::CardKeyHash hash;
  xf::CardKey same = base;
  EXPECT_TRUE(same == base);
  EXPECT_EQ(hash(same), hash(base));

  // The hash as written: FNV over six ints, the double's std::hash, four colours.
  uint64_t h = 14695981039346656037ull;
  const uint64_t p = 1099511628211ull;
  for (int64_t v : {40, 20, 6, 0, 0, 1}) h = (h ^ static_cast<uint64_t>(v)) * p;
  h = (h ^ std::hash<double>()(0.225)) * p;
  for (int64_t v : {200 * 65536 + 100 * 256 + 50, 200 * 65536 + 100 * 256 + 50, 255,
                    10 * 65536 + 20 * 256 + 30})
    h = (h ^ static_cast<uint64_t>(v)) * p;
  EXPECT_EQ(hash(base), static_cast<std::size_t>(h));

  auto differs = [&](auto change) {
    xf::CardKey k = base;
    change(k);
    return !(k == base);
  };
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.width = 41; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.height = 21; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.radius = 5; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.border_width = 2; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.shadow_dy = -6; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.shadow_blur = 15; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.shadow_alpha = 0.45; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.top.r = 1; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.bottom.g = 1; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.border_color.b = 1; }));
  EXPECT_TRUE(differs([](xf::CardKey& k) { k.backdrop.r = 1; }));
}

uint32_t expected_blend(uint32_t s, uint32_t p) {
  const uint32_t a = s >> 24;
  if (a == 255) return s & 0xffffff;
  if (a == 0) return p & 0xffffff;
  uint32_t out = 0;
  for (int shift : {16, 8, 0})
    out |= ((((s >> shift) & 0xff) * a + ((p >> shift) & 0xff) * (255 - a)) / 255) << shift;
  return out;
}

class DrawCardTest : public kit_test::HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    xf::design_ref() = xf::Design{};
  }
  bool draw(int x1, int y1, int x2, int y2, int radius, double strength = 1.0,
            const Srgb* backdrop = nullptr) {
    return xf::draw_card(display_, window_, gc_, x1, y1, x2, y2, radius, kTop, kBottom, kBorder,
                         strength, backdrop);
  }
  static constexpr Srgb kTop{200, 100, 50};
  static constexpr Srgb kBottom{100, 50, 25};
  static constexpr Srgb kBorder{0, 0, 255};

  // Counts window pixels that differ from `before` with the card of w x h
  // blended in at face position (x1, y1), only inside `clip` when given.
  int composite_mismatches(const std::vector<uint32_t>& before, int x1, int y1, int w, int h,
                           const XRectangle* clip = nullptr) {
    const xf::CachedCard* card = cached(w, h);
    if (card == nullptr) return -1;
    const std::vector<uint32_t> after = pixels();
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int cx = x - (x1 - card->margin), cy = y - (y1 - card->margin);
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        const bool clipped = clip && (x < clip->x || y < clip->y || x >= clip->x + clip->width ||
                                      y >= clip->y + clip->height);
        uint32_t expected = before[i];
        if (!clipped && cx >= 0 && cy >= 0 && cx < card->width && cy < card->height)
          expected = expected_blend(
              card->pixels[static_cast<std::size_t>(cy) * card->width + cx], before[i]);
        mismatches += after[i] != expected;
      }
    return mismatches;
  }

  // Every window pixel a different pseudo-random colour.
  void fill_noise(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(static_cast<std::size_t>(kWidth) * kHeight);
    for (uint32_t& word : words) word = random() & 0xffffff;
    XImage* image = XCreateImage(display_, TMXDefaultVisual(display_, screen_), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(words.data()), kWidth, kHeight, 32, 0);
    ASSERT_NE(image, nullptr);
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr;
    XDestroyImage(image);
  }

  // The card the last draw used, found by its size.
  const xf::CachedCard* cached(int w, int h) const {
    for (const auto& entry : xf::card_cache())
      if (entry.first.width == w && entry.first.height == h) return &entry.second;
    return nullptr;
  }
};

constexpr Srgb DrawCardTest::kTop;
constexpr Srgb DrawCardTest::kBottom;
constexpr Srgb DrawCardTest::kBorder;

TEST_F(DrawCardTest, TooNarrowOrLowReturnsFalse) {
  EXPECT_FALSE(draw(10, 10, 12, 40, 0));
  EXPECT_FALSE(draw(10, 10, 40, 12, 0));
  EXPECT_FALSE(draw(40, 10, 10, 40, 0));
  EXPECT_TRUE(draw(10, 10, 13, 13, 0));
  EXPECT_EQ(pixel(11, 11), 0x964b26u);  // the middle row of the gradient
}

TEST_F(DrawCardTest, CompositesTheCachedCardOverTheWindow) {
  fill_window(0x336699);
  const std::vector<uint32_t> before = pixels();
  ASSERT_TRUE(draw(60, 30, 140, 70, 8, 0.5));
  const xf::CachedCard* card = cached(80, 40);
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->margin, 6 + 16 + 2);
  EXPECT_EQ(composite_mismatches(before, 60, 30, 80, 40), 0);
  // Worked out by hand from the rasteriser's rules and the blend over 0x336699:
  // face row 20 of 40 is the gradient at t = 20/39, lround(149, 74, 37);
  EXPECT_EQ(pixel(100, 50), 0x954a25u);
  // the left edge is half border colour (0, 0, 255) over that row colour;
  EXPECT_EQ(pixel(60, 50), 0x4b2592u);
  // the corner pixel (2, 2) has c = 0.7218 over a shadow of 0.225 strength:
  // card word 0xba2b16cf, blended with integer division;
  EXPECT_EQ(pixel(62, 32), 0x2d2bc0u);
  // five rows below the face only the shadow is left, alpha 31 of black;
  EXPECT_EQ(pixel(100, 75), 0x2c5986u);
  // outside the corner's curve and the shadow the window is untouched.
  EXPECT_EQ(pixel(60, 30), 0x336699u);
}

TEST_F(DrawCardTest, CompositeMatchesTheBlendForEveryRadiusAndClip) {
  struct Case {
    int x1, y1, w, h, radius;
  };
  const Case cases[] = {
      {20, 20, 120, 60, 0},  {20, 20, 120, 60, 10}, {20, 20, 120, 60, 30},
      {-50, 30, 120, 40, 8}, {150, 90, 80, 50, 12}, {30, -25, 60, 50, 6},
      {-10, -10, 230, 150, 20},  // larger than the window on every side
  };
  for (const Case& c : cases) {
    xf::card_cache().clear();
    fill_window(0x204080);
    const std::vector<uint32_t> before = pixels();
    ASSERT_TRUE(draw(c.x1, c.y1, c.x1 + c.w, c.y1 + c.h, c.radius));
    EXPECT_EQ(composite_mismatches(before, c.x1, c.y1, c.w, c.h), 0)
        << c.x1 << "," << c.y1 << " " << c.w << "x" << c.h << " r" << c.radius;
  }
}

// The rectangles a cached card is composited by: inside the bitmap,
// disjoint, covering every pixel with alpha, opaque ones fully opaque.
void ExpectPlanCoversTheCard(const xf::CachedCard& card) {
  std::vector<int> cover(card.pixels.size(), 0);
  auto mark = [&](const std::vector<xf::CardRect>& rects, bool opaque) {
    for (const xf::CardRect& r : rects) {
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= card.width &&
                  r.y + r.h <= card.height)
          << r.x << "," << r.y << " " << r.w << "x" << r.h;
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * card.width + x;
          ++cover[i];
          if (opaque) {
            ASSERT_EQ(alpha(card.pixels[i]), 255u) << x << "," << y;
          }
        }
    }
  };
  mark(card.opaque, true);
  mark(card.blended, false);
  for (std::size_t i = 0; i < cover.size(); ++i) {
    ASSERT_LE(cover[i], 1) << "pixel " << i << " in two rectangles";
    if (alpha(card.pixels[i]) > 0) {
      ASSERT_EQ(cover[i], 1) << "pixel " << i << " not covered";
    }
  }
}

TEST(CardPlan, CoversAnyAlphaPattern) {
  // Rows shaped like a card's (clear, partial, opaque core, partial, clear)
  // of random widths down to one pixel, repeated for a few rows or not,
  // with holes and stray pixels; sometimes a clear row between others.
  std::mt19937 random(7);
  auto below = [&random](int n) { return n > 0 ? static_cast<int>(random() % n) : 0; };
  for (int round = 0; round < 60; ++round) {
    xf::CachedCard card;
    card.width = 1 + below(300);
    card.height = 1 + below(60);
    card.pixels.resize(static_cast<std::size_t>(card.width) * card.height);
    int cuts[4] = {};
    for (int row = 0; row < card.height; ++row) {
      if (row == 0 || below(3) == 0) {
        for (int& cut : cuts) cut = below(card.width + 1);
        std::sort(std::begin(cuts), std::end(cuts));
      }
      const bool clear_row = below(8) == 0;
      for (int x = 0; x < card.width; ++x) {
        uint32_t a = 0;
        if (clear_row || x < cuts[0] || x >= cuts[3])
          a = 0;
        else if (x >= cuts[1] && x < cuts[2])
          a = below(50) == 0 ? static_cast<uint32_t>(below(256)) : 255;
        else
          a = static_cast<uint32_t>(below(256));
        if (below(200) == 0) a = static_cast<uint32_t>(below(256));  // strays
        card.pixels[static_cast<std::size_t>(row) * card.width + x] = a << 24 | (random() & 0xffffff);
      }
    }
    xf::plan_card(card);
    SCOPED_TRACE(round);
    ExpectPlanCoversTheCard(card);
  }
}

TEST_F(DrawCardTest, FastCompositeMatchesTheReferenceBlendOverNoise) {
  struct Case {
    int x1, y1, w, h, radius;
    double strength;
  };
  const Case cases[] = {
      {40, 30, 120, 60, 0, 1.0},   {40, 30, 120, 60, 12, 0.5}, {40, 30, 120, 60, 30, 1.0},
      {30, 40, 100, 40, 8, 0.0},   {-60, 20, 130, 50, 10, 1.0}, {120, 70, 110, 70, 16, 0.5},
      {50, -30, 70, 60, 6, 1.0},   {-20, -20, 250, 170, 20, 0.5},  // past every edge
      {5, 5, 190, 110, 40, 1.0},   {70, 100, 60, 40, 5, 1.0},  // shadow below the window
      {10, 10, 3, 3, 0, 1.0},      {90, 50, 4, 30, 9, 0.5},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    xf::card_cache().clear();
    fill_noise(seed++);
    const std::vector<uint32_t> before = pixels();
    ASSERT_TRUE(draw(c.x1, c.y1, c.x1 + c.w, c.y1 + c.h, c.radius, c.strength));
    const xf::CachedCard* card = cached(c.w, c.h);
    ASSERT_NE(card, nullptr);
    ExpectPlanCoversTheCard(*card);
    EXPECT_EQ(composite_mismatches(before, c.x1, c.y1, c.w, c.h), 0)
        << c.x1 << "," << c.y1 << " " << c.w << "x" << c.h << " r" << c.radius << " strength "
        << c.strength;
  }
}

TEST_F(DrawCardTest, CompositeKeepsToTheClipRectanglesOfTheGC) {
  GC clipped = XCreateGC(display_, window_, 0, nullptr);
  ASSERT_NE(clipped, nullptr);
  XRectangle clip{70, 20, 60, 50};
  XSetClipRectangles(display_, clipped, 0, 0, &clip, 1, Unsorted);
  fill_noise(99);
  const std::vector<uint32_t> before = pixels();
  EXPECT_TRUE(xf::draw_card(display_, window_, clipped, 40, 30, 160, 90, 12, kTop, kBottom,
                            kBorder, 1.0, nullptr));
  EXPECT_EQ(composite_mismatches(before, 40, 30, 120, 60, &clip), 0);
  XFreeGC(display_, clipped);
}

TEST_F(DrawCardTest, ClippedAtTheWindowEdge) {
  // With the default margin of 24, a card at (0, 0) hangs over the top-left edge.
  fill_window(0x808080);
  std::vector<uint32_t> before = pixels();
  ASSERT_TRUE(draw(0, 0, 40, 20, 0));
  EXPECT_EQ(composite_mismatches(before, 0, 0, 40, 20), 0);
  EXPECT_EQ(pixel(0, 0), 0x643299u);
  // Hanging over the bottom-right edge as well.
  before = pixels();
  ASSERT_TRUE(draw(180, 100, 230, 150, 0));
  EXPECT_EQ(composite_mismatches(before, 180, 100, 50, 50), 0);
  EXPECT_EQ(pixel(kWidth - 1, kHeight - 1) >> 16, 161u);  // red of row 19 of 50
}

TEST_F(DrawCardTest, EntirelyOutsideDrawsNothing) {
  const std::vector<uint32_t> before = pixels();
  EXPECT_TRUE(draw(-300, -300, -100, -250, 4));
  EXPECT_TRUE(draw(kWidth + 30, 10, kWidth + 90, 50, 4));
  EXPECT_EQ(pixels(), before);
}

TEST_F(DrawCardTest, RadiusClampedAndSameControlRasterisedOnce) {
  ASSERT_TRUE(draw(10, 10, 50, 30, 100));
  ASSERT_EQ(xf::card_cache().size(), 1u);
  EXPECT_EQ(xf::card_cache().begin()->first.radius, 10);
  EXPECT_EQ(xf::card_cache().begin()->first.shadow_alpha, 0.45);
  EXPECT_EQ(xf::card_cache().begin()->first.backdrop, (Srgb{13, 17, 23}));
  const uint32_t* first = xf::card_cache().begin()->second.pixels.data();
  ASSERT_TRUE(draw(10, 10, 50, 30, 100));
  ASSERT_TRUE(draw(100, 60, 140, 80, 10));  // same size and radius elsewhere
  EXPECT_EQ(xf::card_cache().size(), 1u);
  EXPECT_EQ(xf::card_cache().begin()->second.pixels.data(), first);
  // Strength and backdrop are part of the key.
  const Srgb backdrop{1, 2, 3};
  ASSERT_TRUE(draw(10, 10, 50, 30, 10, 0.5));
  ASSERT_TRUE(draw(10, 10, 50, 30, 10, 1.0, &backdrop));
  EXPECT_EQ(xf::card_cache().size(), 3u);
}

TEST_F(DrawCardTest, CacheEmptiedWhenItWouldPass1025Cards) {
  xf::CachedCard dummy;
  for (int i = 0; i < 1024; ++i) {
    xf::CardKey key;
    key.width = 1000 + i;
    xf::card_cache().emplace(key, dummy);
  }
  ASSERT_TRUE(draw(10, 10, 50, 30, 4));
  EXPECT_EQ(xf::card_cache().size(), 1025u);
  ASSERT_TRUE(draw(10, 10, 51, 30, 4));
  EXPECT_EQ(xf::card_cache().size(), 1u);
  ASSERT_TRUE(draw(10, 10, 50, 30, 4));
  EXPECT_EQ(xf::card_cache().size(), 2u);
}

TEST_F(DrawCardTest, ShadowStrengthScalesTheDesignShadow) {
  ASSERT_TRUE(draw(20, 20, 60, 40, 0, 0.0));
  EXPECT_EQ(xf::card_cache().begin()->first.shadow_alpha, 0.0);
  EXPECT_EQ(xf::card_cache().begin()->second.margin, 2);
  EXPECT_EQ(pixel(40, 41), kBackground);  // no shadow below
}

}  // namespace
