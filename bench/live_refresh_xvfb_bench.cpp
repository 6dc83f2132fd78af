// live_refresh_xvfb_bench.cpp: one refresh of live mode (a reading of a
// /proc/stat fixture, the shares and histories, the grid's changed cells
// drawn and presented to a private Xvfb, with a round trip so that the
// server's work counts), after the histories are full. The fixture gains a
// second of ticks before every refresh, outside the timing, so that the cells
// change as a busy machine's do. BM_LiveMonitorRefresh is the reading and the
// shares alone. bench/live_cost_xvfb.sh sets these beside xosview's update.
//   LIVE_BENCH_CPUS: the fixture's CPUs (default 16)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "gui_live.h"
#include "live_monitor.h"
#include "live_window_setup.h"
#include "proc_stat_mount.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int fixture_cpus() {
  const char* cpus = std::getenv("LIVE_BENCH_CPUS");
  return cpus ? std::max(1, std::atoi(cpus)) : 16;
}

// The fixture and its seconds of ticks, for the whole process.
struct Fixture {
  TempDir dir;
  std::string path = dir / "stat";
  int cpus = fixture_cpus();
  unsigned long long step = 1;
  void next() { write_file(path, proc_stat_text(cpus, step++)); }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LiveMonitorRefresh(benchmark::State& state) {
  Fixture& f = fixture();
  f.next();
  LiveMonitor monitor(f.path);
  monitor.restart();
  for (auto _ : state) {
    state.PauseTiming();
    f.next();
    state.ResumeTiming();
    benchmark::DoNotOptimize(monitor.refresh(1.0));
  }
  state.counters["cpus"] = f.cpus;
}
BENCHMARK(BM_LiveMonitorRefresh)->Unit(benchmark::kMicrosecond);

// theme:1 is "--theme nord" (rounded, shaded cards); a process opens one
// window, so run the two with --benchmark_filter, as the script does.
void BM_LiveRefreshXvfb(benchmark::State& state) {
  Fixture& f = fixture();
  f.next();
  GuiMode mode;
  mode.live = true;
  mode.live_settings.stat_path = f.path;
  std::string error;
  if (!live_bench::open_window(mode, state.range(0) != 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < 40; ++i) {  // histories full, caches warm
    f.next();
    live_refresh();
  }
  native::xcb_round_trip(live_bench::backend());
  Clock::duration timed{};
  for (auto _ : state) {
    f.next();
    const auto start = Clock::now();
    live_refresh();
    native::xcb_round_trip(live_bench::backend());
    const auto took = Clock::now() - start;
    timed += took;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  const double ms =
      std::chrono::duration<double, std::milli>(timed).count() / double(state.iterations());
  state.counters["ms_per_refresh"] = ms;
  state.counters["cpus"] = f.cpus;
  state.SetLabel(state.range(0) ? "nord" : "no theme");
}
BENCHMARK(BM_LiveRefreshXvfb)
    ->ArgName("theme")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
