// `mivane --logic json`: one JSON object per sample and line, for scripts:
// each CPU's share of every state between two readings of /proc/stat, its
// busy value, the average, and the CPUs and CPU time this process may use.
// Start at logic_json, at the end.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cpu_sampler.h"
#include "result.h"

// Everything one line says.
struct JsonSample {
  timespec time{};  // the wall clock at the second reading
  double interval = 0;
  std::vector<int> cpu;  // kernel numbers; -1 (written as null) for a line without one
  std::vector<CpuShares> shares;  // of each of them
  CpuShares average;              // the mean of the cores' shares, as a frame's average
  std::vector<int> affinity;  // empty when the system did not tell
  std::optional<double> cpu_limit;

  int cores() const { return static_cast<int>(cpu.size()); }
};

// The CPUs of `sample` (paired by kernel number: CPUs that came or went in
// between are left out) and their average, from two readings.
void share_between(const CpuReading& before, const CpuReading& after, JsonSample& sample);

// The sample as one line of JSON, with its "\n", appended to `out`.
void append_json_line(std::string& out, const JsonSample& sample);

// Where the command reads what it reports; tests point it at fixtures.
struct JsonSources {
  const char* stat = "/proc/stat";
  const char* self_cgroup = "/proc/self/cgroup";
  const char* cgroup_root = "/sys/fs/cgroup";
};

// "--logic json [--interval SEC] [--frames N]": N samples (default 1, 0 =
// until stopped) of SEC seconds (default 1.0), each sample's second reading
// the first of the next. `stream` writes and flushes every line at once.
// `common` are the common options given before "--logic", which the
// console's pre-check takes first (console_precheck.h: the log, the
// verbosity, the refused window options); a two-word "--interval" there
// comes before the command's own.
Result logic_json(const std::vector<std::string>& args, bool stream,
                  const JsonSources& sources = {}, const std::vector<std::string>& common = {});
