// events_first_serial_test.cpp: the first event queued in a process has serial 1,
// and numbering carries on across XCloseDisplay. Its own executable, so that
// nothing has queued an event before it.
#include <gtest/gtest.h>

#include "display_internal.h"
#include "native/headless.h"

TEST(FirstEvent, HasSerialOneAndTheNextDisplayContinues) {
  native::set_headless(true);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window window = XCreateSimpleWindow(display, 1, 0, 0, 40, 30, 0, 0, 0);
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent e;
  ASSERT_EQ(XPending(display), 1);
  XNextEvent(display, &e);
  EXPECT_EQ(e.type, Expose);
  EXPECT_EQ(e.xany.serial, 1u);
  XCloseDisplay(display);

  display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  window = XCreateSimpleWindow(display, 1, 0, 0, 40, 30, 0, 0, 0);
  {
    x11w::Lock lock(x11w::g_mu);
    native::HeadlessBackend::current()->post_move(x11w::find_drawable(window)->hwnd, 1, 2, 0);
  }
  ASSERT_EQ(XPending(display), 1);
  XNextEvent(display, &e);
  EXPECT_EQ(e.type, MotionNotify);
  EXPECT_EQ(e.xany.serial, 2u);
  XCloseDisplay(display);
}
