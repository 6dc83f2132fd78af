// Shared pieces of the drawing-kit tests: a headless display with one mapped
// window, pixel reads, and a picture of the window left in the test temp dir
// when a pixel test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "headless_display.h"
#include "test_picture.h"
#include "x11_win32.h"
#include "xf_caches.h"
#include "xf_card.h"

namespace kit_test {

// A headless display and a mapped window filled with `background`. Caches
// that hold display resources are emptied on both ends.
class HeadlessWindow : public ::testing::Test {
 protected:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 120;
  static constexpr uint32_t kBackground = 0xffffff;

  void SetUp() override {
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    xf::color_cache().clear();
    xf::card_cache().clear();
    display_ = open_headless_display();
    ASSERT_NE(display_, nullptr);
    screen_ = TMXDefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, TMXRootWindow(display_, screen_), 0, 0, kWidth,
                                  kHeight, 0, 0, kBackground);
    ASSERT_NE(window_, 0u);
    XMapWindow(display_, window_);
    gc_ = TMXDefaultGC(display_, screen_);
    ASSERT_NE(gc_, nullptr);
  }

  void TearDown() override {
    if (display_ == nullptr) return;
    if (HasFailure() && window_ != 0) {
      const std::string path = ::testing::TempDir() + test_picture_name() + ".ppm";
      if (write_ppm(path, pixels(), kWidth, kHeight))
        std::fprintf(stderr, "window picture: %s\n", path.c_str());
    }
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  // Every pixel of the window's buffer, row-major.
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight, 0);
    XImage* image = XGetImage(display_, window_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        out[static_cast<std::size_t>(y) * kWidth + x] = XGetPixel(image, x, y);
    XDestroyImage(image);
    return out;
  }

  uint32_t pixel(int x, int y) const {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xdeadbeef;
    const uint32_t p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }

  void fill_window(uint32_t colour) {
    XSetForeground(display_, gc_, colour);
    XFillRectangle(display_, window_, gc_, 0, 0, kWidth, kHeight);
  }

  Display* display_ = nullptr;
  int screen_ = 0;
  Window window_ = 0;
  GC gc_ = nullptr;
};

}  // namespace kit_test
