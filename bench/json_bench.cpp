// What one sample of the JSON stream costs beside its pause: reading the
// state counters, the shares between two readings, the JSON line, the CPU
// affinity and the cgroup limit, and all of it together.
#include <benchmark/benchmark.h>

#include <string>

#include "cpu_sampler.h"
#include "cpu_limits.h"
#include "json_sample.h"

namespace {

void BM_read_ticks(benchmark::State& state) {
  CpuSampler stat(kStatPath, CpuSampler::Open::kept);
  for (auto _ : state) benchmark::DoNotOptimize(stat.read());
}
BENCHMARK(BM_read_ticks);

CpuReading busy_reading(int cores, unsigned long long base) {
  CpuReading reading;
  for (int i = 0; i < cores; ++i) {
    CpuTicks ticks;
    for (int k = 0; k < kCpuStates; ++k) ticks[k] = base * (k + 1) + i;
    reading.add(i, ticks);
  }
  return reading;
}

void BM_share_between(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  const CpuReading before = busy_reading(cores, 1000), after = busy_reading(cores, 1100);
  JsonSample sample;
  for (auto _ : state) {
    share_between(before, after, sample);
    benchmark::DoNotOptimize(sample.average.busy);
  }
}
BENCHMARK(BM_share_between)->Arg(16)->Arg(256)->Arg(kMaxCores);

void BM_json_line(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  JsonSample sample;
  share_between(busy_reading(cores, 1000), busy_reading(cores, 1137), sample);
  for (int i = 0; i < cores; ++i) sample.affinity.push_back(i);
  sample.cpu_limit = 1.5;
  std::string line;
  for (auto _ : state) {
    line.clear();
    append_json_line(line, sample);
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_json_line)->Arg(16)->Arg(256)->Arg(kMaxCores);

void BM_cpu_affinity(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cpu_affinity());
}
BENCHMARK(BM_cpu_affinity);

void BM_read_cgroup_v2_path(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_cgroup_v2_path());
}
BENCHMARK(BM_read_cgroup_v2_path);

void BM_cgroup_cpu_limit(benchmark::State& state) {
  const CgroupCpuLimit limit(read_cgroup_v2_path().value_or("/"));
  for (auto _ : state) benchmark::DoNotOptimize(limit.tightest());
}
BENCHMARK(BM_cgroup_cpu_limit);

// One sample without its pause, through the command on this machine.
void BM_one_sample(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(logic_json({"--interval", "1e-9"}, false));
}
BENCHMARK(BM_one_sample);

}  // namespace
