// What one console frame costs: reading /proc/stat, pairing two readings by
// CPU number, formatting a frame, and a whole frame (two readings, pairing,
// busy values, formatting) without the pause.
#include <benchmark/benchmark.h>

#include <vector>

#include "console_graph.h"

namespace {

void BM_read_stat(benchmark::State& state) {
  unsigned long long idle[kMaxCores], total[kMaxCores];
  for (auto _ : state) benchmark::DoNotOptimize(read_stat(idle, total));
}
BENCHMARK(BM_read_stat);

// Both readings list the same CPUs, or the second lacks the first one (every
// later core then sits one place earlier than in the first reading).
void BM_pair_by_cpu(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  const bool first_went_offline = state.range(1) != 0;
  StatReading before;
  StatReading after;
  for (int i = 0; i < cores; ++i) {
    before.cpu[i] = i;
    before.idle[i] = before.total[i] = 100;
  }
  before.cores = cores;
  for (auto _ : state) {
    StatReading b = before;
    after = before;
    if (first_went_offline) {
      for (int i = 1; i < cores; ++i) after.cpu[i - 1] = i;
      after.cores = cores - 1;
    }
    benchmark::DoNotOptimize(pair_by_cpu(b, after));
  }
}
BENCHMARK(BM_pair_by_cpu)->Args({16, 0})->Args({kMaxCores, 0})->Args({kMaxCores, 1});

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
