// proc_stat_mount.h: the real program reading a /proc/stat fixture of the
// test's own, as it would read a machine's: run in a private mount namespace
// with the fixture bound over /proc/stat (root only; tests skip without it).
// A fixture rewritten in place is what the program reads next.
#pragma once

#include <string>
#include <vector>

#include "run_process.h"

constexpr const char* kUnshare = "/usr/bin/unshare";

// `program args...` as the arguments of kUnshare, reading `fixture` as /proc/stat.
inline std::vector<std::string> reading_fixture(const std::string& fixture,
                                                const std::string& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-m", "/bin/sh", "-c",
                                  "mount --bind \"$0\" /proc/stat && exec \"$@\"", fixture,
                                  program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Whether this process may do so.
inline bool can_read_fixture_as_proc_stat() {
  static const bool can = [] {
    RunOptions options;
    options.timeout_seconds = 10;
    return run_process(kUnshare, reading_fixture("/dev/null", "/bin/true", {}), options)
               .exit_status == 0;
  }();
  return can;
}

// Second `step` of CPU `cpu`, added to its eight counters: busy
// (cpu * 37 + step * 11) % 100 ticks of a hundred, most of them user time,
// the rest split among the other states.
inline void add_fixture_second(unsigned long long* v, int cpu, unsigned long long step) {
  const unsigned long long busy = (static_cast<unsigned long long>(cpu) * 37 + step * 11) % 100;
  const unsigned long long rest = busy / 4;
  v[0] += busy - rest;  // user
  v[1] += rest / 4;     // nice
  v[2] += rest / 2;     // system
  v[5] += rest / 8;     // irq
  v[7] += rest - rest / 4 - rest / 2 - rest / 8;  // steal
  v[3] += 100 - busy;   // idle
}

// CPU `cpu`'s line of its eight counters (guest and guest_nice 0).
inline void append_cpu_line(std::string& text, int cpu, const unsigned long long* v) {
  text += "cpu" + std::to_string(cpu);
  for (int k = 0; k < 8; ++k) text += " " + std::to_string(v[k]);
  text += " 0 0\n";
}

// A /proc/stat of `cpus` CPUs after `step` seconds of add_fixture_second.
inline std::string proc_stat_text(int cpus, unsigned long long step) {
  std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
  for (int cpu = 0; cpu < cpus; ++cpu) {
    unsigned long long v[8] = {};
    for (unsigned long long s = 1; s <= step; ++s) add_fixture_second(v, cpu, s);
    append_cpu_line(text, cpu, v);
  }
  return text + "intr 0\n";
}
