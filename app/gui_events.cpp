// gui_events.cpp: the events held back while an action samples, and the
// waits of the pause and of the loop, all without busy waiting.
#include "gui_events.h"

#include <climits>
#include <deque>
#include <thread>

#include "gtk_widget.h"
#include "gui_window.h"
#include "xf_retained.h"

namespace {

// Taken off the display's queue during a pause: the display's wait returns at
// once while anything is queued, so what the loop is to see later waits here.
std::deque<XEvent>& held_events() {
  static std::deque<XEvent> held;
  return held;
}

bool holds_loss() {
  for (const XEvent& event : held_events())
    if (event.type == ClientMessage && event.xclient.window == 0) return true;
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

void wait_answering_expose(GuiClock::time_point deadline) {
  for (int left = milliseconds_until(deadline); left > 0; left = milliseconds_until(deadline)) {
    // After a loss every wait returns at once; the loop reports it after the action.
    if (holds_loss()) {
      std::this_thread::sleep_until(deadline);
      return;
    }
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
