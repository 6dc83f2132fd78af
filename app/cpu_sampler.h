// cpu_sampler.h: the one reader of /proc/stat, for every mode. A reading
// holds each core line's state counters with the kernel's number of its CPU;
// CpuSampler takes readings from the file, two of them pair by CPU number,
// and the shares turn a pair into busy values and per-state percentages.
// The aggregate line, for the window log's rows, is read here too.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kStatPath = "/proc/stat";
// Core lines read at most: the most CPUs the kernel can be built for.
constexpr int kMaxCores = 8192;

// The message of a sample whose counters could not be read.
constexpr const char* kStatUnreadable = "mivane: cannot read /proc/stat";

// The eight state counters of a core line that make up its total, in the
// order of the line: user, nice, system, idle, iowait, irq, softirq, steal.
constexpr int kCpuStates = 8;
using CpuTicks = std::array<unsigned long long, kCpuStates>;

// What a frame counts of a core's counters (given in line order): idle +
// iowait, and the total user..steal (guest time is already inside user and
// nice, so it is not counted twice).
inline unsigned long long idle_ticks(const unsigned long long* v) { return v[3] + v[4]; }
inline unsigned long long total_ticks(const unsigned long long* v) {
  return v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
}

// One reading of the core lines, in file order (the aggregate line is no
// core): the kernel's number of each CPU (the digits after "cpu"; -1 when
// there are none) and its state counters (missing ones 0). Its storage is
// kept from one reading to the next.
struct CpuReading {
  std::vector<int> cpu;
  std::vector<CpuTicks> ticks;

  int cores() const { return static_cast<int>(cpu.size()); }
  void clear() {
    cpu.clear();
    ticks.clear();
  }
  void add(int number, const CpuTicks& counters) {
    cpu.push_back(number);
    ticks.push_back(counters);
  }
  unsigned long long idle(int i) const { return idle_ticks(ticks[i].data()); }
  unsigned long long total(int i) const { return total_ticks(ticks[i].data()); }
};

// The core lines of a whole text (as the file would hold it) into
// `reading`, at most kMaxCores; returns reading.cores().
int read_cpu_lines(const char* text, std::size_t size, CpuReading& reading);

// The counters file and the last two readings taken from it.
class CpuSampler {
 public:
  // Opened afresh for every reading, or kept open (that spares an open and a
  // close, a good part of what a reading costs; after a failed reading it is
  // opened afresh). Either way each reading reads the file from its start,
  // where procfs writes the counters anew.
  enum class Open { per_reading, kept };

  explicit CpuSampler(std::string path = kStatPath, Open open = Open::per_reading);
  ~CpuSampler();
  CpuSampler(const CpuSampler&) = delete;
  CpuSampler& operator=(const CpuSampler&) = delete;

  // Takes a reading; the one before becomes earlier(). False when the file
  // cannot be read, is no regular file or holds no core line: then latest()
  // stays as it was, and no pair is held until the next reading.
  bool read();
  // Forgets both readings; the next read() starts a new pair.
  void restart() { held_ = 0; }
  // Whether two readings are held, and whether one is.
  bool paired() const { return held_ == 2; }
  bool started() const { return held_ > 0; }
  const CpuReading& earlier() const { return readings_[1 - latest_]; }
  const CpuReading& latest() const { return readings_[latest_]; }

 private:
  std::string path_;
  Open open_;
  int kept_ = -1;  // the descriptor kept open
  int latest_ = 0;
  int held_ = 0;
  CpuReading readings_[2];
  char buffer_[32768];  // a machine's file of up to about 150 CPUs in one read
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
// pair(i, j, k) for the k-th CPU present in both, found at position i of
// `before` and j of `after`, in the order of `after` (j grows). Returns how
// many were paired.
template <typename Pair>
int pair_readings(const CpuReading& before, const CpuReading& after, Pair pair) {
  int paired = 0;
  for (int j = 0, from = 0; j < after.cores(); ++j) {
    const int i = find_cpu(before.cpu.data(), before.cores(), after.cpu[j], from);
    if (i < 0) continue;  // came online during the pause
    from = i + 1;
    pair(i, j, paired++);
  }
  return paired;
}

// Busy percentage of one core between two readings of its idle (idle +
// iowait) and total, clamped to 0..100; 0 when the total did not change.
double busy_percent(unsigned long long idle1, unsigned long long total1, unsigned long long idle2,
                    unsigned long long total2);

// What a frame shows: busy_percent of every CPU in both readings, paired as
// above, with the kernel's number of each.
struct CoreBusy {
  std::vector<int> cpus;
  std::vector<double> busy;
};
CoreBusy core_busy(const CpuReading& before, const CpuReading& after);
// Its busy values alone.
std::vector<double> busy_values(const CpuReading& before, const CpuReading& after);

// The percentages of one CPU between two readings.
struct CpuShares {
  // user..steal in line order, each the state's part of the time that passed:
  // together 100, or all 0 when no time passed. A counter that went
  // backwards adds nothing.
  double state[kCpuStates] = {};
  // The states but idle and iowait together, of the same time: 100 - idle -
  // iowait, or 0 when no time passed.
  double busy = 0;
};

// The shares between the state counters `before` and `after` of one CPU.
CpuShares cpu_shares(const unsigned long long* before, const unsigned long long* after);

// The counters of the aggregate "cpu" line, the file's first; the ones it
// lacks (all, without such a line or without the file) are 0.
void read_aggregate(const char* path, unsigned long long (&counters)[kCpuStates]);

// Idle and total of every core of /proc/stat into two arrays of kMaxCores;
// returns the cores read, or -1 when the file cannot be read or holds no
// core line.
int read_stat(unsigned long long* idle, unsigned long long* total);

// What a sample's pause lasts: whole seconds plus the fraction's milliseconds,
// both truncated; 0 for 0, less or NaN, and about 285 000 years at most.
long long pause_milliseconds(double seconds);
