// What one console frame costs: reading /proc/stat, the busy values of two
// readings paired by CPU number, formatting a frame, and a whole frame (two readings, pairing,
// busy values, formatting) without the pause.
#include <benchmark/benchmark.h>

#include <vector>

#include "console_graph.h"
#include "cpu_sampler.h"

namespace {

void BM_read_stat(benchmark::State& state) {
  CpuSampler stat;
  for (auto _ : state) benchmark::DoNotOptimize(stat.read());
}
BENCHMARK(BM_read_stat);

// Both readings list the same CPUs, or the second lacks the first one (every
// later core then sits one place earlier than in the first reading).
void BM_busy_values(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  const bool first_went_offline = state.range(1) != 0;
  CpuReading before;
  for (int i = 0; i < cores; ++i) before.add(i, {100, 100, 100, 100, 100, 100, 100, 100});
  CpuReading after = before;
  if (first_went_offline) {
    after.cpu.erase(after.cpu.begin());
    after.ticks.erase(after.ticks.begin());
  }
  for (auto _ : state) benchmark::DoNotOptimize(busy_values(before, after));
}
BENCHMARK(BM_busy_values)->Args({16, 0})->Args({256, 0})->Args({kMaxCores, 0})->Args({kMaxCores, 1});

void BM_format_frame(benchmark::State& state) {
  const std::vector<double> values(static_cast<std::size_t>(state.range(0)), 37.5);
  for (auto _ : state) {
    Result r;
    format_frame(r, 1.0, values, 1);
    benchmark::DoNotOptimize(r.out.data());
  }
}
BENCHMARK(BM_format_frame)->Arg(4)->Arg(16)->Arg(256)->Arg(kMaxCores);

void BM_one_frame(benchmark::State& state) {
  for (auto _ : state) {
    Result r;
    benchmark::DoNotOptimize(one_frame(r, 0.0, 1));
  }
}
BENCHMARK(BM_one_frame);

}  // namespace
