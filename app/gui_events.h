// gui_events.h: the window's events as the loop and the actions take them:
// the Expose answer, the wait of a sampling pause that answers Expose while
// it holds every other event back, and the loop's next event. It knows the
// window (gui_window.h), never the actions.
#pragma once

#include <chrono>

#include "x11_win32.h"

using GuiClock = std::chrono::steady_clock;

// Repaints for an Expose: from the retained copy when it is valid, else by a
// full redraw of the current state.
void answer_expose(const XExposeEvent& expose);

// Waits until `deadline` on the monotonic clock, answering every Expose at
// once. Input and the close request wait for the loop, in their order.
void wait_answering_expose(GuiClock::time_point deadline);

// The loop's next event: a held one first, then the display's. Waits at most
// `timeout_ms` (negative: without limit); false when none came.
bool next_window_event(XEvent& event, int timeout_ms);

// Whole milliseconds (rounded up) from `now` until `deadline`: 0 once it has passed.
int milliseconds_until(GuiClock::time_point deadline, GuiClock::time_point now = GuiClock::now());

// Forgets held events (a new window starts with none).
void forget_held_events();
