// live_refresh_xvfb_bench.cpp: one refresh of live mode (a reading of a
// /proc/stat fixture, the shares and histories, the grid's changed cells
// drawn and presented to a private Xvfb, with a round trip so that the
// server's work counts), after the histories are full. The fixture gains a
// second of ticks before every refresh, outside the timing, so that the cells
// change as a busy machine's do. BM_LiveMonitorRefresh is the reading and the
// shares alone. bench/live_update_xvfb.sh sets these beside xosview's update.
// Counters of BM_LiveRefreshXvfb, each per refresh:
//   ms_per_refresh  the whole refresh up to the server's answer (wall clock)
//   draw_ms         of it, until the last request is sent
//   cpu_ms          CPU of this thread, and server_cpu_ms that of the X server
//   kB_put, puts    what was presented, and in how many images
//   LIVE_BENCH_CPUS: the fixture's CPUs (default 16)
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The fixture and its seconds of ticks, for the whole process: each CPU busy
// a share of its own that moves on with every second, in five states.
struct Fixture {
  TempDir dir;
  std::string path = dir / "stat";
  int cpus = fixture_cpus();
  unsigned long long step = 0;
  std::vector<unsigned long long> ticks = std::vector<unsigned long long>(size_t(cpus) * 8);
  void next() {
    ++step;
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int cpu = 0; cpu < cpus; ++cpu) {
      unsigned long long* v = &ticks[size_t(cpu) * 8];
      add_fixture_second(v, cpu, step);
      append_cpu_line(text, cpu, v);
    }
    write_file(path, text + "intr 0\n");
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The run time of a process's threads so far (schedstat, nanoseconds).
double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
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
  native::Backend& backend = live_bench::backend();
  for (int i = 0; i < 40; ++i) {  // histories full, caches warm
    f.next();
    live_refresh();
  }
  native::xcb_round_trip(backend);
  const pid_t server = live_bench::server()->pid();
  native::XcbStats before{}, after{};
  native::xcb_stats(backend, before);
  Clock::duration timed{}, drawn{};
  double cpu = 0, server_cpu = 0;
  for (auto _ : state) {
    f.next();
    const double cpu_start = thread_cpu_ms(), server_start = process_cpu_ms(server);
    const auto start = Clock::now();
    live_refresh();
    const auto sent = Clock::now();
    native::xcb_round_trip(backend);
    const auto took = Clock::now() - start;
    cpu += thread_cpu_ms() - cpu_start;
    server_cpu += process_cpu_ms(server) - server_start;
    timed += took;
    drawn += sent - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  native::xcb_stats(backend, after);
  const double n = double(state.iterations());
  auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["ms_per_refresh"] = ms(timed);
  state.counters["draw_ms"] = ms(drawn);
  state.counters["cpu_ms"] = cpu / n;
  state.counters["server_cpu_ms"] = server_cpu / n;
  state.counters["kB_put"] = double(after.bytes_sent - before.bytes_sent) / 1024 / n;
  state.counters["puts"] = double(after.shm_puts + after.put_requests - before.shm_puts -
                                  before.put_requests) / n;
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
