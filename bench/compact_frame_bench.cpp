// What the text of a console frame that fits the terminal costs at 16 to
// 4096 CPUs, in the default 80 x 24, in 200 x 60 and in a terminal tall
// enough for one row each; per_cpu_ns is the marginal cost of a CPU beyond
// the first 16, x_mpstat the frame beside mpstat's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "compact_frame.h"

namespace {

// mpstat -P ALL spends about 10 ms of CPU time on a frame of 1024 CPUs.
constexpr double kMpstatFrameNs = 10e6;

struct Cpus {
  std::vector<int> numbers;
  std::vector<double> busy;
};

Cpus cpus_of(int count) {
  Cpus c;
  for (int i = 0; i < count; ++i) {
    c.numbers.push_back(i);
    c.busy.push_back((i * 37) % 101 + 0.25);
  }
  return c;
}

// Nanoseconds a frame takes: the median of seven batches.
double frame_ns(int count, TermSize size) {
  const Cpus c = cpus_of(count);
  const int frames = std::max(20, 200000 / (count + 16));
  std::vector<double> batches;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k)
      benchmark::DoNotOptimize(compact_frame(c.numbers, c.busy, 1.0, size));
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    batches.push_back(took.count() / frames);
  }
  std::nth_element(batches.begin(), batches.begin() + 3, batches.end());
  return batches[3];
}

void BM_compact_frame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TermSize size{static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
  const Cpus c = cpus_of(count);
  for (auto _ : state) benchmark::DoNotOptimize(compact_frame(c.numbers, c.busy, 1.0, size));
  const double frame = frame_ns(count, size);
  if (count > 16) state.counters["per_cpu_ns"] = (frame - frame_ns(16, size)) / (count - 16);
  state.counters["x_mpstat"] = frame / kMpstatFrameNs;
}
BENCHMARK(BM_compact_frame)
    ->ArgNames({"cpus", "columns", "rows"})
    ->ArgsProduct({{16, 256, 1024, 4096}, {80}, {24, 4100}})
    ->Args({16, 200, 60})
    ->Args({256, 200, 60})
    ->Args({1024, 200, 60})
    ->Args({4096, 200, 60});

}  // namespace
