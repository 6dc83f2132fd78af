// headless_display.h: the display layer opened on the headless backend for
// one test and closed after it, with the backend it opened. Fixtures that
// need more derive and call HeadlessDisplayTest::SetUp() first.
#pragma once

#include <gtest/gtest.h>

#include "native/headless.h"
#include "x11_win32.h"

// The layer's display on a fresh headless backend; null only if it fails.
inline Display* open_headless_display() {
  native::set_headless(true);
  return XOpenDisplay(nullptr);
}

class HeadlessDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = open_headless_display();
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // The backend of the open display (tests post native messages through it).
  static native::HeadlessBackend& backend() { return *native::HeadlessBackend::current(); }

  Display* display_ = nullptr;
};
