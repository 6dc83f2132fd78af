// Retained presentation in the three render modes: arming, capture, whole
// and partial restores, resizes, unmapped windows and foreign windows.
#include <gtest/gtest.h>

#include <vector>

#include "kit_test_util.h"
#include "xf_render_mode.h"
#include "xf_retained.h"

namespace {

// full_draw paints kDrawn before the capture and tests paint kScribble after it, so a pixel's
// colour tells whether it came back from the copy.
constexpr uint32_t kDrawn = 0x2060a0, kScribble = 0xff00ff;

// Starts each test with an empty, unarmed scene in retained mode. Tests that need another mode set
// it before their first present.
class RetainedTest : public kit_test::HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    // The scene is global, so a copy or arming left by another test would otherwise carry over.
    xf::retained_scene() = {};
    xf::render_mode_state() = xf::retained;
  }
  void TearDown() override {
    xf::retained_scene() = {};
    HeadlessWindow::TearDown();
  }
  // A full redraw as the window does it: draw, flush, capture.
  void full_draw(uint32_t colour = kDrawn) {
    fill_window(colour);
    XFlush(display_);
    xf::retained_capture(display_, window_);
  }
  // Plays the part of an Expose. False means that no usable copy exists and the caller has to
  // redraw in full. The first call also arms the scene, so that later captures are kept.
  bool present(int x, int y, int w, int h) {
    return xf::retained_present(display_, window_, x, y, w, h);
  }
  // Pixels that are kDrawn inside [x0, x1) x [y0, y1) and kScribble elsewhere.
  int wrong_pixels(int x0, int y0, int x1, int y1) const {
    // One snapshot is compared as a whole. Pixels outside the rectangle are checked too, so
    // restoring too much counts as wrong just like restoring too little.
    const std::vector<uint32_t> all = pixels();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The right and bottom bounds are exclusive, so x0 == x1 means that nothing may have been
        // restored.
        const bool restored = x >= x0 && x < x1 && y >= y0 && y < y1;
        wrong += all[static_cast<std::size_t>(y) * kWidth + x] != (restored ? kDrawn : kScribble);
      }
    return wrong;
  }
};

TEST_F(RetainedTest, ImmediateModeNeverKeepsACopy) {
  xf::render_mode_state() = xf::immediate;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(present(0, 0, kWidth, kHeight));
    full_draw();
  }
  // Arming happens in this mode as well. It is the capture that declines to take a copy.
  EXPECT_TRUE(xf::retained_scene().armed);
  EXPECT_FALSE(xf::retained_scene().has_copy());
  EXPECT_FALSE(xf::retained_scene().valid);
}

TEST_F(RetainedTest, NoCopyBeforeTheFirstExpose) {
  for (int mode : {xf::dirty, xf::retained}) {
    // Each mode has to start unarmed, or the second pass would already take a copy at the first
    // full_draw.
    xf::retained_scene() = {};
    xf::render_mode_state() = mode;
    full_draw();  // not armed yet: nothing is taken
    EXPECT_FALSE(xf::retained_scene().has_copy()) << mode;
    EXPECT_FALSE(present(0, 0, kWidth, kHeight)) << mode;
    EXPECT_TRUE(xf::retained_scene().armed) << mode;
    full_draw();
    const xf::RetainedScene& scene = xf::retained_scene();
    EXPECT_TRUE(scene.has_copy()) << mode;
    EXPECT_TRUE(scene.valid) << mode;
    EXPECT_EQ(scene.width, kWidth);
    EXPECT_EQ(scene.height, kHeight);
    EXPECT_EQ(scene.window, window_);
  }
}

TEST_F(RetainedTest, RetainedModeRestoresTheWholeWindow) {
  EXPECT_FALSE(present(0, 0, kWidth, kHeight));
  full_draw();
  fill_window(kScribble);
  // The exposed area is only 5 x 5, but this mode puts back the whole window.
  EXPECT_TRUE(present(10, 10, 5, 5));
  EXPECT_EQ(wrong_pixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(RetainedTest, DirtyModeRestoresOnlyTheExposedPart) {
  xf::render_mode_state() = xf::dirty;
  // Called only to arm the scene. Without it the full_draw below would keep nothing.
  EXPECT_FALSE(present(0, 0, 0, 0));
  full_draw();
  struct Case {
    int x, y, w, h;       // the Expose
    int x0, y0, x1, y1;   // what comes back
  };
  // The Expose is cut to the window: from -5 with width 20 it ends at 15, so 0 to 15 comes back.
  // One that misses the window restores nothing, yet present still returns true because no redraw
  // is needed.
  const Case cases[] = {
      {10, 10, 20, 20, 10, 10, 30, 30},
      {-5, -5, 20, 20, 0, 0, 15, 15},                  // partly outside
      {190, 110, 50, 50, 190, 110, kWidth, kHeight},
      {300, 10, 5, 5, 0, 0, 0, 0},                      // entirely outside
      {-50, -50, 10, 10, 0, 0, 0, 0},
      {10, 10, 0, 20, 0, 0, kWidth, kHeight},           // empty: the whole scene
      {10, 10, 20, -1, 0, 0, kWidth, kHeight},
  };
  for (const Case& c : cases) {
    // Scribbling again for each case wipes out what the previous one restored.
    fill_window(kScribble);
    EXPECT_TRUE(present(c.x, c.y, c.w, c.h)) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(wrong_pixels(c.x0, c.y0, c.x1, c.y1), 0)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST_F(RetainedTest, EachRunOfIdenticalRowsIsKeptOnce) {
  present(0, 0, 0, 0);
  fill_window(kDrawn);
  XSetForeground(display_, gc_, 0x102030);
  XFillRectangle(display_, window_, gc_, 0, 30, kWidth, 10);  // a stripe across
  XFillRectangle(display_, window_, gc_, 50, 80, 1, 1);       // one odd pixel
  XFlush(display_);
  xf::retained_capture(display_, window_);
  const std::vector<uint32_t> drawn = pixels();
  // Background, stripe, background, the row with the pixel, background.
  EXPECT_EQ(xf::retained_scene().rows.size(), 5u * kWidth);
  fill_window(kScribble);
  EXPECT_TRUE(present(0, 0, kWidth, kHeight));
  EXPECT_EQ(pixels(), drawn);
}

TEST_F(RetainedTest, ResizeAsksForOneFullRedraw) {
  present(0, 0, 0, 0);
  full_draw();
  ASSERT_TRUE(xf::retained_scene().valid);
  XResizeWindow(display_, window_, 150, 100);
  // The copy still has the old size, so it is refused and marked invalid. It stays refused until
  // the next capture.
  EXPECT_FALSE(present(0, 0, 150, 100));
  EXPECT_FALSE(xf::retained_scene().valid);
  EXPECT_FALSE(present(0, 0, 150, 100));
  full_draw();
  const xf::RetainedScene& scene = xf::retained_scene();
  EXPECT_TRUE(scene.valid);
  EXPECT_EQ(scene.width, 150);
  EXPECT_EQ(scene.height, 100);
  EXPECT_TRUE(present(0, 0, 150, 100));
}

TEST_F(RetainedTest, UnmappedWindowTakesNoCopy) {
  present(0, 0, 0, 0);
  XUnmapWindow(display_, window_);
  // The scene is already armed, so it is the unmapped state alone that prevents the copy.
  full_draw();
  EXPECT_FALSE(xf::retained_scene().has_copy());
  EXPECT_FALSE(xf::retained_scene().valid);

  XMapWindow(display_, window_);
  full_draw(kDrawn);
  XUnmapWindow(display_, window_);
  // Black is used so that a capture taken here by mistake would show up as wrong pixels in the
  // restore below.
  full_draw(0x000000);  // leaves the earlier copy and `valid` as they were
  EXPECT_TRUE(xf::retained_scene().valid);
  XMapWindow(display_, window_);
  fill_window(kScribble);
  EXPECT_TRUE(present(0, 0, kWidth, kHeight));
  EXPECT_EQ(wrong_pixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(RetainedTest, AnotherWindowIsNotServedAndTakesOverOnCapture) {
  present(0, 0, 0, 0);
  full_draw();
  // It has the same size as window_, so only the window id can cause the refusal.
  const Window other = XCreateSimpleWindow(display_, 1, 0, 0, kWidth, kHeight, 0, 0, 0);
  ASSERT_NE(other, 0u);
  XMapWindow(display_, other);
  EXPECT_FALSE(xf::retained_present(display_, other, 0, 0, kWidth, kHeight));
  EXPECT_TRUE(xf::retained_scene().valid);  // the record is not changed
  EXPECT_EQ(xf::retained_scene().window, window_);

  xf::retained_capture(display_, other);
  EXPECT_EQ(xf::retained_scene().window, other);
  EXPECT_TRUE(xf::retained_scene().valid);
  // The scene holds one window at a time, so window_ lost its copy to the other's capture and has
  // to redraw.
  EXPECT_FALSE(present(0, 0, kWidth, kHeight));
}

}  // namespace
