// input_xvfb_test.cpp: real input through a private Xvfb and the XCB backend.
// xdotool moves the pointer, clicks, turns the wheel and types; the events must
// come out of XNextEvent with the fields the layer promises. Losing the server
// while waiting must end the wait with a close request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "watchdog.h"
#include "x11_win32.h"
#include "xvfb.h"
#include "native/backend.h"

namespace {

constexpr int kLeft = 20, kTop = 30;  // where the window sits; no window manager moves it

class InputXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    native::set_headless(false);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, 1, kLeft, kTop, 200, 150, 0, 0, 0xffffff);
    ASSERT_NE(window_, 0u);
    XStoreName(display_, window_, "input test");
    XSelectInput(display_, window_,
                 ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    XEvent e;
    ASSERT_TRUE(next_of_type(Expose, e)) << "the window was never exposed";
    // Keyboard focus follows the pointer on a server without a window manager.
    xdotool({"mousemove", std::to_string(kLeft + 50), std::to_string(kTop + 50)});
    ASSERT_TRUE(next_of_type(MotionNotify, e));
    XSync(display_, True);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    native::set_headless(true);
  }

  static void xdotool(const std::vector<std::string>& args) {
    RunOptions options;
    options.timeout_seconds = 20;
    RunResult r = run_process("/usr/bin/xdotool", args, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }

  // The next event, or false after `seconds`; a broken test must not hang.
  bool next(XEvent& e, double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (XPending(display_) > 0) {
        XNextEvent(display_, &e);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool next_of_type(int type, XEvent& e) {
    while (next(e))
      if (e.type == type) return true;
    return false;
  }
  // Events of the given types until one of type `last` has arrived, or until
  // `count` of them have.
  std::vector<XEvent> collect(std::initializer_list<int> types, int last, size_t count = 0) {
    std::vector<XEvent> events;
    XEvent e;
    while (next(e)) {
      for (int t : types)
        if (e.type == t) events.push_back(e);
      if (e.type == last || (count > 0 && events.size() >= count)) break;
    }
    return events;
  }

  std::unique_ptr<Xvfb> xvfb_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(InputXvfbTest, ClickArrivesAsPressAndRelease) {
  xdotool({"click", "1"});
  std::vector<XEvent> events = collect({ButtonPress, ButtonRelease}, ButtonRelease);
  ASSERT_EQ(events.size(), 2u);
  const XButtonEvent& press = events[0].xbutton;
  EXPECT_EQ(press.type, ButtonPress);
  EXPECT_EQ(press.window, window_);
  EXPECT_EQ(press.root, 1u);
  EXPECT_EQ(press.button, 1u);
  EXPECT_EQ(press.x, 50);
  EXPECT_EQ(press.y, 50);
  EXPECT_EQ(press.x_root, kLeft + 50);
  EXPECT_EQ(press.y_root, kTop + 50);
  EXPECT_EQ(press.state & Button1Mask, unsigned{Button1Mask});  // its own button is down
  EXPECT_EQ(press.same_screen, True);
  const XButtonEvent& release = events[1].xbutton;
  EXPECT_EQ(release.type, ButtonRelease);
  EXPECT_EQ(release.button, 1u);
  EXPECT_EQ(release.state & Button1Mask, 0u);  // and no longer is
}

TEST_F(InputXvfbTest, DragOutsideTheWindowKeepsReportingToIt) {
  xdotool({"mousedown", "1", "mousemove", std::to_string(kLeft + 380),
           std::to_string(kTop + 270), "mouseup", "1"});
  std::vector<XEvent> events =
      collect({ButtonPress, MotionNotify, ButtonRelease}, ButtonRelease);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().type, ButtonPress);
  const XEvent& moved = events[events.size() - 2];
  EXPECT_EQ(moved.type, MotionNotify);
  EXPECT_EQ(moved.xmotion.window, window_);
  EXPECT_EQ(moved.xmotion.x, 380);  // outside the 200 x 150 client area
  EXPECT_EQ(moved.xmotion.y, 270);
  EXPECT_EQ(moved.xmotion.state & Button1Mask, unsigned{Button1Mask});
  const XButtonEvent& release = events.back().xbutton;
  EXPECT_EQ(release.type, ButtonRelease);
  EXPECT_EQ(release.x, 380);
  EXPECT_EQ(release.y, 270);
  EXPECT_EQ(release.state & Button1Mask, 0u);
}

TEST_F(InputXvfbTest, WheelTurnsArriveAsButtonPairs) {
  xdotool({"click", "4", "click", "5"});
  std::vector<XEvent> events = collect({ButtonPress, ButtonRelease}, -1, 4);
  ASSERT_EQ(events.size(), 4u);
  const int types[] = {ButtonPress, ButtonRelease, ButtonPress, ButtonRelease};
  const unsigned buttons[] = {4, 4, 5, 5};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, types[i]);
    EXPECT_EQ(events[i].xbutton.button, buttons[i]);
    EXPECT_EQ(events[i].xbutton.x, 50);
    EXPECT_EQ(events[i].xbutton.y, 50);
    EXPECT_EQ(events[i].xbutton.x_root, 0);
    EXPECT_EQ(events[i].xbutton.window, window_);
  }
}

TEST_F(InputXvfbTest, TypedKeysCarryVirtualKeysKeysymsAndText) {
  xdotool({"type", "--delay", "20", "aB"});
  xdotool({"key", "--delay", "20", "Return", "BackSpace", "Left", "Right", "Up", "Down",
           "ctrl+c"});
  struct Expected {
    unsigned vk;
    KeySym keysym;
    const char* text;
    unsigned modifiers;  // ShiftMask and ControlMask bits that must be set
  } expected[] = {
      {65, 0x61, "a", 0},        {16, 0xffe1, "", ShiftMask},  {66, 0x42, "B", ShiftMask},
      {13, 0xff0d, "\r", 0},     {8, 0xff08, "\b", 0},         {37, 0xff51, "", 0},
      {39, 0xff53, "", 0},       {38, 0xff52, "", 0},          {40, 0xff54, "", 0},
      {17, 0xffe3, "", ControlMask}, {67, 0x63, "\x03", ControlMask},
  };
  std::vector<XEvent> presses;
  std::vector<XEvent> releases;
  XEvent e;
  while (presses.size() < std::size(expected) && next(e)) {
    if (e.type == KeyPress) presses.push_back(e);
    if (e.type == KeyRelease) releases.push_back(e);
  }
  ASSERT_EQ(presses.size(), std::size(expected));
  for (size_t i = 0; i < presses.size(); ++i) {
    SCOPED_TRACE(i);
    XKeyEvent& key = presses[i].xkey;
    EXPECT_EQ(key.window, window_);
    EXPECT_EQ(key.keycode, expected[i].vk);
    char buffer[32];
    KeySym keysym = 0;
    int n = XLookupString(&key, buffer, 31, &keysym, nullptr);
    EXPECT_EQ(keysym, expected[i].keysym);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), expected[i].text);
    EXPECT_EQ(key.state & (ShiftMask | ControlMask), expected[i].modifiers);
    EXPECT_EQ(key.x, 50);
    EXPECT_EQ(key.y, 50);
  }
  ASSERT_FALSE(releases.empty());
  char buffer[32];
  KeySym keysym = 0;
  EXPECT_EQ(releases[0].xkey.keycode, 65u);
  EXPECT_EQ(XLookupString(&releases[0].xkey, buffer, 31, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, 0x61u);
}

// A modifier key's own press carries its mask and its release does not;
// Caps Lock's LockMask follows the lock's new state.
TEST_F(InputXvfbTest, ModifierKeysCarryTheStateAfterThem) {
  xdotool({"keydown", "Shift_L", "keyup", "Shift_L", "keydown", "Control_L", "keyup",
           "Control_L", "keydown", "Alt_L", "keyup", "Alt_L", "key", "Caps_Lock", "key",
           "Caps_Lock"});
  struct Expected {
    int type;
    unsigned vk, state;
  } expected[] = {
      {KeyPress, 16, ShiftMask},   {KeyRelease, 16, 0}, {KeyPress, 17, ControlMask},
      {KeyRelease, 17, 0},         {KeyPress, 18, Mod1Mask}, {KeyRelease, 18, 0},
      {KeyPress, 20, LockMask},    {KeyRelease, 20, LockMask},  // locked
      {KeyPress, 20, 0},           {KeyRelease, 20, 0},         // unlocked
  };
  const std::vector<XEvent> keys = collect({KeyPress, KeyRelease}, -1, std::size(expected));
  ASSERT_EQ(keys.size(), std::size(expected));
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].type, expected[i].type);
    EXPECT_EQ(keys[i].xkey.keycode, expected[i].vk);
    EXPECT_EQ(keys[i].xkey.state & (ShiftMask | LockMask | ControlMask | Mod1Mask),
              expected[i].state);
  }
}

// A German layout's dead keys compose with the next key; the dead key itself
// types nothing but is still a key press with its keysym.
TEST_F(InputXvfbTest, DeadKeysComposeOnAGermanLayout) {
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult layout = run_process("/usr/bin/setxkbmap", {"de"}, options);
  ASSERT_EQ(layout.exit_status, 0) << layout.err;
  xdotool({"key", "--delay", "20", "dead_acute", "e", "dead_circumflex", "e", "dead_acute", "q"});
  // xdotool may reach a dead key through AltGr; modifier presses are left out.
  const char* const texts[] = {"", "\xc3\xa9", "", "\xc3\xaa", "", "q"};
  std::vector<XEvent> presses;
  XEvent e;
  while (presses.size() < std::size(texts) && next(e))
    if (e.type == KeyPress && e.xkey.keycode != 16 && e.xkey.keycode != 17 && e.xkey.keycode != 18)
      presses.push_back(e);
  ASSERT_EQ(presses.size(), std::size(texts));
  for (size_t i = 0; i < presses.size(); ++i) {
    SCOPED_TRACE(i);
    char buffer[32];
    KeySym keysym = 0;
    const int n = XLookupString(&presses[i].xkey, buffer, 31, &keysym, nullptr);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), texts[i]);
    EXPECT_NE(keysym, 0u) << "a dead key still has its key's keysym";
  }
  EXPECT_EQ(presses[1].xkey.keycode, 69u);  // E
  EXPECT_EQ(presses[5].xkey.keycode, 81u);  // Q
}

// Only the key that ends a dead-key sequence types its text: the modifiers
// pressed after it type nothing, whatever the layout.
TEST_F(InputXvfbTest, ModifiersAfterADeadKeySequenceTypeNothing) {
  struct Case {
    std::vector<std::string> layout, keys;
    unsigned last_vk;
    const char* text;
    int silent_presses;  // the dead key and the modifiers
  };
  const Case cases[] = {
      {{"de"},
       {"dead_circumflex", "space", "Shift_L", "Control_L", "ISO_Level3_Shift", "Caps_Lock",
        "Caps_Lock", "e"},
       69, "^e", 6},
      {{"us", "-variant", "intl"}, {"dead_acute", "space", "Shift_L", "Shift_L", "2"}, 50, "'2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RunOptions options;
    options.timeout_seconds = 20;
    const RunResult layout = run_process("/usr/bin/setxkbmap", c.layout, options);
    ASSERT_EQ(layout.exit_status, 0) << layout.err;
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    xdotool(args);
    std::string text;
    int silent = 0;
    XEvent e;
    while (next_of_type(KeyPress, e)) {
      char buffer[32];
      KeySym keysym = 0;
      const int n = XLookupString(&e.xkey, buffer, 31, &keysym, nullptr);
      text.append(buffer, n > 0 ? size_t(n) : 0);
      if (n <= 0) ++silent;
      if (e.xkey.keycode == c.last_vk) break;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_GE(silent, c.silent_presses);
  }
}

// The timed wait sleeps on the connection: it ends for a click, also while
// another thread makes requests whose replies read the click off the socket.
TEST_F(InputXvfbTest, WaitEventEndsForInputAndTimesOutAsleep) {
  using std::chrono::milliseconds;
  auto start = std::chrono::steady_clock::now();
  const auto cpu = thread_cpu_time();
  EXPECT_EQ(TMXWaitEvent(display_, 200), False);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  EXPECT_LT(thread_cpu_time() - cpu, milliseconds(20)) << "no busy wait";

  std::atomic<bool> stop{false};
  std::thread replies([&] {
    XWindowAttributes attributes;
    while (!stop) XGetWindowAttributes(display_, window_, &attributes);  // round trips
  });
  for (int click = 0; click < 10; ++click) {
    SCOPED_TRACE(click);
    xdotool({"click", "1"});
    start = std::chrono::steady_clock::now();
    for (XEvent e{}; e.type != ButtonRelease; XNextEvent(display_, &e))
      ASSERT_EQ(TMXWaitEvent(display_, 20000), True);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
  }
  stop = true;
  replies.join();

  // Events queued by another thread end the wait as well.
  std::thread clearer([this] {
    std::this_thread::sleep_for(milliseconds(50));
    XClearArea(display_, window_, 0, 0, 1, 1, True);
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(TMXWaitEvent(display_, 20000), True);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
  clearer.join();
}

TEST_F(InputXvfbTest, LosingTheServerEndsTheWaitWithACloseRequest) {
  std::atomic<bool> returned{false};
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xvfb_->stop();
    for (int i = 0; i < 1000 && !returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) {
      std::fprintf(stderr, "XNextEvent still waits 10 s after the server went away\n");
      std::_Exit(1);
    }
  });
  XEvent e;
  XNextEvent(display_, &e);  // nothing is pending: this waits until the server dies
  returned = true;
  killer.join();
  EXPECT_EQ(e.type, ClientMessage);
  EXPECT_EQ(e.xclient.window, 0u);
  EXPECT_EQ(e.xclient.message_type, XInternAtom(display_, "WM_PROTOCOLS", False));
  EXPECT_EQ(e.xclient.data.l[0], XInternAtom(display_, "WM_DELETE_WINDOW", False));
  // From then on nothing new arrives and nothing blocks.
  EXPECT_EQ(XPending(display_), 0);
  XFlush(display_);
  EXPECT_EQ(XPending(display_), 0);
  // Every later wait returns the close request again at once, without spinning.
  for (const bool peek : {false, true, false}) {
    SCOPED_TRACE(peek ? "XPeekEvent" : "XNextEvent");
    XEvent again{};
    std::chrono::steady_clock::duration waited{};
    std::chrono::nanoseconds used{};
    {
      Watchdog watchdog("a wait after the loss", std::chrono::seconds(10));
      const auto wall = std::chrono::steady_clock::now();
      const auto cpu = thread_cpu_time();
      peek ? XPeekEvent(display_, &again) : XNextEvent(display_, &again);
      waited = std::chrono::steady_clock::now() - wall;
      used = thread_cpu_time() - cpu;
    }
    EXPECT_LT(waited, std::chrono::milliseconds(100));
    EXPECT_LT(used, std::chrono::milliseconds(10));
    EXPECT_EQ(again.type, ClientMessage);
    EXPECT_EQ(again.xclient.window, 0u);
    EXPECT_GT(again.xany.serial, e.xany.serial);
  }
  EXPECT_EQ(XPending(display_), 0) << "the peeked request was taken by the last wait";
}

}  // namespace
