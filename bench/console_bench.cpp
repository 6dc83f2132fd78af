// What one console frame costs: reading /proc/stat, formatting a frame, and
// a whole frame (two readings, busy values, formatting) without the pause.
#include <benchmark/benchmark.h>

#include <vector>

#include "console_graph.h"

namespace {

void BM_read_stat(benchmark::State& state) {
  unsigned long long idle[kMaxCores], total[kMaxCores];
  for (auto _ : state) benchmark::DoNotOptimize(read_stat(idle, total));
}
BENCHMARK(BM_read_stat);

void BM_format_frame(benchmark::State& state) {
  const std::vector<double> values(static_cast<std::size_t>(state.range(0)), 37.5);
  for (auto _ : state) {
    Result r;
    format_frame(r, 1.0, values, 1);
    benchmark::DoNotOptimize(r.out.data());
  }
}
BENCHMARK(BM_format_frame)->Arg(4)->Arg(16)->Arg(kMaxCores);

void BM_one_frame(benchmark::State& state) {
  for (auto _ : state) {
    Result r;
    benchmark::DoNotOptimize(one_frame(r, 0.0, 1));
  }
}
BENCHMARK(BM_one_frame);

}  // namespace
