// live_monitor.cpp: the live view's readings, the histories by kernel number
// and the frame text with a history row under every core's row.
#include "live_monitor.h"

#include <algorithm>

#include "console_graph.h"

namespace {

constexpr std::size_t kBlockBytes = 3;  // U+2581..U+2588 in UTF-8
constexpr const char* kBlocks[] = {"\xe2\x96\x81", "\xe2\x96\x82", "\xe2\x96\x83",
                                   "\xe2\x96\x84", "\xe2\x96\x85", "\xe2\x96\x86",
                                   "\xe2\x96\x87", "\xe2\x96\x88"};

}  // namespace

const char* history_block(double percent) {
  // Compared before the conversion, so NaN and huge values stay defined.
  const int level = percent >= 100 ? 7 : percent > 0 ? static_cast<int>(percent / 12.5) : 0;
  return kBlocks[std::min(level, 7)];
}

LiveMonitor::LiveMonitor(std::string stat_path) : sampler_(std::move(stat_path)) {}

bool LiveMonitor::restart() {
  sampler_.restart();
  return sampler_.read();
}

LiveMonitor::Step LiveMonitor::refresh(double interval) {
  if (!sampler_.read()) return Step::unreadable;
  if (!sampler_.paired()) return Step::first_reading;
  const CpuReading& before = sampler_.earlier();
  const CpuReading& now = sampler_.latest();
  busy_.clear();
  cpus_.clear();
  pair_readings(before, now, [&](int i, int j, int) {
    busy_.push_back(busy_percent(before.idle(i), before.total(i), now.idle(j), now.total(j)));
    cpus_.push_back(now.cpu[j]);
  });
  for (std::size_t k = 0; k < cpus_.size(); ++k) remember(cpus_[k], busy_[k]);
  forget_absent(now);
  compose(interval);
  return Step::frame;
}

std::string LiveMonitor::history_of(int cpu) const {
  const auto found = history_.find(cpu);
  return found == history_.end() ? std::string() : found->second;
}

void LiveMonitor::remember(int cpu, double busy) {
  std::string& blocks = history_[cpu];
  if (blocks.empty()) blocks.reserve(kHistoryLength * kBlockBytes);
  if (blocks.size() >= kHistoryLength * kBlockBytes) blocks.erase(0, kBlockBytes);
  blocks += history_block(busy);
}

// A CPU that went offline keeps its history for when it comes back, unless
// the kernel numbers seen outgrow what a reading can hold.
void LiveMonitor::forget_absent(const CpuReading& reading) {
  if (history_.size() <= static_cast<std::size_t>(kMaxCores)) return;
  const auto begin = reading.cpu.begin();
  const auto end = reading.cpu.end();
  for (auto it = history_.begin(); it != history_.end();)
    it = std::find(begin, end, it->first) == end ? history_.erase(it) : std::next(it);
}

void LiveMonitor::compose(double interval) {
  rows_.out.clear();
  format_frame(rows_, interval, busy_, cpus_, 0);
  const std::string& rows = rows_.out;
  frame_.clear();
  // Line 0 is the header, lines 1..n the cores, the last one the average.
  std::size_t start = 0;
  for (std::size_t line = 0; start < rows.size(); ++line) {
    const std::size_t newline = rows.find('\n', start);
    const std::size_t end = newline == std::string::npos ? rows.size() : newline + 1;
    frame_.append(rows, start, end - start);
    if (line >= 1 && line <= cpus_.size()) {
      frame_.append(kHistoryIndent, ' ');
      frame_ += history_[cpus_[line - 1]];
      frame_ += '\n';
    }
    start = end;
  }
}
