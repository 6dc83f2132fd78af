// CPU sampling from /proc/stat and the console bar graph: counters, busy
// values, frames, the self-test, the example frame and the console run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "result.h"

constexpr int kMaxCores = 256;  // core lines read at most

// Per core: idle = idle + iowait, total = user..steal (guest time is already
// inside user and nice). Returns the cores read, or -1 when the file cannot
// be opened. read_stat reads "/proc/stat"; the others serve tests and tools.
int read_stat(unsigned long long* idle, unsigned long long* total);
int read_stat_at(const char* path, unsigned long long* idle, unsigned long long* total);
int read_stat_from(std::FILE* file, unsigned long long* idle, unsigned long long* total);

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
