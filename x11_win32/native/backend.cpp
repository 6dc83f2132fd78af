// backend.cpp: what both native backends share: the millisecond clock and the
// test switch that makes the display layer open the headless backend.
#include "backend.h"

#include <atomic>
#include <ctime>

namespace native {

namespace {
std::atomic<bool> g_headless{false};
}  // namespace

uint32_t tick_count() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
  return uint32_t(ms);  // wraps like GetTickCount
}

void set_headless(bool headless) { g_headless.store(headless); }
bool headless_selected() { return g_headless.load(); }

}  // namespace native
