// What one sample of the JSON stream costs beside its pause: reading the
// state counters, the shares between two readings, the JSON line, the CPU
// affinity and the cgroup limit, and all of it together.
#include <benchmark/benchmark.h>

#include "console_graph.h"
#include "cpu_limits.h"
#include "json_sample.h"

namespace {

void BM_read_ticks(benchmark::State& state) {
  TickReading reading;
  for (auto _ : state) benchmark::DoNotOptimize(read_ticks_at("/proc/stat", reading));
}
BENCHMARK(BM_read_ticks);

TickReading busy_reading(int cores, unsigned long long base) {
  TickReading reading;
  reading.cores = cores;
  for (int i = 0; i < cores; ++i) {
    reading.cpu[i] = i;
    for (int k = 0; k < kCpuStates; ++k) reading.ticks[i][k] = base * (k + 1) + i;
  }
  return reading;
}

void BM_share_between(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  const TickReading before = busy_reading(cores, 1000), after = busy_reading(cores, 1100);
  JsonSample sample;
  for (auto _ : state) {
    share_between(before, after, sample);
    benchmark::DoNotOptimize(sample.average.busy);
  }
}
BENCHMARK(BM_share_between)->Arg(16)->Arg(kMaxCores);

void BM_json_line(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  JsonSample sample;
  share_between(busy_reading(cores, 1000), busy_reading(cores, 1137), sample);
  for (int i = 0; i < cores; ++i) sample.affinity.push_back(i);
  sample.cpu_limit = 1.5;
  for (auto _ : state) benchmark::DoNotOptimize(json_line(sample));
}
BENCHMARK(BM_json_line)->Arg(16)->Arg(kMaxCores);

void BM_cpu_affinity(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cpu_affinity());
}
BENCHMARK(BM_cpu_affinity);

void BM_read_cgroup_v2_path(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_cgroup_v2_path());
}
BENCHMARK(BM_read_cgroup_v2_path);

void BM_cgroup_cpu_limit(benchmark::State& state) {
  const std::string path = read_cgroup_v2_path().value_or("/");
  for (auto _ : state) benchmark::DoNotOptimize(cgroup_cpu_limit(path));
}
BENCHMARK(BM_cgroup_cpu_limit);

// One sample without its pause, through the command on this machine.
void BM_one_sample(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(logic_json({"--interval", "1e-9"}, false));
}
BENCHMARK(BM_one_sample);

}  // namespace
