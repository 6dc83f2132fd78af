// live_refresh_xvfb_bench.cpp: one refresh of live mode (a reading of
// /proc/stat, the frame with its histories, the repaint of the view and the
// summary line, and its present to a private Xvfb, with a round trip so that
// the server's work counts), after the histories are full. Goal: under 1 ms
// on average. BM_LiveMonitorRefresh is the reading and the text alone.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gui_live.h"
#include "live_monitor.h"
#include "live_window_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_LiveMonitorRefresh(benchmark::State& state) {
  LiveMonitor monitor;
  monitor.restart();
  for (auto _ : state) benchmark::DoNotOptimize(monitor.refresh(1.0));
}
BENCHMARK(BM_LiveMonitorRefresh)->Unit(benchmark::kMicrosecond);

// theme:1 is "--theme nord" (rounded, shaded cards); a process opens one
// window, so run the two with --benchmark_filter, as the script does.
void BM_LiveRefreshXvfb(benchmark::State& state) {
  GuiMode mode;
  mode.live = true;
  std::string error;
  if (!live_bench::open_window(mode, state.range(0) != 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < 40; ++i) live_refresh();  // histories full, caches warm
  native::xcb_round_trip(live_bench::backend());
  const auto start = Clock::now();
  for (auto _ : state) {
    live_refresh();
    native::xcb_round_trip(live_bench::backend());
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                    double(state.iterations());
  state.counters["ms_per_refresh"] = ms;
  state.counters["goal_ms"] = 1;
  state.counters["met"] = ms < 1 ? 1 : 0;
  state.SetLabel(state.range(0) ? "nord" : "no theme");
}
BENCHMARK(BM_LiveRefreshXvfb)->ArgName("theme")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
