// stat_fixture.h: a /proc/stat of the test's own making. Each CPU, by kernel
// number, has cumulative busy (user) and idle ticks; every change rewrites
// the file with the aggregate line and one core line per CPU online. And the
// text of a machine whose CPUs all show the same counters.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "temp_dir.h"

// The aggregate line, then "cpu0 <counters>" to "cpu<cpus-1> <counters>",
// then the lines that follow the CPUs in the kernel's file.
inline std::string same_counters_stat(int cpus, const std::string& counters) {
  std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
  for (int cpu = 0; cpu < cpus; ++cpu) text += "cpu" + std::to_string(cpu) + " " + counters + "\n";
  return text + "intr 0\nctxt 0\n";
}

class StatFixture {
 public:
  struct Ticks {
    int cpu;
    unsigned long long busy, idle;
  };

  explicit StatFixture(std::string path) : path_(std::move(path)) {}

  // Adds the ticks (a CPU not listed yet comes online) and writes the file.
  void add(std::initializer_list<Ticks> ticks) {
    for (const Ticks& t : ticks) {
      cpus_[t.cpu].first += t.busy;
      cpus_[t.cpu].second += t.idle;
    }
    write();
  }
  // The CPU goes offline: its line is left out from now on (its ticks stay).
  void offline(int cpu) {
    offline_[cpu] = cpus_[cpu];
    cpus_.erase(cpu);
    write();
  }
  void online(int cpu) {
    cpus_[cpu] = offline_[cpu];
    write();
  }
  const std::string& path() const { return path_; }

 private:
  void write() const {
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (const auto& [cpu, ticks] : cpus_)
      text += "cpu" + std::to_string(cpu) + " " + std::to_string(ticks.first) + " 0 0 " +
              std::to_string(ticks.second) + " 0 0 0 0 0 0\n";
    write_file(path_, text + "intr 0\n");
  }

  std::string path_;
  std::map<int, std::pair<unsigned long long, unsigned long long>> cpus_, offline_;
};
