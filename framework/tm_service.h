// tm_service.h: the windowed mode's background service: periodic CSV samples
// (--logging), the screenshot two seconds after start (--screenshot), and an
// orderly stop on SIGINT/SIGTERM that still writes the log's "shutdown" row.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "x11_win32.h"

// Set by the signal handlers; read by the service thread.
extern std::atomic<int> g_tm_stop;
// The stop pipe: read end, write end; -1 when there is none.
extern int g_tm_wait[2];

// Starts the service for the window when --logging or --screenshot was given.
// A log that cannot be opened ends the process with status 2.
void tm_start_common(Display* display, Window window);

// The service thread's body; it ends the whole process and never returns.
[[noreturn]] void tm_common_thread(Display* display, Window window);

// The application's hook: the values of one sample row, in column order.
std::vector<std::string> tm_log_values();

// Closes g_logger under g_log_mu (writing its "shutdown" row when open).
void tm_close_logger();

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
