// The widgets' shared geometry (corner radius, text inset, rounded hit test)
// and the push button: press/release/key behaviour and its drawn face.
#include <gtest/gtest.h>

#include <climits>

#include "changed_pixels.h"
#include "gtk_button.h"
#include "widget_test_util.h"
#include "xf_card.h"

namespace {

using widget_test::WidgetWindow;

class GeometryTest : public WidgetWindow {};

TEST_F(GeometryTest, CornerRadiusFollowsTheDesignAndTheShorterSide) {
  struct Case {
    int radius_base, w, h, expected;
  } cases[] = {
      {16, 160, 34, 8},    // small control: lround(16 * 0.5)
      {16, 720, 348, 18},  // large: lround(16 * 1.1)
      {16, 595, 32, 16},   // large by width, cut to half the height
      {16, 100, 90, 18},   // large by height
      {16, 10, 4, 2},      // cut to min(w, h) / 2
      {16, 0, 0, 0},
      {16, -10, 20, 0},    // never negative
      {50, 160, 100, 44},  // base limited to 40, large factor
      {50, 160, 34, 17},   // base limited to 40, cut to half the height
      {-5, 160, 34, 0},    // base limited to 0
  };
  for (const Case& c : cases) {
    xf::design_ref().radius_base = c.radius_base;
    EXPECT_EQ(TmWidget::corner_radius(c.w, c.h), c.expected)
        << "base " << c.radius_base << ", " << c.w << " x " << c.h;
  }
}

TEST_F(GeometryTest, TextInsetIsTwoOutsideRoundedModeAndGrowsWithTheFontInside) {
  XFontStruct tall{};
  tall.ascent = 20;
  tall.descent = 5;
  XFontStruct huge{};
  huge.ascent = 60;
  EXPECT_EQ(TmWidget::text_inset(nullptr), 2);
  EXPECT_EQ(TmWidget::text_inset(&tall), 2);

  use_theme(widget_test::theme_named("nord"));
  ASSERT_TRUE(xf::rounded_on());
  EXPECT_EQ(TmWidget::text_inset(nullptr), 14);  // lround(16 * 0.9)
  EXPECT_EQ(TmWidget::text_inset(&tall), 23);    // lround(25 * 0.9), half away from zero
  EXPECT_EQ(TmWidget::text_inset(&huge), 36);    // base cut to 40
  setenv("TAMSEL_ROUNDED", "off", 1);
  EXPECT_EQ(TmWidget::text_inset(&tall), 2);
}

TEST_F(GeometryTest, RoundedHitTestLeavesOutTheCornersOnlyInRoundedMode) {
  TmWidget w;
  w.x1 = 20, w.y1 = 94, w.x2 = 180, w.y2 = 128;  // radius 8
  struct Case {
    int x, y;
    bool flat, rounded;
  } cases[] = {
      {100, 110, true, true},
      {20, 94, true, false},    // the very corner, outside the arc
      {22, 96, true, false},    // dx = dy = -6: 72 > 64
      {21, 101, true, true},    // 49 + 1 <= 64
      {180, 128, true, false},  // opposite corner
      {180, 110, true, true},   // right edge is inclusive
      {181, 110, false, false},
      {100, 93, false, false},
      {INT_MIN, INT_MIN, false, false},
      {INT_MAX, INT_MAX, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(w.hit_rounded(c.x, c.y), c.flat) << c.x << "," << c.y;

  use_theme(widget_test::theme_named("nord"));
  for (const Case& c : cases) EXPECT_EQ(w.hit_rounded(c.x, c.y), c.rounded) << c.x << "," << c.y;

  for (const char* off : {"0", "off"}) {
    setenv("TAMSEL_ROUNDED", off, 1);
    EXPECT_TRUE(w.hit_rounded(20, 94)) << off;
  }
  setenv("TAMSEL_ROUNDED", "OFF", 1);  // only the exact words switch it off
  EXPECT_FALSE(w.hit_rounded(20, 94));
}

TEST_F(GeometryTest, ThemeColoursComeFromTheActiveThemeOrTheFallback) {
  EXPECT_EQ(tm_theme_colour(&TmTheme::accent, {1, 2, 3}), (Srgb{1, 2, 3}));
  const TmTheme* nord = widget_test::theme_named("nord");
  use_theme(nord);
  EXPECT_EQ(tm_theme_colour(&TmTheme::accent, {1, 2, 3}),
            (Srgb{nord->accent.r, nord->accent.g, nord->accent.b}));
}

class ButtonTest : public WidgetWindow {
 protected:
  void SetUp() override {
    WidgetWindow::SetUp();
    button_ = make_button("Draw frames", 20, 160);
    button_->on_click = [this] { ++clicks_; };
  }
  void TearDown() override {
    delete button_;
    WidgetWindow::TearDown();
  }
  GtkButton* button_ = nullptr;
  int clicks_ = 0;
};

TEST_F(ButtonTest, FactoryPlacesTheButtonOnTheButtonRow) {
  EXPECT_EQ(button_->name, "GtkButton");
  EXPECT_EQ(button_->text, "Draw frames");
  EXPECT_EQ(button_->display, display_);
  EXPECT_EQ(button_->window, window_);
  EXPECT_EQ(button_->gc, gc_);
  EXPECT_EQ(button_->styles, g_styles);
  EXPECT_EQ(button_->x1, 20);
  EXPECT_EQ(button_->x2, 180);
  EXPECT_EQ(button_->y1, 94);
  EXPECT_EQ(button_->y2, 128);
  EXPECT_TRUE(button_->visible);
  EXPECT_TRUE(button_->sensitive);
  EXPECT_FALSE(button_->has_focus);
  EXPECT_FALSE(button_->pressed);
  EXPECT_EQ(button_->disabled_fg, (Srgb{140, 140, 140}));
}

TEST_F(ButtonTest, PressArmsAndReleaseInsideActivates) {
  EXPECT_FALSE(button_->on_button_release(100, 110, 1));  // no press before
  EXPECT_TRUE(button_->on_button_press(100, 110, 1));
  EXPECT_TRUE(button_->pressed);
  EXPECT_TRUE(button_->has_focus);
  EXPECT_EQ(clicks_, 0);
  EXPECT_FALSE(button_->on_button_release(100, 110, 3));  // other buttons do not disarm
  EXPECT_TRUE(button_->on_button_release(100, 110, 1));
  EXPECT_FALSE(button_->pressed);
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(button_->has_focus);    // Return and space press it now...
  EXPECT_FALSE(button_->shows_focus);  // ...but a mouse user gets no ring
}

TEST_F(ButtonTest, ReleaseOutsideRedrawsWithoutActivating) {
  ASSERT_TRUE(button_->on_button_press(100, 110, 1));
  EXPECT_TRUE(button_->on_button_release(500, 400, 1));
  EXPECT_FALSE(button_->pressed);
  EXPECT_EQ(clicks_, 0);
}

TEST_F(ButtonTest, PressesThatDoNotArm) {
  EXPECT_FALSE(button_->on_button_press(100, 110, 3));  // not button 1
  EXPECT_FALSE(button_->on_button_press(10, 110, 1));   // outside
  button_->sensitive = false;
  EXPECT_FALSE(button_->on_button_press(100, 110, 1));
  button_->sensitive = true;
  button_->visible = false;
  EXPECT_FALSE(button_->on_button_press(100, 110, 1));
  EXPECT_FALSE(button_->pressed);
  EXPECT_FALSE(button_->has_focus);
}

TEST_F(ButtonTest, HiddenWhileArmedDisarmsWithoutActivating) {
  ASSERT_TRUE(button_->on_button_press(100, 110, 1));
  button_->visible = false;
  EXPECT_TRUE(button_->on_button_release(100, 110, 1));
  EXPECT_EQ(clicks_, 0);
}

TEST_F(ButtonTest, CornerPressMissesInRoundedModeOnly) {
  use_theme(widget_test::theme_named("nord"));
  EXPECT_FALSE(button_->on_button_press(20, 94, 1));
  setenv("TAMSEL_ROUNDED", "off", 1);
  EXPECT_TRUE(button_->on_button_press(20, 94, 1));
}

TEST_F(ButtonTest, ReturnAndSpaceActivateAFocusedButton) {
  struct Case {
    unsigned long keysym;
    bool focused, sensitive, handled;
  } cases[] = {
      {widget_test::kReturn, true, true, true},   {widget_test::kSpace, true, true, true},
      {widget_test::kKpEnter, true, true, false}, {'a', true, true, false},
      {widget_test::kReturn, false, true, false}, {widget_test::kReturn, true, false, false},
  };
  for (const Case& c : cases) {
    clicks_ = 0;
    button_->has_focus = c.focused;
    button_->sensitive = c.sensitive;
    EXPECT_EQ(button_->on_key(c.keysym, nullptr), c.handled) << std::hex << c.keysym;
    EXPECT_EQ(clicks_, c.handled ? 1 : 0);
  }
}

TEST_F(ButtonTest, WorksWithoutACallback) {
  button_->on_click = nullptr;
  button_->has_focus = true;
  EXPECT_TRUE(button_->on_key(widget_test::kReturn, ""));
  ASSERT_TRUE(button_->on_button_press(100, 110, 1));
  EXPECT_TRUE(button_->on_button_release(100, 110, 1));
}

// The flat face (no theme): the style's bg, bg_alt while pressed, and the
// focus ring three pixels inside the edge, drawn only for focus that shows
// (the keyboard's), never after a click.
TEST_F(ButtonTest, FlatFaceShowsPressedColourAndKeyboardFocusRing) {
  button_->draw();
  EXPECT_EQ(pixel(30, 111), 0xe1e1e1u);  // bg (225, 225, 225)
  EXPECT_EQ(pixel(23, 111), 0xe1e1e1u);  // no ring before focus
  ASSERT_TRUE(button_->on_button_press(100, 110, 1));
  button_->draw();
  EXPECT_EQ(pixel(30, 111), 0x787878u);  // bg_alt (120, 120, 120)
  EXPECT_EQ(pixel(23, 111), 0x787878u);  // focused by the mouse: no ring
  button_->on_button_release(100, 110, 1);
  button_->draw();
  EXPECT_EQ(pixel(30, 111), 0xe1e1e1u);
  EXPECT_EQ(pixel(23, 111), 0xe1e1e1u);
  button_->shows_focus = true;  // as Tab gives it
  button_->draw();
  EXPECT_EQ(pixel(23, 111), 0x3c3c3cu);  // ring in the border colour (60, 60, 60)
}

TEST_F(ButtonTest, LabelIsCentredAndInsensitiveTextUsesTheDisabledColour) {
  button_->draw();
  const int fg = count(0x141414, 20, 94, 160, 34);  // fg (20, 20, 20)
  EXPECT_GT(fg, 0);

  // The text's ink is centred: as much of it left of the middle as right of it.
  auto ink = [&](int x, int w) { return w * 22 - count(0xe1e1e1, x, 100, w, 22); };
  const int left = ink(22, 78), right = ink(100, 78);  // the outline columns left out
  EXPECT_NEAR(left, right, (left + right) / 8 + 2);

  clear_window();
  button_->sensitive = false;
  button_->draw();
  EXPECT_EQ(count(0x141414, 20, 94, 160, 34), 0);
  EXPECT_GT(count(0x8c8c8c, 20, 94, 160, 34), 0);  // disabled_fg (140, 140, 140)
}

TEST_F(ButtonTest, ALabelWiderThanTheFaceIsShortenedInsideIt) {
  button_->x2 = button_->x1 + 60;
  button_->text = "Show example data, and then some more";
  button_->draw();
  const int inset = TmWidget::text_inset(font());
  // No ink left of the inset or right of it; the face itself is bg.
  EXPECT_EQ(count(0x141414, 20, 94, inset, 34), 0);
  EXPECT_EQ(count(0x141414, 80 - inset + 1, 94, inset + 30, 34), 0);
  EXPECT_GT(count(0x141414, 20, 94, 60, 34), 0);
}

TEST_F(ButtonTest, InvisibleButtonDrawsNothing) {
  button_->visible = false;
  button_->draw();
  EXPECT_EQ(count(0xffffff, 0, 80, 300, 60), 300 * 60);
}

TEST_F(ButtonTest, PolishedFaceIsACardThatSwapsColourWhenPressed) {
  use_theme(widget_test::theme_named("nord"));
  button_->draw();
  const uint32_t idle = pixel(40, 100);
  EXPECT_NE(idle, 0xffffffu);
  ASSERT_TRUE(button_->on_button_press(100, 110, 1));
  button_->draw();
  EXPECT_NE(pixel(40, 100), idle);
  // The card's shadow falls below the face, outside the button rectangle.
  EXPECT_NE(pixel(100, 131), 0xffffffu);
}

// Under a theme a focused button's ring is its own outline, two pixels of the
// border colour along the rounded edge, like an entry's; inside it the face
// is the face of an unfocused button, with no rectangle drawn over it.
TEST_F(ButtonTest, PolishedFocusRingLiesOnTheButtonsOutline) {
  for (const char* theme : {"nord", "github-light"}) {
    SCOPED_TRACE(theme);
    use_theme(widget_test::theme_named(theme));
    const uint32_t ring = rgb_pixel(g_styles->resolve("").border);
    button_->has_focus = false;
    clear_window();
    button_->draw();
    const std::vector<uint32_t> plain = pixels();
    button_->has_focus = true;
    clear_window();
    button_->draw();

    const int w = 160, h = 34, r = TmWidget::corner_radius(w, h);
    for (const PixelAt& p : changed_pixels(plain, pixels(), widget_test::kWindowWidth))
      ASSERT_LT(xf::card_distance(p.x - 20 + 0.5, p.y - 94 + 0.5, w, h, r), 0.5)
          << "changed outside the button at " << p.x << "," << p.y;
    for (int inset : {0, 1}) {
      EXPECT_EQ(pixel(100, 94 + inset), ring) << inset;
      EXPECT_EQ(pixel(100, 127 - inset), ring) << inset;
      EXPECT_EQ(pixel(20 + inset, 111), ring) << inset;
      EXPECT_EQ(pixel(179 - inset, 111), ring) << inset;
    }
    // Where the flat ring stood, three pixels in: the face, within a shade
    // (the inset face spreads its gradient over fewer rows).
    for (const PixelAt p : {PixelAt{23, 111}, PixelAt{60, 97}, PixelAt{60, 124}}) {
      const uint32_t seen = pixel(p.x, p.y), face = plain[p.y * widget_test::kWindowWidth + p.x];
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(seen >> shift & 255), int(face >> shift & 255), 3) << p.x << "," << p.y;
    }
  }
}

}  // namespace
