// gui_events.h: the window's events as the loop and the actions take them:
// the Expose answer, the events that close the window, the wait of a
// sampling pause that answers Expose while it holds every other event back
// and ends when the window is to close, and the loop's next event. It knows
// the window (gui_window.h), never the actions.
#pragma once

#include <chrono>

#include "x11_win32.h"

using GuiClock = std::chrono::steady_clock;

// Repaints for an Expose: from the retained copy when it is valid, else by a
// full redraw of the current state.
void answer_expose(const XExposeEvent& expose);

// The atom of the close button's protocol (WM_DELETE_WINDOW).
Atom close_protocol();
// The close request (the user's, or for window 0 the lost display's) and
// Ctrl+Q, which closes the window as the close button does.
bool closes_window(const XEvent& event);
// A stop signal (SIGINT, SIGTERM, SIGHUP) came: the window is to close.
bool stop_signalled();
// True once the window is to close: such an event waits for the loop, or a
// stop signal came. An action that samples stops at once then.
bool window_closing();

// Waits until `deadline` on the monotonic clock, answering every Expose at
// once; ends early once the window is to close. Input and the close request
// wait for the loop, in their order.
void wait_answering_expose(GuiClock::time_point deadline);

// The loop's next event: a held one first, then the display's. Waits at most
// `timeout_ms` (negative: without limit); false when none came.
bool next_window_event(XEvent& event, int timeout_ms);

// Whole milliseconds (rounded up) from `now` until `deadline`: 0 once it has passed.
int milliseconds_until(GuiClock::time_point deadline, GuiClock::time_point now = GuiClock::now());

// Forgets held events (a new window starts with none).
void forget_held_events();
