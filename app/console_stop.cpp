// The console's pause.
#include "console_stop.h"

#include <ctime>

#include "cpu_sampler.h"

namespace {

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// In steps of at most a day, so that every step's conversion stays small;
// the clock, not the steps, says when the pause is over.
void console_pause(double seconds) {
  constexpr long long kStepMs = 86400LL * 1000;
  const long long end = monotonic_ms() + pause_milliseconds(seconds);
  for (long long left = end - monotonic_ms(); left > 0; left = end - monotonic_ms()) {
    const long long step = left < kStepMs ? left : kStepMs;
    timespec wait{static_cast<time_t>(step / 1000), static_cast<long>(step % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
  }
}
