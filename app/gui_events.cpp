// gui_events.cpp: the events held back while an action samples, the events
// that close the window, and the waits of the pause and of the loop, all
// without busy waiting.
#include "gui_events.h"

#include <climits>
#include <deque>

#include "gtk_widget.h"
#include "gui_window.h"
#include "tm_service.h"
#include "xf_retained.h"

namespace {

// Taken off the display's queue during a pause: the display's wait returns at
// once while anything is queued, so what the loop is to see later waits here.
std::deque<XEvent>& held_events() {
  static std::deque<XEvent> held;
  return held;
}

// Modifiers that make another key of Q: Shift, Alt, Super. Caps Lock and Num
// Lock do not.
constexpr unsigned kOtherModifiers = ShiftMask | Mod1Mask | Mod4Mask;

bool is_quit_key(XKeyEvent key) {
  if ((key.state & ControlMask) == 0 || (key.state & kOtherModifiers) != 0) return false;
  const KeySym keysym = XLookupKeysym(&key, 0);
  return keysym == 'q' || keysym == 'Q';
}

bool holds_close() {
  for (const XEvent& event : held_events())
    if (closes_window(event)) return true;
  return false;
}

}  // namespace

int milliseconds_until(GuiClock::time_point deadline, GuiClock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return left.count() <= 0 ? 0 : left.count() >= INT_MAX ? INT_MAX : int(left.count());
}

void answer_expose(const XExposeEvent& expose) {
  if (!xf::retained_present(g_display, g_window, expose.x, expose.y, expose.width, expose.height))
    draw_all();
}

Atom close_protocol() { return XInternAtom(g_display, "WM_DELETE_WINDOW", False); }

bool closes_window(const XEvent& event) {
  if (event.type == KeyPress) return is_quit_key(event.xkey);
  return event.type == ClientMessage &&
         (event.xclient.window == 0 || event.xclient.data.l[0] == close_protocol());
}

bool stop_signalled() { return g_tm_stop.load() != 0; }

bool window_closing() { return stop_signalled() || holds_close(); }

void wait_answering_expose(GuiClock::time_point deadline) {
  // After a loss every wait returns at once, but the loss is held, which ends this.
  for (int left = milliseconds_until(deadline); left > 0 && !window_closing();
       left = milliseconds_until(deadline)) {
    if (!TMXWaitEvent(g_display, left)) continue;
    XEvent event;
    XNextEvent(g_display, &event);
    if (event.type == Expose)
      answer_expose(event.xexpose);
    else
      held_events().push_back(event);
  }
}

bool next_window_event(XEvent& event, int timeout_ms) {
  std::deque<XEvent>& held = held_events();
  if (!held.empty()) {
    event = held.front();
    held.pop_front();
    return true;
  }
  if (timeout_ms >= 0 && !TMXWaitEvent(g_display, timeout_ms)) return false;
  XNextEvent(g_display, &event);
  return true;
}

void forget_held_events() { held_events().clear(); }
