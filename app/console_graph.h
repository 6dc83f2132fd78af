// CPU sampling from /proc/stat and the console bar graph: counters (their
// sums for the frames, every state for the JSON samples), busy values,
// frames, the self-test, the example frame and the console run.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "result.h"

constexpr int kMaxCores = 256;  // core lines read at most

// The message of a sample whose counters could not be read.
constexpr const char* kStatUnreadable = "mivane: cannot read /proc/stat";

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

// The eight state counters of a core line that make up its total, in the
// order of the line: user, nice, system, idle, iowait, irq, softirq, steal.
constexpr int kCpuStates = 8;

// What the frames take of a core's counters (given in line order): idle +
// iowait, and the total user..steal (guest time is already inside user and
// nice, so it is not counted twice).
inline unsigned long long idle_ticks(const unsigned long long* v) { return v[3] + v[4]; }
inline unsigned long long total_ticks(const unsigned long long* v) {
  return v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
}

// One reading of every core's state counters, for the per-state shares; the
// frames read only the sums (StatReading), which is all they need.
struct TickReading {
  int cores = 0;
  int cpu[kMaxCores];
  unsigned long long ticks[kMaxCores][kCpuStates];
};

// As read_stat_from, into `reading` (its `cores` is the result).
int read_ticks_from(std::FILE* file, TickReading& reading);

// The counters file kept open for a run of readings: each reading starts
// again at its beginning, where procfs writes the counters anew (a regular
// file is read again as it is now). That spares the open and close of every
// reading, a good part of what a reading costs.
class TickFile {
 public:
  explicit TickFile(const char* path);
  ~TickFile();
  TickFile(const TickFile&) = delete;
  TickFile& operator=(const TickFile&) = delete;

  // The next reading, as read_ticks_from; -1 when the file could not be
  // opened or read.
  int read(TickReading& reading);

 private:
  std::FILE* file_;
  char buffer_[16384];
};

// The position of `cpu` among the `cores` numbers of `cpus`, searched from
// `from` on and then from the start (readings usually list the same CPUs in
// the same order); -1 when it is not there.
inline int find_cpu(const int* cpus, int cores, int cpu, int from) {
  for (int k = 0; k < cores; ++k) {
    const int i = (from + k) % cores;
    if (cpus[i] == cpu) return i;
  }
  return -1;
}

// CPUs come and go between two readings (hot-plug, SMT switched): calls
// pair(i, j, k) for the k-th CPU present in both, found at position i of the
// first reading and j of the second, in the order of the second (j grows).
// Returns how many were paired.
template <typename Pair>
int pair_positions(const int* before_cpu, int before_cores, const int* after_cpu, int after_cores,
                   Pair pair) {
  int paired = 0;
  for (int j = 0, from = 0; j < after_cores; ++j) {
    const int i = find_cpu(before_cpu, before_cores, after_cpu[j], from);
    if (i < 0) continue;  // came online during the pause
    from = i + 1;
    pair(i, j, paired++);
  }
  return paired;
}

// Keeps in both readings only the cores present in both, paired as above, so
// that position i of one is the same CPU as position i of the other. Returns
// how many are left.
int pair_by_cpu(StatReading& before, StatReading& after);

// Busy percentage of one core between two readings of its idle (idle +
// iowait) and total, clamped to 0..100; 0 when the total did not change.
double busy_percent(unsigned long long idle1, unsigned long long total1, unsigned long long idle2,
                    unsigned long long total2);

// busy_percent per core.
std::vector<double> busy_values(const unsigned long long* idle1, const unsigned long long* total1,
                                const unsigned long long* idle2, const unsigned long long* total2,
                                int cores);

// What a caller may do while a run samples; the console passes none. The
// window answers Expose meanwhile and shows each frame as soon as it is drawn.
// Every member may be left empty.
struct SampleHooks {
  // Before the frame-th sample (from 1) of `frames` (0: no end) is taken.
  std::function<void(long frame, long frames)> sampling;
  // In place of the sleep between a sample's two readings, as long as
  // pause_milliseconds says.
  std::function<void(long long milliseconds)> pause;
  // After each frame of a frame loop: the run's text so far.
  std::function<void(const std::string& out)> drawn;
};

// One sample over `interval` seconds appended as a frame; 1 when the counters
// cannot be read (message in `err`, nothing in `out`).
int one_frame(Result& result, double interval, int clear, const SampleHooks* hooks = nullptr);
int one_frame_at(const char* stat_path, Result& result, double interval, int clear,
                 const SampleHooks* hooks = nullptr);

// What a sample's pause lasts: whole seconds plus the fraction's milliseconds,
// both truncated; 0 for 0, less or NaN, and about 285 000 years at most.
long long pause_milliseconds(double seconds);
// Sleeps pause_milliseconds(seconds).
void pause_for(double seconds);

// Clear sequence (when `clear`), header, one row per value, the average row.
void format_frame(Result& result, double interval, const std::vector<double>& values, int clear);

// 40 characters: percent * 0.4 rounded half up "#", the rest "-".
std::string bar(double percent);

// A streaming run's text so far to standard output, and `out` emptied;
// false, with code 1, when the write failed (the entry reports why).
bool stream_out(Result& result);

void usage_lines(Result& result);
Result mock_result();

// The console graph: pre-check, options, then the self-test or the frames.
// `stream` writes each frame to stdout as soon as it is drawn; `hooks` (the
// window's) take the pauses and see the frames.
Result logic_run(const std::vector<std::string>& args, bool stream,
                 const SampleHooks* hooks = nullptr);
