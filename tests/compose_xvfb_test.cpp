// compose_xvfb_test.cpp: dead keys and modifiers typed by xdotool into a window
// on a private Xvfb. Only the key that ends a sequence types its text; the
// modifiers pressed after it type nothing, whatever the layout.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "run_process.h"
#include "x11_win32.h"
#include "xvfb.h"
#include "native/backend.h"

namespace {

constexpr unsigned kVkE = 69, kVk2 = 50;

class ComposeXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    native::set_headless(false);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, 1, 20, 30, 200, 150, 0, 0, 0xffffff);
    ASSERT_NE(window_, 0u);
    XSelectInput(display_, window_, ExposureMask | KeyPressMask | PointerMotionMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    ASSERT_TRUE(next_of_type(Expose)) << "the window was never exposed";
    // Keyboard focus follows the pointer on a server without a window manager.
    run("/usr/bin/xdotool", {"mousemove", "70", "80"});
    ASSERT_TRUE(next_of_type(MotionNotify));
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    native::set_headless(true);
  }

  static void run(const char* program, const std::vector<std::string>& args) {
    RunOptions options;
    options.timeout_seconds = 20;
    const RunResult r = run_process(program, args, options);
    ASSERT_EQ(r.exit_status, 0) << program << ": " << r.err;
  }

  // The next event of `type`, or false when none came within 10 s.
  bool next_of_type(int type, XEvent* out = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent e;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (XPending(display_) == 0 && !TMXWaitEvent(display_, int(left.count()) + 1)) continue;
      XNextEvent(display_, &e);
      if (e.type != type) continue;
      if (out != nullptr) *out = e;
      return true;
    }
    return false;
  }

  struct Typed {
    std::string text;        // every press's text, in order
    int silent_presses = 0;  // presses that typed nothing
  };
  // The presses up to the one of virtual key `last`.
  Typed typed_until(unsigned last) {
    Typed typed;
    XEvent e;
    while (next_of_type(KeyPress, &e)) {
      char buffer[32];
      KeySym keysym = 0;
      const int n = XLookupString(&e.xkey, buffer, 31, &keysym, nullptr);
      typed.text.append(buffer, n > 0 ? size_t(n) : 0);
      if (n <= 0) ++typed.silent_presses;
      if (e.xkey.keycode == last) break;
    }
    return typed;
  }

  std::unique_ptr<Xvfb> xvfb_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(ComposeXvfbTest, ModifiersAfterAGermanDeadKeyTypeNothing) {
  run("/usr/bin/setxkbmap", {"de"});
  run("/usr/bin/xdotool", {"key", "--delay", "20", "dead_circumflex", "space", "Shift_L",
                           "Control_L", "ISO_Level3_Shift", "Caps_Lock", "Caps_Lock", "e"});
  const Typed typed = typed_until(kVkE);
  EXPECT_EQ(typed.text, "^e");
  EXPECT_GE(typed.silent_presses, 6) << "the dead key and the five modifiers";
}

TEST_F(ComposeXvfbTest, ShiftAfterAnInternationalDeadKeyTypesNothing) {
  run("/usr/bin/setxkbmap", {"us", "-variant", "intl"});
  run("/usr/bin/xdotool",
      {"key", "--delay", "20", "dead_acute", "space", "Shift_L", "Shift_L", "2"});
  const Typed typed = typed_until(kVk2);
  EXPECT_EQ(typed.text, "'2");
  EXPECT_GE(typed.silent_presses, 3) << "the dead key and the two Shift presses";
}

}  // namespace
