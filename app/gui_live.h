// gui_live.h: the window as a live monitor (mivane --live). The view fills
// the window and shows every CPU of this machine at once as a grid (or, where
// not even tiles fit, the newest frames as text) and refreshes every
// interval from the loop, which never blocks; the controls keep meanings of
// their own (see README, "The window").
#pragma once

#include <string>

#include "cpu_sampler.h"
#include "gui_events.h"

struct GuiActions;

// What live mode starts with.
struct LiveSettings {
  double interval = 1.0;        // seconds between refreshes
  bool interval_given = false;  // shown in the interval entry when given
  std::string stat_path = kStatPath;
  // The monotonic clock the refreshes are timed by.
  GuiClock::time_point (*now)() = GuiClock::now;
};

// The three actions in live mode: "Draw frames" and Return apply the entries,
// the other two show their results and hold the view on them.
GuiActions live_actions();

// Live mode's state and texts, once the widgets exist.
void live_setup(const LiveSettings& settings);
// Ends live mode (the window is closing); nothing when it is not running.
void live_stop();

// The window's new size: the view takes the room between the controls and
// the summary line, which stays at the bottom. True when the view moved (the
// window is to be redrawn); false when not live.
bool live_resize(int width, int height);

// Milliseconds until the next refresh; -1 when not live.
int live_wait_ms();
// Refreshes when it is due. After a delay (a suspended process) that is one
// refresh, not one per interval missed.
void live_refresh_if_due();
// One refresh now: a reading, the frame, the view and summary repainted.
void live_refresh();
