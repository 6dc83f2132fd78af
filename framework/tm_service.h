// tm_service.h: the windowed mode's background service: periodic CSV samples
// (--logging), the screenshot two seconds after start (--screenshot), and the
// stop signals (SIGINT, SIGTERM, SIGHUP), which end the window's event loop so
// that the run ends in order, with the log's "shutdown" row.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "x11_win32.h"

// Set by the signal handlers; read by the service thread and the window's loop.
extern std::atomic<int> g_tm_stop;
// The stop pipe: read end, write end; -1 when there is none.
extern int g_tm_wait[2];

// What the application hands the service when it starts it: its name and
// its log's value columns, and its hook for the values of one sample row.
struct TmServiceApp {
  std::string name;
  std::vector<std::string> log_fields;
  std::function<std::vector<std::string>()> tm_log_values;  // in column order
};

// For the window: makes the stop signals end its event loop, and starts the
// service when --logging or --screenshot was given. A log that cannot be
// opened ends the process with status 2, before any handler exists.
void tm_start_common(Display* display, Window window, const TmServiceApp& app);

// The stop signals for a window's event loop: their handler sets g_tm_stop,
// and a thread of its own then wakes the loop's wait (an Expose of nothing,
// queued for `window`), which ends the loop. A loop that has not ended the
// process a few seconds later (one stuck on a server that does not read) is
// ended from there. A later call only changes the window woken.
void tm_watch_stop_signals(Display* display, Window window);

// The service thread's body. It returns on a stop signal (the window's loop
// ends the run); otherwise it ends the whole process itself.
void tm_common_thread(Display* display, Window window);

// Closes g_logger under g_log_mu (writing its "shutdown" row when open).
void tm_close_logger();

// For the main thread once the window has closed: a screenshot being taken
// is reported first (the service then ends the process itself), then the log
// gets its "shutdown" row. False, with the message in `error`, when a row of
// the log could not be written.
bool tm_end_common(std::string& error);

// The service's timetable, in seconds since the thread started. Its loop is
// tm_service_run, parametrised by clock and actions so it can run on a fake clock.
struct TmServiceSchedule {
  bool logging = false;
  bool screenshot = false;
  double interval = 5.0;
};

struct TmServiceHooks {
  std::function<double()> elapsed;       // seconds since start, whole milliseconds
  std::function<void(double)> wait;      // wait up to this long, or less on a stop
  std::function<void()> sample;          // write one "sample" row
  std::function<bool()> stop_requested;  // the stop flag
};

enum class TmServiceEnd { stopped, screenshot_due };

// Samples at start and then every interval (no catch-up bursts after a delay)
// until a stop is requested or, with a screenshot, 2 seconds have passed.
TmServiceEnd tm_service_run(const TmServiceSchedule& schedule, const TmServiceHooks& hooks);

// One wait of the service: until `seconds` have passed on the clock `now`,
// polling the stop pipe in steps of at most 5 ms. The clock, not the number
// of steps, says when the time is up, so slow polls on a loaded machine and a
// process that was stopped and continued do not stretch the wait.
struct TmWaitHooks {
  std::function<double()> now;         // monotonic seconds
  std::function<bool(int)> poll_stop;  // waits up to this many ms; true on a stop
};
// True when the wait ended on a stop.
bool tm_service_wait(double seconds, const TmWaitHooks& hooks);

// The screenshot and the window's close exclude each other: once the capture
// has begun, the close waits until the service has reported it and ended the
// process; once the window has closed, no capture begins.
class TmCaptureGate {
 public:
  // For the service: the lock to hold from the capture until the process
  // ends; it owns nothing when the window has closed already.
  std::unique_lock<std::mutex> begin_capture();
  // For the main thread, when the window has closed.
  void close_window();
  // True from the start of close_window, also while it waits: a screenshot
  // waiting for a slow reader then gives up, so the close is answered.
  bool closing() const;

 private:
  std::mutex mu_;
  bool closed_ = false;
  std::atomic<bool> closing_{false};
};
