// Shared pieces of the widget tests: a headless display with the application's
// 760 x 560 window, the GUI globals and its "default" style (optionally under a
// theme), key and pixel helpers, and PPM pictures of the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gtk_widget.h"
#include "gui_window.h"
#include "headless_display.h"
#include "test_picture.h"
#include "styles.h"
#include "tm_design.h"
#include "tm_themes.h"
#include "x11_win32.h"
#include "xf_caches.h"
#include "xf_card.h"
#include "xf_design.h"

namespace widget_test {

constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 560;

inline const TmTheme* theme_named(const char* id) { return tm_theme_find(id); }

// The window of the application on a headless display, with g_display,
// g_window, g_gc and g_styles set as the windowed mode sets them. A failing
// test leaves a picture of the window in the test temp dir.
class WidgetWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    save_env("TAMSEL_ROUNDED", saved_rounded_, had_rounded_);
    unsetenv("TAMSEL_ROUNDED");
    clear_caches();
    display_ = open_headless_display();
    ASSERT_NE(display_, nullptr);
    screen_ = TMXDefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, TMXRootWindow(display_, screen_), 20, 20,
                                  kWindowWidth, kWindowHeight, 1, TMXBlackPixel(display_, screen_),
                                  TMXWhitePixel(display_, screen_));
    ASSERT_NE(window_, 0u);
    XMapWindow(display_, window_);
    gc_ = TMXDefaultGC(display_, screen_);
    g_display = display_;
    g_window = window_;
    g_gc = gc_;
    use_theme(nullptr);
  }

  void TearDown() override {
    if (display_ != nullptr && HasFailure()) {
      const std::string path = ::testing::TempDir() + test_picture_name() + ".ppm";
      if (write_ppm(path, pixels(), kWindowWidth, kWindowHeight))
        std::fprintf(stderr, "window picture: %s\n", path.c_str());
    }
    reset_theme();
    g_styles = nullptr;
    styles_.reset();
    g_display = nullptr;
    g_window = 0;
    g_gc = nullptr;
    if (display_ != nullptr) {
      clear_caches();
      XCloseDisplay(display_);
      display_ = nullptr;
    }
    if (had_rounded_)
      setenv("TAMSEL_ROUNDED", saved_rounded_.c_str(), 1);
    else
      unsetenv("TAMSEL_ROUNDED");
  }

  // Applies `theme` (null: none) the way the option parser and the window
  // set-up do, and registers "default" and "dark" with it.
  void use_theme(const TmTheme* theme) {
    reset_theme();
    g_theme = theme;
    tm_theme_active_ref() = theme;
    tm_apply_design(theme);
    // One manager for the whole test, so widgets made earlier keep pointing at it.
    if (!styles_) styles_ = std::make_unique<SStyle_Manager>(display_, window_, screen_, gc_);
    styles_->styles.clear();
    register_styles(*styles_, theme);
    g_styles = styles_.get();
    clear_window();
  }

  static void reset_theme() {
    xf::design_ref() = xf::Design{};
    g_theme = nullptr;
    tm_theme_active_ref() = nullptr;
  }

  static void clear_caches() {
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    xf::color_cache().clear();
    xf::card_cache().clear();
  }

  void clear_window() {
    XSetForeground(display_, gc_, 0xffffff);
    XFillRectangle(display_, window_, gc_, 0, 0, kWindowWidth, kWindowHeight);
  }

  XFontStruct* font() const { return styles_->resolve("").font; }
  int width_of(const std::string& s) const { return xf::text_width_cached(font(), s); }

  // The window's buffer, row-major 0x00RRGGBB.
  std::vector<uint32_t> pixels(int x = 0, int y = 0, int w = kWindowWidth,
                               int h = kWindowHeight) const {
    std::vector<uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    XImage* image = XGetImage(display_, window_, x, y, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        out[static_cast<std::size_t>(row) * w + col] = XGetPixel(image, col, row);
    XDestroyImage(image);
    return out;
  }
  uint32_t pixel(int x, int y) const { return pixels(x, y, 1, 1)[0]; }
  // Pixels of the rectangle equal to `colour`.
  int count(uint32_t colour, int x, int y, int w, int h) const {
    int n = 0;
    for (uint32_t p : pixels(x, y, w, h)) n += p == colour;
    return n;
  }

  static uint32_t rgb_pixel(Srgb c) {
    return (static_cast<uint32_t>(c.r & 255) << 16) | (static_cast<uint32_t>(c.g & 255) << 8) |
           static_cast<uint32_t>(c.b & 255);
  }

  Display* display_ = nullptr;
  int screen_ = 0;
  Window window_ = 0;
  GC gc_ = nullptr;
  std::unique_ptr<SStyle_Manager> styles_;

 private:
  static void save_env(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    value = v ? v : "";
  }
  std::string saved_rounded_;
  bool had_rounded_ = false;
};

// Keysyms the widgets read.
constexpr unsigned long kReturn = 0xff0d, kKpEnter = 0xff8d, kBackSpace = 0xff08, kTab = 0xff09,
                        kDelete = 0xffff, kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52,
                        kRight = 0xff53, kDown = 0xff54, kPageUp = 0xff55, kPageDown = 0xff56,
                        kEnd = 0xff57, kEscape = 0xff1b, kF1 = 0xffbe, kSpace = 0x20;

}  // namespace widget_test
