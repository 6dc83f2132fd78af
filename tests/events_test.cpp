// events_test.cpp: the window procedure's translation of native messages, the
// serial numbering and the queue functions, on the headless backend.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "box_printer.h"
#include "display_internal.h"
#include "headless_display.h"
#include "watchdog.h"

namespace {

using native::MessageType;

// Fixture for the tests on an open display. Each test starts with one unmapped 200 by 100 window
// at (10, 20) whose Expose and structure events are selected, and with an empty queue. A test then
// either hands a message straight to the window procedure with send(), or posts it to the headless
// backend, where it waits until a queue function pumps it. Both ways end in the display's event
// queue, which drain() empties for checking.
class EventsTest : public HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so without this check
    // the lines below would go on without a usable display.
    if (HasFatalFailure()) return;
    window_ = XCreateSimpleWindow(display_, 1, 10, 20, 200, 100, 0, 0, 0x336699);
    ASSERT_NE(window_, 0u);
    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
    // Discards whatever creating the window and selecting input may have queued, so that tests can
    // count events from zero.
    XSync(display_, True);
  }

  // Looks the record up afresh on each call and dereferences the result unchecked, so window_ must
  // name an existing window. A test that reopens the display has to assign a new window_ before
  // using this, hwnd() or the default target of send().
  x11w::DrawableImpl& record() { return *x11w::find_drawable(window_); }
  native::NativeWindow* hwnd() { return record().hwnd; }

  // Delivers one message to the window procedure as the pump would.
  long send(native::Message m, native::NativeWindow* to = nullptr) {
    x11w::Lock lock(x11w::g_mu);
    // The message is a by-value copy, so stamping the target here leaves the caller's message
    // unchanged and it can be sent again, as the key tests do. The returned value is 0 for
    // messages the window procedure handles and non-zero for those it declines.
    m.window = to != nullptr ? to : hwnd();
    return x11w::wnd_proc(m.window, m);
  }
  static native::Message message(MessageType type, int x = 0, int y = 0) {
    native::Message m;
    m.type = type;
    m.x = x;
    m.y = y;
    return m;
  }
  static native::Message button(MessageType type, int number, unsigned state, int x = 5,
                                int y = 6) {
    native::Message m = message(type, x, y);
    m.button = number;
    m.state = state;
    // The offsets make root coordinates differ from client ones, so a mix-up shows in a test: x 11
    // gives x_root 1011, and x -40 gives 960.
    m.x_root = x + 1000;
    m.y_root = y + 2000;
    return m;
  }
  static native::Message wheel(int delta, int x = 30, int y = 40) {
    native::Message m = message(MessageType::Wheel, x, y);
    m.wheel_delta = delta;
    // Non-zero root coordinates, so that the zeros expected in wheel events can only come from the
    // translation and not from an unset message.
    m.x_root = 900;
    m.y_root = 901;
    return m;
  }
  static native::Message sized(MessageType type, int x, int y, int width, int height) {
    native::Message m = message(type, x, y);
    m.width = width;
    m.height = height;
    return m;
  }

  std::vector<XEvent> drain() {
    std::vector<XEvent> events;
    // XPending() is asked again before each take, so messages still waiting in the backend are
    // pumped too, and XNextEvent() is only called when an event is there and cannot block.
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      events.push_back(e);
    }
    return events;
  }

  Window window_ = 0;
};

TEST_F(EventsTest, PaintQueuesExposeOfTheAskedRectangleOnlyWhenSelected) {
  EXPECT_EQ(send(sized(MessageType::Paint, 3, 4, 50, 60)), 0);
  // This rectangle runs past the window's right edge (190 + 400 against a width of 200) and has a
  // negative height, which covers both the missing clipping and the lower bound of 0.
  EXPECT_EQ(send(sized(MessageType::Paint, 190, 90, 400, -5)), 0);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  const XExposeEvent& e = events[0].xexpose;
  EXPECT_EQ(e.type, Expose);
  EXPECT_EQ(e.window, window_);
  EXPECT_EQ(e.x, 3);
  EXPECT_EQ(e.y, 4);
  EXPECT_EQ(e.width, 50);
  EXPECT_EQ(e.height, 60);
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(e.send_event, False);
  EXPECT_EQ(e.display, display_);
  EXPECT_EQ(events[1].xexpose.width, 400);  // reported as asked, not clipped
  EXPECT_EQ(events[1].xexpose.height, 0);   // negative becomes 0

  // Without ExposureMask the paint still counts as handled and returns 0, but it leaves no event.
  XSelectInput(display_, window_, StructureNotifyMask);
  EXPECT_EQ(send(sized(MessageType::Paint, 0, 0, 200, 100)), 0);
  EXPECT_EQ(XPending(display_), 0);
}

TEST_F(EventsTest, SizeResizesTheBufferAndQueuesConfigureOnlyWhenSelected) {
  uint32_t corner = record().bits[0];
  // Grows the width from 200 to 300 and halves the height in one message. Pixel 0 must survive the
  // reallocation, and bits[299], the last pixel of the first row at the new width, lies in the
  // added 100 columns and so must hold the background.
  EXPECT_EQ(send(sized(MessageType::Size, 0, 0, 300, 50)), 0);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  const XConfigureEvent& c = events[0].xconfigure;
  EXPECT_EQ(c.type, ConfigureNotify);
  EXPECT_EQ(c.event, window_);
  EXPECT_EQ(c.window, window_);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.width, 300);
  EXPECT_EQ(c.height, 50);
  EXPECT_EQ(c.border_width, 0);
  EXPECT_EQ(c.above, 0u);
  EXPECT_EQ(record().width, 300);
  EXPECT_EQ(record().height, 50);
  EXPECT_EQ(record().bits[0], corner);
  EXPECT_EQ(record().bits[299], 0x336699u);  // new area in the background pixel

  // The mask decides only about the event: the record and its buffer must follow the new size even
  // when nobody asked for ConfigureNotify.
  XSelectInput(display_, window_, ExposureMask);
  send(sized(MessageType::Size, 0, 0, 120, 70));
  EXPECT_EQ(XPending(display_), 0);
  EXPECT_EQ(record().width, 120);
  EXPECT_EQ(record().height, 70);
}

TEST_F(EventsTest, MinimiseAndRestoreQueueNothing) {
  // The first four entries each have a side of zero or less, as a minimised window reports, and
  // must not touch the buffer. The last equals the current size, as a restore reports, and so is
  // no change.
  const int sizes[][2] = {{0, 0}, {0, 100}, {200, 0}, {-5, 100}, {200, 100}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size[0]);
    EXPECT_EQ(send(sized(MessageType::Size, 0, 0, size[0], size[1])), 0);
    EXPECT_EQ(XPending(display_), 0);
    EXPECT_EQ(record().width, 200);
    EXPECT_EQ(record().height, 100);
  }
}

TEST_F(EventsTest, CloseQueuesTheRegisteredProtocolAndKeepsTheWindow) {
  Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  // No protocol has been registered yet, so this close request falls back to WM_DELETE_WINDOW. The
  // second one, sent after XSetWMProtocols(), must carry the registered atom in data.l[0] instead.
  EXPECT_EQ(send(message(MessageType::Close)), 0);
  Atom mine = XInternAtom(display_, "EVENTS_TEST_CLOSE", False);
  XSetWMProtocols(display_, window_, &mine, 1);
  uint32_t before = native::tick_count();
  EXPECT_EQ(send(message(MessageType::Close)), 0);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  for (const XEvent& e : events) {
    EXPECT_EQ(e.type, ClientMessage);
    EXPECT_EQ(e.xclient.window, window_);
    EXPECT_EQ(e.xclient.message_type, protocols);
    EXPECT_EQ(e.xclient.format, 32);
  }
  EXPECT_EQ(events[0].xclient.data.l[0], delete_window);
  EXPECT_EQ(events[1].xclient.data.l[0], mine);
  EXPECT_LT(events[1].xclient.data.l[1] - before, 5000u);
  EXPECT_EQ(events[1].xclient.data.l[2], 0u);
  // A close message is only a request to the program: the native window and its record must both
  // still be there after two of them.
  EXPECT_NE(hwnd(), nullptr);
  XWindowAttributes attributes;
  EXPECT_EQ(XGetWindowAttributes(display_, window_, &attributes), 1);
}

TEST_F(EventsTest, PointerMessagesCarryPositionStateAndRoot) {
  uint32_t before = native::tick_count();
  send(button(MessageType::MouseMove, 0, Button1Mask | ShiftMask, -40, 130));
  // The state is passed on just as the message holds it, so the press already shows its own button
  // in the mask, and the release, sent with state 0, no longer does.
  send(button(MessageType::ButtonDown, 2, Button2Mask, 11, 12));
  send(button(MessageType::ButtonUp, 2, 0, 11, 12));
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 3u);
  const XMotionEvent& m = events[0].xmotion;
  EXPECT_EQ(m.type, MotionNotify);
  EXPECT_EQ(m.window, window_);
  EXPECT_EQ(m.root, 1u);
  EXPECT_EQ(m.subwindow, 0u);
  EXPECT_EQ(m.x, -40);
  EXPECT_EQ(m.y, 130);
  EXPECT_EQ(m.x_root, 960);
  EXPECT_EQ(m.y_root, 2130);
  EXPECT_EQ(m.state, unsigned{Button1Mask | ShiftMask});
  EXPECT_EQ(m.is_hint, 0);
  EXPECT_EQ(m.same_screen, True);
  // Time is unsigned, so a stamp older than the reading taken before the send would wrap to a huge
  // difference and fail here as well as one that is too late.
  EXPECT_LT(m.time - before, 5000u);
  const XButtonEvent& press = events[1].xbutton;
  EXPECT_EQ(press.type, ButtonPress);
  EXPECT_EQ(press.button, 2u);
  EXPECT_EQ(press.state, unsigned{Button2Mask});
  EXPECT_EQ(press.x, 11);
  EXPECT_EQ(press.y, 12);
  EXPECT_EQ(press.x_root, 1011);
  EXPECT_EQ(press.root, 1u);
  EXPECT_EQ(press.same_screen, True);
  EXPECT_EQ(events[2].type, ButtonRelease);
  EXPECT_EQ(events[2].xbutton.button, 2u);
  EXPECT_EQ(events[2].xbutton.state, 0u);
}

TEST_F(EventsTest, CaptureStaysUntilNoButtonIsDown) {
  EXPECT_EQ(x11w::g_capture, nullptr);
  send(button(MessageType::ButtonDown, 1, Button1Mask));
  EXPECT_EQ(x11w::g_capture, hwnd());
  send(button(MessageType::ButtonDown, 3, Button1Mask | Button3Mask));
  // Button 1 goes up while the state still names button 3, so the capture has to stay. What counts
  // is the remaining button state, not which button began the capture; only the release with state
  // 0 ends it.
  send(button(MessageType::ButtonUp, 1, Button3Mask));
  EXPECT_EQ(x11w::g_capture, hwnd());
  send(button(MessageType::ButtonUp, 3, 0));
  EXPECT_EQ(x11w::g_capture, nullptr);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 4u);
  const int types[] = {ButtonPress, ButtonPress, ButtonRelease, ButtonRelease};
  const unsigned buttons[] = {1, 3, 1, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].type, types[i]);
    EXPECT_EQ(events[i].xbutton.button, buttons[i]);
  }
}

TEST_F(EventsTest, DragOutsideTheWindowReportsOutsideCoordinates) {
  send(button(MessageType::ButtonDown, 1, Button1Mask, 20, 20));
  // Both coordinates lie outside the 200 by 100 window, one below zero and one past the bottom
  // edge, and must arrive neither clipped nor wrapped.
  send(button(MessageType::MouseMove, 0, Button1Mask, -15, 250));
  send(button(MessageType::ButtonUp, 1, 0, -30, 300));
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, MotionNotify);
  EXPECT_EQ(events[1].xmotion.x, -15);
  EXPECT_EQ(events[1].xmotion.y, 250);
  EXPECT_EQ(events[2].xbutton.x, -30);
  EXPECT_EQ(x11w::g_capture, nullptr);
}

TEST_F(EventsTest, OtherButtonsQueueNothing) {
  // Only buttons 1 to 3 are taken from button messages. Numbers 4 and 5 are the ones wheel turns
  // produce, and a button message carrying them is declined like any unknown number, without an
  // event or a capture.
  for (int b : {0, 4, 5, 8, -1}) {
    EXPECT_NE(send(button(MessageType::ButtonDown, b, 0)), 0);
    EXPECT_NE(send(button(MessageType::ButtonUp, b, 0)), 0);
  }
  EXPECT_EQ(XPending(display_), 0);
  EXPECT_EQ(x11w::g_capture, nullptr);
}

TEST_F(EventsTest, WheelTurnsBecomeButtonPairs) {
  // The number of pairs is the size of the delta divided by 120, rounded down but at least 1: 239
  // gives 1, 240 gives 2, and 32767 gives 273. A positive delta gives button 4; a negative one or
  // zero gives button 5.
  struct {
    int delta;
    int pairs;
    unsigned button;
  } cases[] = {{120, 1, 4}, {-360, 3, 5}, {30, 1, 4}, {0, 1, 5}, {239, 1, 4}, {240, 2, 4},
               {-1, 1, 5},  {-119, 1, 5}, {600, 5, 4}, {32767, 273, 4}, {-32768, 273, 5},
               // wider than a 16-bit delta can say: held to it
               {1 << 30, 273, 4}, {INT32_MIN, 273, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    EXPECT_EQ(send(wheel(c.delta)), 0);
    std::vector<XEvent> events = drain();
    // A pair is a press followed by its release, so a delta of 600 makes 5 pairs and 10 events.
    ASSERT_EQ(events.size(), 2u * c.pairs);
    for (size_t i = 0; i < events.size(); ++i) {
      const XButtonEvent& b = events[i].xbutton;
      EXPECT_EQ(b.type, i % 2 == 0 ? ButtonPress : ButtonRelease);
      EXPECT_EQ(b.button, c.button);
      EXPECT_EQ(b.window, window_);
      EXPECT_EQ(b.root, 1u);
      EXPECT_EQ(b.x, 30);
      EXPECT_EQ(b.y, 40);
      // Wheel events report the root position as 0, although the message carried 900 and 901.
      EXPECT_EQ(b.x_root, 0);
      EXPECT_EQ(b.y_root, 0);
      EXPECT_EQ(b.same_screen, True);
    }
  }
  EXPECT_EQ(x11w::g_capture, nullptr);  // wheel presses take no capture
}

TEST_F(EventsTest, MessagesForWindowsWithoutARecordUseTheFallback) {
  Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  // Neither id has a record. Paint and Size are then swallowed without an event, while close,
  // pointer, button and wheel messages still make events that carry the id from user_data as their
  // window.
  for (uint32_t id : {0u, 777u}) {
    SCOPED_TRACE(id);
    native::NativeWindow stranger;
    stranger.user_data = id;
    EXPECT_EQ(send(sized(MessageType::Paint, 0, 0, 10, 10), &stranger), 0);
    EXPECT_EQ(send(sized(MessageType::Size, 0, 0, 10, 10), &stranger), 0);
    EXPECT_EQ(XPending(display_), 0);
    send(message(MessageType::Close), &stranger);
    send(button(MessageType::MouseMove, 0, 0, 1, 2), &stranger);
    send(button(MessageType::ButtonDown, 1, Button1Mask), &stranger);
    EXPECT_EQ(x11w::g_capture, &stranger);
    // This release also clears the capture, which points at the local stranger and would otherwise
    // outlive it.
    send(button(MessageType::ButtonUp, 1, 0), &stranger);
    send(wheel(-120), &stranger);
    std::vector<XEvent> events = drain();
    // One close, one motion, a press and a release, and the press and release of a single wheel
    // step make six.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, ClientMessage);
    EXPECT_EQ(events[0].xclient.data.l[0], delete_window);
    const int types[] = {ClientMessage, MotionNotify, ButtonPress, ButtonRelease, ButtonPress,
                         ButtonRelease};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(events[i].type, types[i]);
      EXPECT_EQ(events[i].xany.window, id);
    }
  }
  EXPECT_EQ(record().width, 200);  // the sizes above reached no record
}

TEST_F(EventsTest, QuitIsNotAWindowMessage) {
  // The window procedure declines a quit. It is the pump that turns one into a close request, as
  // the tests with post_quit() show.
  EXPECT_NE(send(message(MessageType::Quit)), 0);
  EXPECT_EQ(XPending(display_), 0);
}

TEST_F(EventsTest, SerialsCountEveryQueuedEvent) {
  send(message(MessageType::MouseMove));
  send(wheel(120));
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].xany.serial, events[0].xany.serial + 1);
  EXPECT_EQ(events[2].xany.serial, events[0].xany.serial + 2);
  // g_serial holds the last serial given out, not the next one.
  EXPECT_EQ(x11w::g_serial, events[2].xany.serial);
}

TEST_F(EventsTest, SerialsSurviveCloseAndEventsWithoutADisplayAreDropped) {
  send(message(MessageType::MouseMove));
  std::vector<XEvent> before = drain();
  ASSERT_EQ(before.size(), 1u);
  XCloseDisplay(display_);
  display_ = nullptr;
  EXPECT_EQ(XPending(nullptr), 0);
  {
    x11w::Lock lock(x11w::g_mu);
    XEvent lost{};
    lost.type = MotionNotify;
    // With no display open the event has no queue to go to and is dropped, yet it still uses up a
    // serial, which the next check relies on.
    x11w::enqueue(lost);
  }
  EXPECT_EQ(x11w::g_serial, before[0].xany.serial + 1);
  EXPECT_EQ(XPending(nullptr), 0);
  EXPECT_FALSE(XCheckTypedEvent(nullptr, MotionNotify, nullptr));

  display_ = XOpenDisplay(nullptr);
  ASSERT_NE(display_, nullptr);
  window_ = XCreateSimpleWindow(display_, 1, 0, 0, 50, 50, 0, 0, 0);
  XSync(display_, True);
  // Reopening and creating the window may use up serials of their own, so the exact check below
  // starts from this fresh reading, and the comparison after it only sets a lower limit.
  uint32_t serial = x11w::g_serial;
  EXPECT_GE(serial, before[0].xany.serial + 1);
  send(message(MessageType::MouseMove));
  std::vector<XEvent> after = drain();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].xany.serial, serial + 1);
}

TEST_F(EventsTest, CheckTypedEventTakesTheFirstMatchAndKeepsTheOrder) {
  send(message(MessageType::MouseMove));
  send(sized(MessageType::Paint, 0, 0, 5, 5));
  native::Message key = message(MessageType::KeyDown);
  key.vk = 65;
  send(key);
  XEvent e;
  // A search without a match returns False and leaves the queue as it was; the motion, the expose
  // and the key press are all still there for the next call.
  EXPECT_FALSE(XCheckTypedEvent(display_, ConfigureNotify, &e));
  // Takes the event out of the middle of the queue, past the older motion. The second search for
  // Expose then fails, which shows that the first one really removed it.
  EXPECT_TRUE(XCheckTypedEvent(display_, Expose, &e));
  EXPECT_EQ(e.type, Expose);
  EXPECT_FALSE(XCheckTypedEvent(display_, Expose, &e));
  EXPECT_FALSE(XCheckTypedEvent(display_, Expose, nullptr));
  std::vector<XEvent> rest = drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].type, MotionNotify);
  EXPECT_EQ(rest[1].type, KeyPress);
  EXPECT_LT(rest[0].xany.serial, e.xany.serial);
  EXPECT_GT(rest[1].xany.serial, e.xany.serial);
}

TEST_F(EventsTest, CheckMaskEventMapsTypesToBitsAndNeverTakesClientMessages) {
  send(message(MessageType::Close));
  // The size has to differ from the current 200 by 100, or no ConfigureNotify would be queued for
  // the mask search below.
  send(sized(MessageType::Size, 0, 0, 210, 110));
  send(sized(MessageType::Paint, 0, 0, 5, 5));
  send(button(MessageType::ButtonDown, 1, Button1Mask));
  send(button(MessageType::ButtonUp, 1, 0));
  send(message(MessageType::MouseMove));
  native::Message key = message(MessageType::KeyDown);
  key.vk = 65;
  send(key);
  key.type = MessageType::KeyUp;
  send(key);
  const struct {
    long mask;
    int type;
  } cases[] = {{KeyReleaseMask, KeyRelease},        {PointerMotionMask, MotionNotify},
               {ButtonReleaseMask, ButtonRelease},  {ButtonPressMask, ButtonPress},
               {ExposureMask, Expose},              {StructureNotifyMask, ConfigureNotify},
               {KeyPressMask, KeyPress}};
  XEvent e;
  // None of these bits matches a queued event. In particular the queued motion answers to
  // PointerMotionMask and not to ButtonMotionMask.
  EXPECT_FALSE(XCheckMaskEvent(display_, ButtonMotionMask | EnterWindowMask | FocusChangeMask, &e));
  // The masks are asked in a different order from the queue, so each search has to skip over older
  // events of other types.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(XCheckMaskEvent(display_, c.mask, &e));
    EXPECT_EQ(e.type, c.type);
  }
  // ClientMessage has no mask bit, so even a mask with every bit set passes it over. It stays as
  // the one event left and can be fetched by type.
  EXPECT_FALSE(XCheckMaskEvent(display_, ~0L, &e));
  EXPECT_EQ(XPending(display_), 1);
  EXPECT_TRUE(XCheckTypedEvent(display_, ClientMessage, &e));
}

TEST_F(EventsTest, PeekLeavesTheEventForNextEvent) {
  send(message(MessageType::MouseMove, 1, 1));
  send(message(MessageType::MouseMove, 2, 2));
  XEvent first, second, taken;
  EXPECT_EQ(XPeekEvent(display_, &first), 0);
  EXPECT_EQ(XPeekEvent(display_, &second), 0);
  EXPECT_EQ(XNextEvent(display_, &taken), 0);
  // The same serial in both peeks and in the take shows one event seen three times, not three
  // events.
  EXPECT_EQ(first.xany.serial, second.xany.serial);
  EXPECT_EQ(first.xany.serial, taken.xany.serial);
  EXPECT_EQ(taken.xmotion.x, 1);
  EXPECT_EQ(XPending(display_), 1);
}

TEST_F(EventsTest, SyncDiscardEmptiesTheQueue) {
  send(message(MessageType::MouseMove));
  // With False the queue is kept, so the second motion joins the first and the discarding sync has
  // two events to drop.
  EXPECT_EQ(XSync(display_, False), 0);
  EXPECT_EQ(XPending(display_), 1);
  send(message(MessageType::MouseMove));
  EXPECT_EQ(XSync(display_, True), 0);
  EXPECT_EQ(XPending(display_), 0);
}

// ---- Through the backend and the pump ---------------------------------------

TEST_F(EventsTest, PumpTranslatesEveryPostedMessageInOrder) {
  native::HeadlessBackend& b = backend();
  {
    // Posting only stores the messages in the backend. They are translated once drain() calls
    // XPending(), so the nine posts go through the pump in order and make ten events, as the wheel
    // step yields two.
    x11w::Lock lock(x11w::g_mu);
    b.post_move(hwnd(), 4, 5, 0);
    b.post_button(hwnd(), true, 1, 4, 5, Button1Mask);
    b.post_button(hwnd(), false, 1, 4, 5, 0);
    b.post_wheel(hwnd(), -120, 6, 7, 0);
    b.post_key(hwnd(), true, 65, 30, "a", 0);
    b.post_key(hwnd(), false, 65, 30, "", 0);
    b.post_resize(hwnd(), 150, 90);
    b.post_close(hwnd());
    b.post_quit();
  }
  std::vector<XEvent> events = drain();
  const int types[] = {MotionNotify, ButtonPress, ButtonRelease, ButtonPress, ButtonRelease,
                       KeyPress, KeyRelease, ConfigureNotify, ClientMessage, ClientMessage};
  ASSERT_EQ(events.size(), std::size(types));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, types[i]);
    if (i > 0) {
      EXPECT_EQ(events[i].xany.serial, events[i - 1].xany.serial + 1);
    }
  }
  EXPECT_EQ(events[0].xmotion.x_root, 14);  // the window sits at (10, 20)
  EXPECT_EQ(events[0].xmotion.y_root, 25);
  EXPECT_EQ(events[3].xbutton.button, 5u);
  EXPECT_EQ(events[7].xconfigure.width, 150);
  EXPECT_EQ(record().width, 150);
  EXPECT_EQ(events[8].xclient.window, window_);
  // The quit request closes like the close button, for no particular window.
  EXPECT_EQ(events[9].xclient.window, 0u);
  EXPECT_EQ(events[9].xclient.message_type, XInternAtom(display_, "WM_PROTOCOLS", False));
  EXPECT_EQ(events[9].xclient.format, 32);
  EXPECT_EQ(events[9].xclient.data.l[0], XInternAtom(display_, "WM_DELETE_WINDOW", False));
  EXPECT_EQ(events[9].xclient.display, display_);
}

// The quit is the end of the connection: every later wait returns the close
// request for window 0 again at once, with a new serial, instead of blocking.
TEST_F(EventsTest, AfterTheQuitEveryWaitReturnsTheCloseRequestAgain) {
  {
    x11w::Lock lock(x11w::g_mu);
    backend().post_quit();
  }
  XEvent first;
  XNextEvent(display_, &first);
  ASSERT_EQ(first.type, ClientMessage);
  // Asking for the count does not create another close request; only a call that has to wait does.
  EXPECT_EQ(XPending(display_), 0);
  XEvent peeked{}, taken{}, later{};
  {
    Watchdog watchdog("a wait after the quit", std::chrono::seconds(10));
    // The queue is empty, so this peek makes a new request and leaves it queued. The next call
    // takes that same one, and the call after it finds the queue empty again and makes another.
    XPeekEvent(display_, &peeked);
    XNextEvent(display_, &taken);
    XNextEvent(display_, &later);
  }
  for (const XEvent* e : {&peeked, &taken, &later}) {
    EXPECT_EQ(e->type, ClientMessage);
    EXPECT_EQ(e->xclient.window, 0u);
    EXPECT_EQ(e->xclient.data.l[0], first.xclient.data.l[0]);
  }
  EXPECT_GT(peeked.xany.serial, first.xany.serial);
  EXPECT_EQ(taken.xany.serial, peeked.xany.serial) << "the peeked request is taken next";
  EXPECT_GT(later.xany.serial, taken.xany.serial);
  EXPECT_EQ(XPending(display_), 0);
}

// Runs `action` under the lock once the display's one waiter is blocked on the
// backend with nothing left unpumped: a condition, not a pause, so it holds
// however late this thread gets to run.
void when_waiting(native::HeadlessBackend& backend, const std::function<void()>& action) {
  // There is no time limit, so this returns only once some thread waits on the display, which must
  // stay open meanwhile. The sleep is outside the locked block so that the waiter can get the lock
  // and pump.
  for (;;) {
    {
      x11w::Lock lock(x11w::g_mu);
      // Both conditions and the action share one hold of the lock, so the waiter cannot slip out
      // of its wait between the check and the action.
      if (x11w::g_display->waiters > 0 && backend.pending() == 0) return action();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(EventsTest, WaitEventReportsAQueuedEventWithoutTakingIt) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  // A timeout of 0 only looks and returns at once.
  EXPECT_EQ(TMXWaitEvent(display_, 0), False);
  // Nothing comes: the whole timeout passes, asleep.
  auto start = Clock::now();
  const auto cpu = thread_cpu_time();
  EXPECT_EQ(TMXWaitEvent(display_, 150), False);
  EXPECT_GE(Clock::now() - start, milliseconds(150));
  // Elapsed time alone would not tell sleeping from polling, so the thread's own processor time is
  // bounded too.
  EXPECT_LT(thread_cpu_time() - cpu, milliseconds(20)) << "no busy wait";

  // A message that makes no event (a paint without ExposureMask) wakes the
  // wait but does not end it; a motion another thread posts then does, and
  // its event stays queued.
  XSelectInput(display_, window_, 0);
  std::thread poster([this] {
    when_waiting(backend(),
                 [this] { backend().post(hwnd(), sized(MessageType::Paint, 0, 0, 5, 5)); });
    // Having nothing pending means the paint has already been pumped, so the motion cannot arrive
    // together with it and hide a wait that the paint ended too early.
    when_waiting(backend(), [this] { backend().post_move(hwnd(), 3, 4, 0); });
  });
  EXPECT_EQ(TMXWaitEvent(display_, 20000), True);
  poster.join();
  // The same answer with no time to wait shows that the call before left the event in the queue.
  EXPECT_EQ(TMXWaitEvent(display_, 0), True);
  EXPECT_EQ(XPending(display_), 1) << "the paint queued nothing";
  XEvent motion;
  XNextEvent(display_, &motion);
  EXPECT_EQ(motion.type, MotionNotify);

  // An event another thread queues itself (its pump, or XClearArea's Expose)
  // ends the wait too: the waiter's own window system has nothing to say.
  XSync(display_, True);
  std::thread clearer([this] {
    // The last argument asks XClearArea() for an Expose. The selection is still 0 from above, so
    // this wake-up relies on that event being queued without ExposureMask.
    when_waiting(backend(), [this] { XClearArea(display_, window_, 0, 0, 1, 1, True); });
  });
  start = Clock::now();
  EXPECT_EQ(TMXWaitEvent(display_, 20000), True);
  // The return value alone is not enough, because a wait that slept through its 20 seconds would
  // also find the Expose at the end. Returning within half that time means the other thread woke
  // it.
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  clearer.join();

  // After the quit it returns at once with the close request queued.
  XSync(display_, True);
  {
    x11w::Lock lock(x11w::g_mu);
    backend().post_quit();
  }
  XEvent e;
  XNextEvent(display_, &e);
  // A negative timeout sets no limit, so this would block for good if the quit were not remembered
  // after its first request was taken.
  EXPECT_EQ(TMXWaitEvent(display_, -1), True);
  ASSERT_EQ(XPending(display_), 1);
  XNextEvent(display_, &e);
  EXPECT_EQ(e.type, ClientMessage);
  EXPECT_EQ(e.xclient.window, 0u);
}

TEST_F(EventsTest, PaintPresentsTheAskedAreaEvenWithoutExposureMask) {
  XSelectInput(display_, window_, 0);
  {
    x11w::Lock lock(x11w::g_mu);
    // Row 5, column 7 of a buffer 200 pixels wide, which is index 1007. The write goes past the
    // drawing functions, and clearing the damage leaves no record of it, so the pixel can reach
    // the screen only through the paint that mapping causes.
    record().bits[5 * 200 + 7] = 0xabcdef;
    record().damage = {};
  }
  EXPECT_EQ(XMapWindow(display_, window_), 1);
  XSync(display_, False);
  int presents = backend().present_count(hwnd());
  EXPECT_EQ(backend().screen_pixel(hwnd(), 7, 5), 0xabcdefu);
  // Asks for 150 to 250 across and 80 to 180 down. The presented box is given by its edges, so
  // clipping to the 200 by 100 buffer leaves {150, 80, 200, 100}.
  native::Message paint = sized(MessageType::Paint, 150, 80, 100, 100);
  {
    x11w::Lock lock(x11w::g_mu);
    backend().post(hwnd(), paint);
  }
  // This call also pumps the posted paint. It finds no event to count, but the presentation
  // checked next has happened by then.
  EXPECT_EQ(XPending(display_), 0);
  EXPECT_EQ(backend().present_count(hwnd()), presents + 1);
  native::Box shown = backend().last_presented(hwnd());
  EXPECT_EQ(shown, (native::Box{150, 80, 200, 100}));  // clipped to the buffer
  // A paint wholly outside the buffer shows nothing.
  send(sized(MessageType::Paint, 300, 300, 10, 10));
  EXPECT_EQ(backend().present_count(hwnd()), presents + 1);
}

TEST_F(EventsTest, MappingQueuesExposeForTheWholeClientArea) {
  EXPECT_EQ(XMapWindow(display_, window_), 1);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Expose);
  EXPECT_EQ(events[0].xexpose.x, 0);
  EXPECT_EQ(events[0].xexpose.y, 0);
  EXPECT_EQ(events[0].xexpose.width, 200);
  EXPECT_EQ(events[0].xexpose.height, 100);
}

TEST_F(EventsTest, ResizeWindowQueuesConfigureOnceAndMinimiseRestoreNothing) {
  EXPECT_EQ(XResizeWindow(display_, window_, 260, 140), 1);
  {
    x11w::Lock lock(x11w::g_mu);
    backend().post_resize(hwnd(), 260, 140);  // the window system's own report of it
    // A minimise must leave the record at 260 by 140, because the restore that follows is
    // recognised as no change by comparing it with the recorded size.
    backend().post_resize(hwnd(), 0, 0);
    backend().post_resize(hwnd(), 260, 140);
  }
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ConfigureNotify);
  EXPECT_EQ(events[0].xconfigure.width, 260);
  EXPECT_EQ(events[0].xconfigure.height, 140);
  EXPECT_EQ(record().width, 260);
}

TEST_F(EventsTest, SyncDiscardAlsoDropsWhatThePumpJustProduced) {
  {
    x11w::Lock lock(x11w::g_mu);
    backend().post_move(hwnd(), 1, 1, 0);
    backend().post_close(hwnd());
  }
  // The sync has to pump before it discards. In the other order the two messages would still be in
  // the backend and turn up as events at the next call.
  EXPECT_EQ(XSync(display_, True), 0);
  EXPECT_EQ(backend().pending(), 0u);
  EXPECT_EQ(XPending(display_), 0);
}

TEST_F(EventsTest, AFloodOfInputIsNeitherLostNorReordered) {
  constexpr int kCount = 100000;
  {
    x11w::Lock lock(x11w::g_mu);
    for (int i = 0; i < kCount; ++i) {
      // Every third message is a key, a press for even i and a release for odd i. For i = 65 that
      // is a release of key 48 + 5 = 53.
      if (i % 3 == 2)
        backend().post_key(hwnd(), i % 2 == 0, 48 + i % 10, 11, "0", 0);
      else
        backend().post_move(hwnd(), i % 30000, i / 30000, 0);
    }
  }
  // One call pumps the whole backlog and returns the full count, so there must be no limit on the
  // messages handled per call or on the queue's length.
  EXPECT_EQ(XPending(display_), kCount);
  uint32_t first = 0;
  for (int i = 0; i < kCount; ++i) {
    XEvent e;
    XNextEvent(display_, &e);
    if (i == 0) first = e.xany.serial;
    // Fatal checks stop at the first wrong event; otherwise one lost event would report a failure
    // for each one after it. The position also identifies the message: i = 64999 is a motion at
    // (4999, 2).
    ASSERT_EQ(e.xany.serial, first + uint32_t(i));
    if (i % 3 == 2) {
      ASSERT_EQ(e.type, i % 2 == 0 ? KeyPress : KeyRelease);
      ASSERT_EQ(e.xkey.keycode, unsigned(48 + i % 10));
    } else {
      ASSERT_EQ(e.type, MotionNotify);
      ASSERT_EQ(e.xmotion.x, i % 30000);
      ASSERT_EQ(e.xmotion.y, i / 30000);
    }
  }
  EXPECT_EQ(XPending(display_), 0);
}

TEST(EventsWithoutDisplay, NextEventReturnsACloseRequestInsteadOfHanging) {
  // This test does not use the fixture and needs a process with no display open, so tests that ran
  // before it must have closed theirs.
  ASSERT_EQ(x11w::g_display, nullptr);
  // Without a display nothing could ever end an unlimited wait, so it returns False at once.
  EXPECT_EQ(TMXWaitEvent(nullptr, -1), False);
  XEvent e;
  uint32_t serial = x11w::g_serial;
  EXPECT_EQ(XNextEvent(nullptr, &e), 0);
  EXPECT_EQ(e.type, ClientMessage);
  EXPECT_EQ(e.xclient.window, 0u);
  EXPECT_EQ(e.xclient.data.l[0], XInternAtom(nullptr, "WM_DELETE_WINDOW", False));
  // The request made up here takes a serial like a queued event, but it goes straight to the
  // caller and leaves nothing pending.
  EXPECT_EQ(e.xany.serial, serial + 1);
  EXPECT_EQ(XPending(nullptr), 0);
  EXPECT_EQ(XSync(nullptr, True), 0);
}

}  // namespace
