// The console's stop signals and its pause. The handler writes a byte into
// a pipe that the pause polls, so a stop that comes just before the pause
// begins still cuts it short.
#include "console_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "cpu_sampler.h"
#include "tm_shutdown.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
int g_stop_pipe[2] = {-1, -1};

void on_stop(int sig) {
  if (g_stop_signal != 0) {  // the second: whatever is being written
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_stop_signal = sig;
  const int saved = errno;
  if (g_stop_pipe[1] >= 0) {
    const ssize_t written = ::write(g_stop_pipe[1], "s", 1);
    (void)written;  // full: a byte waits there already
  }
  errno = saved;
}

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Up to `ms` milliseconds, less when a stop signal comes.
void wait_ms(int ms) {
  if (g_stop_pipe[0] >= 0) {
    pollfd stop{g_stop_pipe[0], POLLIN, 0};
    ::poll(&stop, 1, ms);
    return;
  }
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&wait, nullptr);
}

}  // namespace

void console_stop_install() {
  if (g_stop_pipe[0] < 0 && ::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;  // a write under way goes on to its end
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(sig, &stop, nullptr);
  }
}

void console_stop_if_asked() {
  if (g_stop_signal != 0) tm_end_by_signal(g_stop_signal);
}

// In steps of at most a day; the clock, not the steps, says when the pause
// is over.
void console_pause(double seconds) {
  constexpr long long kStepMs = 86400LL * 1000;
  const long long end = monotonic_ms() + pause_milliseconds(seconds);
  for (long long left = end - monotonic_ms(); left > 0 && g_stop_signal == 0;
       left = end - monotonic_ms())
    wait_ms(static_cast<int>(left < kStepMs ? left : kStepMs));
  console_stop_if_asked();
}
