// tm_service.cpp: the service thread, its stop pipe and signal handlers.
// Start at tm_start_common; the thread's loop is tm_common_thread.
#include "tm_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tm_csv_logger.h"
#include "tm_options.h"
#include "tm_screenshot.h"

std::atomic<int> g_tm_stop{0};
int g_tm_wait[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

namespace {

constexpr double kScreenshotAt = 2.0;
constexpr int kStepMs = 5;

const std::vector<std::string> kSampleFields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                                "cpu_idle_jiffies", "cpu_iowait_jiffies"};

void on_stop_signal(int) {
  g_tm_stop.store(1);
  if (g_tm_wait[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(g_tm_wait[1], &byte, 1);
    (void)ignored;
  }
}

void take_sample() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(tm_log_values(), "sample");
}

// Ends the process at once, as the service's exits do: no exit handlers and
// no static destructors, but what the program printed is not lost.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  _exit(status);
}

// Waits up to `seconds`, returning early when the stop pipe has data.
void wait_for_stop(double seconds) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(std::min(seconds, 1e9)));
  double remaining = std::chrono::duration<double>(deadline - clock::now()).count();
  if (remaining <= 0) return;
  long long timeout_ms =
      remaining > 2147483.0 ? INT_MAX : static_cast<long long>(remaining * 1000) + 1;
  for (long long waited = 0; waited < timeout_ms; waited += kStepMs) {
    int step = int(std::min<long long>(kStepMs, timeout_ms - waited));
    if (g_tm_wait[0] >= 0) {
      pollfd fd{g_tm_wait[0], POLLIN, 0};
      if (poll(&fd, 1, step) > 0) return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
  }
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

void tm_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
}

void tm_start_common(Display* display, Window window) {
  if (g_opts.logging.empty() && g_opts.screenshot.empty()) return;

  // Non-blocking, so a burst of signals can never block the handler on a full pipe.
  if (pipe2(g_tm_wait, O_CLOEXEC | O_NONBLOCK) != 0) g_tm_wait[0] = g_tm_wait[1] = -1;

  if (!g_opts.logging.empty()) {
    std::string error;
    if (!g_logger.open(g_opts.logging, "mivane", kSampleFields, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      std::exit(2);
    }
    std::atexit(tm_close_logger);
  }

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::thread(tm_common_thread, display, window).detach();
}

void tm_common_thread(Display* display, Window window) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();

  TmServiceSchedule schedule;
  schedule.logging = !g_opts.logging.empty();
  schedule.screenshot = !g_opts.screenshot.empty();
  schedule.interval = g_opts.interval;

  TmServiceHooks hooks;
  hooks.elapsed = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
    return double(ms.count()) / 1000.0;
  };
  hooks.wait = wait_for_stop;
  hooks.sample = take_sample;
  hooks.stop_requested = [] { return g_tm_stop.load() != 0; };

  if (tm_service_run(schedule, hooks) == TmServiceEnd::stopped) {
    tm_close_logger();
    end_process(0);
  }

  std::string error;
  XLockDisplay(display);
  bool written = tm_screenshot_window(display, window, 0, 0, g_opts.screenshot, error);
  XUnlockDisplay(display);
  if (written) {
    if (g_opts.verbosity >= 0)
      std::fprintf(stderr, "screenshot written to %s\n", g_opts.screenshot.c_str());
    tm_close_logger();
    end_process(0);
  }
  std::fprintf(stderr, "error: %s\n", error.c_str());
  tm_close_logger();
  end_process(1);
}
