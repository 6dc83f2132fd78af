// events.cpp: the event queue. wnd_proc turns the backend's native messages into
// XEvent records, pump_messages drains the backend through it, and the public
// queue functions (XPending, XNextEvent, ...) pump first, then read the queue.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display_internal.h"

namespace x11w {

native::NativeWindow* g_capture = nullptr;

namespace {

constexpr unsigned kButtonsDown = Button1Mask | Button2Mask | Button3Mask;
// A wheel message can say no more than a signed 16-bit delta; larger values
// from a backend are held to that range so one message cannot flood the queue.
constexpr int kMaxWheelDelta = 32767;

XEvent zeroed_event() {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  return event;
}

XEvent close_request(Window id, Atom protocol) {
  XEvent event = zeroed_event();
  XClientMessageEvent& client = event.xclient;
  client.type = ClientMessage;
  client.window = id;
  client.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
  client.format = 32;
  client.data.l[0] = protocol != 0 ? protocol : XInternAtom(g_display, "WM_DELETE_WINDOW", False);
  client.data.l[1] = native::tick_count();
  return event;
}

// `detail` is the button (is_hint stays 0 for motion).
void queue_pointer(int type, Window id, const native::Message& message, unsigned detail) {
  XEvent event = input_event(type, id, message);
  XButtonEvent& pointer = event.xbutton;
  pointer.x_root = message.x_root;
  pointer.y_root = message.y_root;
  if (type != MotionNotify) pointer.button = detail;
  enqueue(event);
}

// Every wheel message yields at least one press/release pair; only turns of
// two notches or more count their notches.
void queue_wheel(Window id, const native::Message& message) {
  int delta = std::clamp(message.wheel_delta, -kMaxWheelDelta - 1, kMaxWheelDelta);
  int magnitude = std::abs(delta);
  int notches = magnitude > 239 ? magnitude / 120 : 1;
  unsigned button = delta > 0 ? Button4 : Button5;
  native::Message at = message;
  at.x_root = at.y_root = 0;
  for (int i = 0; i < notches; ++i) {
    queue_pointer(ButtonPress, id, at, button);
    queue_pointer(ButtonRelease, id, at, button);
  }
}

void handle_paint(DrawableImpl* record, native::NativeWindow* hwnd, Window id,
                  const native::Message& message) {
  if (record == nullptr) return;
  native::Box asked{message.x, message.y,
                    native::clamp_int(int64_t{message.x} + std::max(message.width, 0)),
                    native::clamp_int(int64_t{message.y} + std::max(message.height, 0))};
  if (hwnd == record->hwnd) present_area(*record, asked);
  if ((record->event_mask & ExposureMask) == 0) return;
  XEvent event = zeroed_event();
  XExposeEvent& expose = event.xexpose;
  expose.type = Expose;
  expose.window = id;
  expose.x = message.x;
  expose.y = message.y;
  expose.width = std::max(message.width, 0);
  expose.height = std::max(message.height, 0);
  enqueue(event);
}

// Minimising reports 0 x 0 and restoring the old size changes nothing, so
// neither touches the buffer or queues anything.
void handle_size(DrawableImpl* record, Window id, const native::Message& message) {
  if (record == nullptr || message.width <= 0 || message.height <= 0) return;
  if (message.width == record->width && message.height == record->height) return;
  resize_dib(*record, message.width, message.height);
  if ((record->event_mask & StructureNotifyMask) == 0) return;
  XEvent event = zeroed_event();
  XConfigureEvent& configure = event.xconfigure;
  configure.type = ConfigureNotify;
  configure.event = id;
  configure.window = id;
  configure.width = message.width;
  configure.height = message.height;
  enqueue(event);
}

bool mouse_button(int button) { return button >= 1 && button <= 3; }

// Pumps, then says whether an event is queued. After the connection is lost
// a wait never comes back empty-handed: it finds a fresh close request for
// window 0 whenever the program has taken the previous one. Lock held.
bool event_ready() {
  pump_messages();
  if (g_display->events.empty() && g_display->lost) enqueue(close_request(0, 0));
  return !g_display->events.empty();
}

// Blocks on the backend, without the lock, until an event is queued (true) or
// `timeout_ms` has passed (negative: no limit) or there is no display (false).
bool wait_until_ready(std::unique_lock<std::recursive_mutex>& lock, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (g_display == nullptr) return false;
    if (event_ready()) return true;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait_ms = int(left.count());
    }
    _XDisplay* display = g_display;
    ++display->waiters;
    lock.unlock();
    display->backend->wait_message(wait_ms);
    lock.lock();
    if (g_display == display) --display->waiters;
  }
}

// The oldest event, taken off the queue or (remove false) left at its front.
// With no display there is nothing to wait for, so the caller gets a close
// request instead of blocking forever.
void wait_for_event(XEvent* event_return, bool remove) {
  std::unique_lock<std::recursive_mutex> lock(g_mu);
  if (!wait_until_ready(lock, -1)) {
    XEvent event = close_request(0, 0);
    ++g_serial;
    event.xany.serial = g_serial;
    *event_return = event;
    return;
  }
  std::deque<XEvent>& queue = g_display->events;
  *event_return = queue.front();
  if (remove) queue.pop_front();
}

// Removes and returns the first queued event that `matches` accepts.
template <typename Match>
Bool take_first(XEvent* event_return, Match matches) {
  Lock lock(g_mu);
  if (g_display == nullptr || event_return == nullptr) return False;
  pump_messages();
  std::deque<XEvent>& queue = g_display->events;
  auto it = std::find_if(queue.begin(), queue.end(), matches);
  if (it == queue.end()) return False;
  *event_return = *it;
  queue.erase(it);
  return True;
}

long mask_of_type(int type) {
  switch (type) {
    case KeyPress: return KeyPressMask;
    case KeyRelease: return KeyReleaseMask;
    case ButtonPress: return ButtonPressMask;
    case ButtonRelease: return ButtonReleaseMask;
    case MotionNotify: return PointerMotionMask;
    case Expose: return ExposureMask;
    case ConfigureNotify: return StructureNotifyMask;
    default: return 0;
  }
}

}  // namespace

XEvent input_event(int type, Window id, const native::Message& message) {
  XEvent event = zeroed_event();
  XButtonEvent& input = event.xbutton;  // XKeyEvent and XMotionEvent share its layout
  input.type = type;
  input.window = id;
  input.root = 1;
  input.time = native::tick_count();
  input.x = message.x;
  input.y = message.y;
  input.state = message.state;
  input.same_screen = True;
  return event;
}

void enqueue(XEvent event) {
  ++g_serial;
  event.xany.serial = g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (g_display == nullptr) return;
  g_display->events.push_back(event);
  // Queued by another thread (pumping, XClearArea): the waiter must see it.
  if (g_display->waiters > 0) g_display->backend->interrupt_wait();
}

void pump_messages() {
  native::Message message;
  while (g_display != nullptr && g_display->backend && g_display->backend->next_message(message)) {
    if (message.type == native::MessageType::Quit) {
      g_display->lost = true;
      enqueue(close_request(0, 0));
    } else {
      wnd_proc(message.window, message);
    }
    message = native::Message{};
  }
}

long wnd_proc(native::NativeWindow* hwnd, const native::Message& message) {
  using native::MessageType;
  Window id = hwnd != nullptr ? hwnd->user_data : 0;
  DrawableImpl* record = find_drawable(id);
  switch (message.type) {
    case MessageType::Paint:
      handle_paint(record, hwnd, id, message);
      return 0;
    case MessageType::Size:
      handle_size(record, id, message);
      return 0;
    case MessageType::Close:
      enqueue(close_request(id, record != nullptr ? record->protocol : 0));
      return 0;
    case MessageType::KeyDown:
    case MessageType::KeyUp:
      return handle_key(id, message) ? 0 : 1;
    case MessageType::MouseMove:
      queue_pointer(MotionNotify, id, message, 0);
      return 0;
    case MessageType::ButtonDown:
      if (!mouse_button(message.button)) return 1;
      g_capture = hwnd;
      queue_pointer(ButtonPress, id, message, message.button);
      return 0;
    case MessageType::ButtonUp:
      if (!mouse_button(message.button)) return 1;
      if ((message.state & kButtonsDown) == 0) g_capture = nullptr;
      queue_pointer(ButtonRelease, id, message, message.button);
      return 0;
    case MessageType::Wheel:
      queue_wheel(id, message);
      return 0;
    case MessageType::Quit:  // the pump's own business, never a window's
      break;
  }
  return 1;
}

}  // namespace x11w

using namespace x11w;

extern "C" {

int XPending(Display*) {
  Lock lock(g_mu);
  if (g_display == nullptr) return 0;
  pump_messages();
  return native::clamp_int(int64_t(g_display->events.size()));
}

int XNextEvent(Display*, XEvent* event_return) {
  if (event_return != nullptr) wait_for_event(event_return, true);
  return 0;
}

int XPeekEvent(Display*, XEvent* event_return) {
  if (event_return != nullptr) wait_for_event(event_return, false);
  return 0;
}

Bool TMXWaitEvent(Display*, int timeout_ms) {
  std::unique_lock<std::recursive_mutex> lock(g_mu);
  return wait_until_ready(lock, timeout_ms) ? True : False;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event_return) {
  return take_first(event_return, [event_type](const XEvent& e) { return e.type == event_type; });
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event_return) {
  return take_first(event_return,
                    [event_mask](const XEvent& e) { return (mask_of_type(e.type) & event_mask) != 0; });
}

int XSync(Display* display, Bool discard) {
  {
    Lock lock(g_mu);
    if (g_display != nullptr) {
      pump_messages();
      if (discard) g_display->events.clear();
    }
  }
  return XFlush(display);
}

}  // extern "C"
