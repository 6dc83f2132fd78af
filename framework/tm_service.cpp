// tm_service.cpp: the service thread, its stop pipe, the signal handlers and
// the watcher that wakes the window's loop for them. Start at
// tm_start_common; the thread's loop is tm_common_thread.
#include "tm_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "tm_csv_logger.h"
#include "tm_options.h"
#include "tm_screenshot.h"
#include "tm_shutdown.h"
#include "tm_stdout.h"

std::atomic<int> g_tm_stop{0};
int g_tm_wait[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

namespace {

constexpr double kScreenshotAt = 2.0;
constexpr int kStepMs = 5;
// How long the screenshot leaves a main thread that has just closed the
// window to end the process, before it tries the capture anyway.
constexpr std::chrono::seconds kExitGrace{5};
// How long a window's loop has to end the run after a stop signal.
constexpr std::chrono::seconds kStopGrace{5};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

TmCaptureGate g_capture_gate;
// Set once by tm_start_common, before the thread exists.
TmServiceApp g_app;

// The window whose loop a stop signal wakes; set by the main thread, read by
// the watcher.
std::atomic<Display*> g_stop_display{nullptr};
std::atomic<Window> g_stop_window{0};
std::once_flag g_watching;

void on_stop_signal(int) {
  g_tm_stop.store(1);
  if (g_tm_wait[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(g_tm_wait[1], &byte, 1);
    (void)ignored;
  }
}

// Set by the first end of the run, the window's or one of the service's.
std::atomic<bool> g_ending{false};

// A thread that comes to end the run after another began it waits for that
// end: the run is reported and ended once.
void park_if_ending() {
  if (!g_ending.exchange(true)) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Ends the process at once, as the service's exits do: no exit handlers and
// no static destructors, but what the program printed is not lost.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  _exit(status);
}

// Closes the log (its shutdown row); the first row that could not be written,
// or "". At the end no row waits for a reader that stopped reading: the one
// that waits gives up, which frees the logger for the shutdown row.
std::string close_log() {
  g_logger.stop_waiting();
  tm_close_logger();
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_logger.write_error;
}

// Every end of the service: the shutdown row, then the exit. A row that could
// not be written and a standard output that failed are reported here, once,
// and the status becomes 1; a closed standard output ends it quietly.
[[noreturn]] void end_run(int status) {
  park_if_ending();
  const std::string log_error = close_log();
  if (!log_error.empty()) std::fprintf(stderr, "error: %s\n", log_error.c_str());
  const bool out_failed = tm_report_stdout_failure(g_app.name.c_str());
  end_process(log_error.empty() && !out_failed ? status : 1);
}

// The window log is closed, with its shutdown row, however the program ends.
const bool g_log_closes_at_shutdown = (tm_at_shutdown(tm_close_logger), true);

// False when the row could not be written.
bool take_sample() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(g_app.tm_log_values(), "sample");
  return g_logger.write_error.empty();
}

bool poll_stop_pipe(int ms) {
  if (g_tm_wait[0] < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  pollfd fd{g_tm_wait[0], POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits, without limit and without waking on its own, for a stop signal.
void wait_for_stop() {
  pollfd fd{g_tm_wait[0], POLLIN, 0};
  while (g_tm_stop.load() == 0) ::poll(&fd, 1, -1);
}

// An Expose of nothing ends the wait of the window's loop, which then sees
// g_tm_stop.
void wake_the_loop() {
  XClearArea(g_stop_display.load(), g_stop_window.load(), 0, 0, 0, 0, True);
}

// The wake takes the display's lock, which a loop stuck on a server that
// reads nothing may hold: it gets a thread of its own, so that the end below
// comes in any case.
[[noreturn]] void watch_stop_signals() {
  wait_for_stop();
  try {
    std::thread(wake_the_loop).detach();
  } catch (const std::system_error&) {
    wake_the_loop();
  }
  std::this_thread::sleep_for(kStopGrace);
  end_run(0);
}

TmServiceHooks service_hooks(std::chrono::steady_clock::time_point start) {
  static const TmWaitHooks kStopPipe{monotonic_seconds, poll_stop_pipe};
  TmServiceHooks hooks;
  hooks.elapsed = [start] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return double(ms.count()) / 1000.0;
  };
  hooks.wait = [](double seconds) { tm_service_wait(seconds, kStopPipe); };
  hooks.sample = [] {
    if (!take_sample()) end_run(1);  // a row given up at the end waits for that end here
  };
  hooks.stop_requested = [] { return g_tm_stop.load() != 0; };
  return hooks;
}

// Captures the window unless it has just closed: then the main thread is
// ending the process, and is given the time to, without the gate held.
bool capture_window(Display* display, Window window, std::unique_lock<std::mutex>& capturing,
                    TmWindowPicture& picture, std::string& error) {
  XLockDisplay(display);
  XWindowAttributes attributes;
  if (!capturing.owns_lock() || XGetWindowAttributes(display, window, &attributes) == 0) {
    XUnlockDisplay(display);
    if (capturing.owns_lock()) capturing.unlock();
    std::this_thread::sleep_for(kExitGrace);
    XLockDisplay(display);
  }
  const bool captured = tm_capture_window(display, window, 0, 0, picture, error);
  XUnlockDisplay(display);
  return captured;
}

// The gate stays held to the end: a close now waits for the report. The file
// is written without the display lock, and a write that waits for a reader
// gives up when the window closes or a stop signal comes.
[[noreturn]] void take_screenshot(Display* display, Window window) {
  std::unique_lock<std::mutex> capturing = g_capture_gate.begin_capture();
  TmWindowPicture picture;
  std::string error;
  const auto stop = [] { return g_tm_stop.load() != 0 || g_capture_gate.closing(); };
  if (capture_window(display, window, capturing, picture, error) &&
      tm_write_picture(g_opts.screenshot, picture, error, stop)) {
    if (g_opts.verbosity >= 0)
      std::fprintf(stderr, "screenshot written to %s\n", g_opts.screenshot.c_str());
    end_run(0);
  }
  std::fprintf(stderr, "error: %s\n", error.c_str());
  end_run(1);
}

}  // namespace

TmServiceEnd tm_service_run(const TmServiceSchedule& schedule, const TmServiceHooks& hooks) {
  double next_due = 0;
  if (schedule.logging) {
    hooks.sample();
    next_due = schedule.interval;
  }
  for (;;) {
    if (hooks.stop_requested()) return TmServiceEnd::stopped;
    double e = hooks.elapsed();
    if (schedule.screenshot && e >= kScreenshotAt) return TmServiceEnd::screenshot_due;
    if (schedule.logging && e >= next_due) {
      hooks.sample();
      next_due += schedule.interval;
      if (e >= next_due) next_due = e + schedule.interval;  // missed samples are not caught up
    }
    double w = 3600;
    if (schedule.screenshot && schedule.logging)
      w = next_due >= kScreenshotAt ? kScreenshotAt - e : next_due - e;
    else if (schedule.screenshot)
      w = kScreenshotAt - e;
    else if (schedule.logging && next_due >= 0)
      w = next_due - e;
    if (w > 0) hooks.wait(w);
  }
}

bool tm_service_wait(double seconds, const TmWaitHooks& hooks) {
  const double deadline = hooks.now() + std::min(seconds, 1e9);
  for (double left = deadline - hooks.now(); left > 0; left = deadline - hooks.now()) {
    // A step is what is left in whole milliseconds plus one, at most 5 ms.
    const int step = left * 1000 >= kStepMs ? kStepMs : static_cast<int>(left * 1000) + 1;
    if (hooks.poll_stop(step)) return true;
  }
  return false;
}

bool TmCaptureGate::closing() const { return closing_; }

std::unique_lock<std::mutex> TmCaptureGate::begin_capture() {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) lock.unlock();
  return lock;
}

void TmCaptureGate::close_window() {
  closing_ = true;
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
}

bool tm_end_common(std::string& error) {
  g_capture_gate.close_window();  // a screenshot being taken reports and ends the run itself
  park_if_ending();
  error = close_log();
  return error.empty();
}

void tm_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
}

void tm_watch_stop_signals(Display* display, Window window) {
  g_stop_display = display;
  g_stop_window = window;
  std::call_once(g_watching, [] {
    // Non-blocking, so a burst of signals can never block the handler on a full pipe.
    if (pipe2(g_tm_wait, O_CLOEXEC | O_NONBLOCK) != 0) g_tm_wait[0] = g_tm_wait[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    try {
      std::thread(watch_stop_signals).detach();
    } catch (const std::system_error&) {
      // No thread to wake the loop: the signals end the process as before.
      for (int sig : kStopSignals) ::signal(sig, SIG_DFL);
    }
  });
}

void tm_start_common(Display* display, Window window, const TmServiceApp& app) {
  const bool service = !g_opts.logging.empty() || !g_opts.screenshot.empty();
  g_app = app;
  if (!g_opts.logging.empty()) {
    std::string error;
    if (!g_logger.open(g_opts.logging, g_app.name, g_app.log_fields, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      std::exit(2);
    }
    std::atexit(tm_close_logger);
    if (!g_logger.write_error.empty()) end_run(1);  // the header
  }

  tm_watch_stop_signals(display, window);  // the stop pipe, which the service waits on
  if (service) std::thread(tm_common_thread, display, window).detach();
}

void tm_common_thread(Display* display, Window window) {
  TmServiceSchedule schedule;
  schedule.logging = !g_opts.logging.empty();
  schedule.screenshot = !g_opts.screenshot.empty();
  schedule.interval = g_opts.interval;
  if (tm_service_run(schedule, service_hooks(std::chrono::steady_clock::now())) ==
      TmServiceEnd::stopped)
    return;  // the window's loop ends the run
  take_screenshot(display, window);
}
