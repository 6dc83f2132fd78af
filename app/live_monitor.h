// live_monitor.h: what the live view shows of the sampler's readings: every
// CPU's busy value and state shares, averaged over the newest frames, its
// last 32 busy values by kernel number, and the same as a text frame with a
// row of blocks under every core's row.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "cpu_layout.h"
#include "cpu_sampler.h"
#include "result.h"

// Busy values a CPU's history keeps.
constexpr int kHistoryLength = 32;
// Where a history row's blocks start: under the first position of the bar.
constexpr int kHistoryIndent = 15;
// Frames a CPU's shares can be averaged over.
constexpr int kMostFramesAveraged = 5;

// The step of a busy percentage, 0..7, in eight steps of 12.5 %: below 12.5 %
// the lowest, 87.5 % and more the highest.
int busy_level(double percent);
// Its block, U+2581 (level 0) to U+2588 (level 7); UTF-8, 3 bytes.
const char* history_block(double percent);

// One CPU of the newest frame as the grid shows it.
struct LiveCpu {
  int cpu = 0;           // the kernel's number
  float busy = 0;        // as a frame counts it, averaged over the frames asked for
  // user, nice, system, irq + softirq, iowait, steal (kBarStateNames), likewise.
  std::array<float, kBarStates> states{};
  // Busy levels (busy_level), oldest first: kHistoryLength at most.
  const std::string* history = nullptr;
};

class LiveMonitor {
 public:
  enum class Step { frame, first_reading, unreadable };

  explicit LiveMonitor(std::string stat_path = "/proc/stat");

  // Takes the reading the next frame starts from; false when unreadable
  // (the next refresh then starts over).
  bool restart();
  // Takes a reading: a new frame from the difference to the previous one, or
  // only the first reading, or nothing (frame and reading stay as they were).
  // `averaged` (1 .. kMostFramesAveraged) is how many of the newest frames
  // each CPU's busy value and shares are the mean of.
  Step refresh(double interval, int averaged = 1);

  // The CPUs of the newest frame, in the order of the file; empty before it.
  const std::vector<LiveCpu>& cpus() const { return cpus_; }
  // The mean busy value of cpus(), as the frame's average row counts it.
  double average() const;
  // The newest frame's average row, as format_frame writes it.
  std::string average_row() const;
  // The newest frame (format_frame, no clear sequence), each core's row
  // followed by that core's history row; empty before the first. Composed
  // when asked for.
  const std::string& frame() const;
  // The blocks of one CPU's history, oldest first; empty when it has none.
  std::string history_of(int cpu) const;

 private:
  // What is kept of a CPU by kernel number, while it is online and after.
  struct Track {
    int cpu = -1;
    std::string levels;  // busy_level values, oldest first
    std::array<std::array<float, kBarStates + 1>, kMostFramesAveraged> recent{};  // busy, states
    int newest = -1;     // slot in recent of the newest frame
    int filled = 0;      // slots of recent in use
  };
  Track& track_of(int position, int cpu);
  void remember(Track& track, const CpuShares& shares, int averaged, LiveCpu& shown);
  void forget_absent(const CpuReading& reading);
  void compose() const;

  CpuSampler sampler_;
  std::map<int, Track> tracks_;  // by kernel number
  std::vector<Track*> slots_;    // tracks_ of cpus_, while the CPUs stay the same
  std::vector<LiveCpu> cpus_;
  double interval_ = 1.0;        // of the newest frame
  mutable bool composed_ = true;
  mutable Result rows_;          // format_frame's text, reused
  mutable std::string frame_;
};
