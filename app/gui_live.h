// gui_live.h: the window as a live monitor (mivane --live). The view shows
// the newest frames of this machine with each core's history and refreshes
// every interval from the loop, which never blocks; the controls keep
// meanings of their own (see README, "The window").
#pragma once

struct GuiMode;

// Live mode's state, texts and callbacks, once the widgets exist; nothing
// (and no state left from before) unless mode.live.
void live_setup(const GuiMode& mode);
// Ends live mode (the window is closing).
void live_stop();

// Milliseconds until the next refresh; -1 when not live.
int live_wait_ms();
// Refreshes when it is due. After a delay (a suspended process) that is one
// refresh, not one per interval missed.
void live_refresh_if_due();
// One refresh now: a reading, the frame, the view and summary repainted.
void live_refresh();
