// live_monitor.h: what the live view shows of the sampler's readings: the
// difference between the last two as a frame, and every CPU's last 32 busy
// values, by kernel number, as a row of blocks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cpu_sampler.h"
#include "result.h"

// Busy values a CPU's history keeps.
constexpr int kHistoryLength = 32;
// Where a history row's blocks start: under the first position of the bar.
constexpr int kHistoryIndent = 15;

// The block of a busy percentage, in eight steps of 12.5 %: below 12.5 % the
// lowest (U+2581), 87.5 % and more the full block (U+2588); UTF-8, 3 bytes.
const char* history_block(double percent);

class LiveMonitor {
 public:
  enum class Step { frame, first_reading, unreadable };

  explicit LiveMonitor(std::string stat_path = "/proc/stat");

  // Takes the reading the next frame starts from; false when unreadable
  // (the next refresh then starts over).
  bool restart();
  // Takes a reading: a new frame from the difference to the previous one, or
  // only the first reading, or nothing (frame and reading stay as they were).
  Step refresh(double interval);

  // The newest frame (format_frame, no clear sequence), each core's row
  // followed by that core's history row; empty before the first.
  const std::string& frame() const { return frame_; }
  // The blocks of one CPU's history, oldest first; empty when it has none.
  std::string history_of(int cpu) const;

 private:
  void remember(int cpu, double busy);
  void forget_absent(const CpuReading& reading);
  void compose(double interval);

  CpuSampler sampler_;
  std::map<int, std::string> history_;  // kernel number: the blocks
  std::vector<double> busy_;            // of the newest frame, with
  std::vector<int> cpus_;               // their kernel numbers
  Result rows_;                         // format_frame's text, reused
  std::string frame_;
};
