// CPU sampling from /proc/stat and the console bar graph: counters, busy
// values, frames, the self-test, the example frame and the console run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "result.h"

constexpr int kMaxCores = 256;  // core lines read at most

// Per core, in file order: idle = idle + iowait, total = user..steal (guest
// time is already inside user and nice), and, when `cpu` is given, the
// kernel's number of the core (the digits after "cpu"; -1 when there are
// none). Returns the cores read, or -1 when the file cannot be opened.
// read_stat reads "/proc/stat"; the others serve tests and tools.
int read_stat(unsigned long long* idle, unsigned long long* total, int* cpu = nullptr);
int read_stat_at(const char* path, unsigned long long* idle, unsigned long long* total,
                 int* cpu = nullptr);
int read_stat_from(std::FILE* file, unsigned long long* idle, unsigned long long* total,
                   int* cpu = nullptr);

// One reading of the core lines, as read_stat fills it.
struct StatReading {
  int cores = 0;
  int cpu[kMaxCores];
  unsigned long long idle[kMaxCores];
  unsigned long long total[kMaxCores];
};

// CPUs come and go between two readings (hot-plug, SMT switched): keeps in
// both only the cores present in both, paired by kernel number in the order
// of `after`, so that position i of one is the same CPU as position i of the
// other. Returns how many are left.
int pair_by_cpu(StatReading& before, StatReading& after);

// Busy percentage per core between two readings, clamped to 0..100.
std::vector<double> busy_values(const unsigned long long* idle1, const unsigned long long* total1,
                                const unsigned long long* idle2, const unsigned long long* total2,
                                int cores);

// One sample over `interval` seconds appended as a frame; 1 when the counters
// cannot be read (message in `err`, nothing in `out`).
int one_frame(Result& result, double interval, int clear);
int one_frame_at(const char* stat_path, Result& result, double interval, int clear);

// Clear sequence (when `clear`), header, one row per value, the average row.
void format_frame(Result& result, double interval, const std::vector<double>& values, int clear);

// 40 characters: percent * 0.4 rounded half up "#", the rest "-".
std::string bar(double percent);

void usage_lines(Result& result);
Result mock_result();

// The console graph: pre-check, options, then the self-test or the frames.
// `stream` writes each frame to stdout as soon as it is drawn.
Result logic_run(const std::vector<std::string>& args, bool stream);
