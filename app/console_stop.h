// console_stop.h: how a console run (the graph's frames, the JSON samples)
// pauses between two readings and ends on SIGINT, SIGTERM or SIGHUP: never
// in the middle of what it writes. The handlers only note the signal; the
// run ends at its next pause, or after the text being written, through the
// shutdown actions (the console log's last row, tm_shutdown.h) and then the
// signal's default action, so that the exit status says it was that signal.
// A second stop signal ends it at once (a reader that never reads).
#pragma once

// Handlers for the stop signals that are not ignored (nohup's SIGHUP stays
// ignored). Without them the stops keep their default actions.
void console_stop_install();

// Ends the process now when a stop signal came.
void console_stop_if_asked();

// Sleeps pause_milliseconds(seconds) (cpu_sampler.h) by the monotonic clock;
// a stop signal cuts it short and ends the process.
void console_pause(double seconds);
