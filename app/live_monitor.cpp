// live_monitor.cpp: the live view's readings, each CPU's shares and history
// by kernel number, and the frame text with a history row under every
// core's row.
#include "live_monitor.h"

#include <algorithm>

#include "console_graph.h"

namespace {

constexpr const char* kBlocks[] = {"\xe2\x96\x81", "\xe2\x96\x82", "\xe2\x96\x83",
                                   "\xe2\x96\x84", "\xe2\x96\x85", "\xe2\x96\x86",
                                   "\xe2\x96\x87", "\xe2\x96\x88"};

// The bar's states from the line's: user, nice, system, irq + softirq, iowait,
// steal; the busy value first.
std::array<float, kBarStates + 1> bar_shares(const CpuShares& s) {
  return {float(s.busy),     float(s.state[0]), float(s.state[1]),
          float(s.state[2]), float(s.state[5] + s.state[6]), float(s.state[4]),
          float(s.state[7])};
}

}  // namespace

int busy_level(double percent) {
  // Compared before the conversion, so NaN and huge values stay defined.
  const int level = percent >= 100 ? 7 : percent > 0 ? static_cast<int>(percent / 12.5) : 0;
  return std::min(level, 7);
}

const char* history_block(double percent) { return kBlocks[busy_level(percent)]; }

LiveMonitor::LiveMonitor(std::string stat_path)
    : sampler_(std::move(stat_path), CpuSampler::Open::kept) {}

bool LiveMonitor::restart() {
  sampler_.restart();
  return sampler_.read();
}

LiveMonitor::Step LiveMonitor::refresh(double interval, int averaged) {
  if (!sampler_.read()) return Step::unreadable;
  if (!sampler_.paired()) return Step::first_reading;
  const CpuReading& before = sampler_.earlier();
  const CpuReading& now = sampler_.latest();
  averaged = std::clamp(averaged, 1, kMostFramesAveraged);
  std::size_t shown = 0;
  pair_readings(before, now, [&](int i, int j, int k) {
    if (cpus_.size() <= std::size_t(k)) cpus_.resize(std::size_t(k) + 1);
    LiveCpu& cpu = cpus_[std::size_t(k)];
    cpu.cpu = now.cpu[j];
    remember(track_of(k, cpu.cpu), cpu_shares(before.ticks[i].data(), now.ticks[j].data()), averaged, cpu);
    shown = std::size_t(k) + 1;
  });
  cpus_.resize(shown);
  slots_.resize(shown);
  forget_absent(now);
  interval_ = interval;
  composed_ = false;
  return Step::frame;
}

// The track at `position` of the last frame when it is the same CPU's (the
// usual case: the file lists the same CPUs in the same order), else looked up.
LiveMonitor::Track& LiveMonitor::track_of(int position, int cpu) {
  const std::size_t at = std::size_t(position);
  if (slots_.size() <= at) slots_.resize(at + 1, nullptr);
  Track*& slot = slots_[at];
  if (slot == nullptr || slot->cpu != cpu) {
    slot = &tracks_[cpu];
    slot->cpu = cpu;
  }
  return *slot;
}

void LiveMonitor::remember(Track& track, const CpuShares& shares, int averaged, LiveCpu& shown) {
  if (track.levels.size() >= std::size_t(kHistoryLength)) track.levels.erase(0, 1);
  track.levels += char(busy_level(shares.busy));
  track.newest = (track.newest + 1) % kMostFramesAveraged;
  track.recent[std::size_t(track.newest)] = bar_shares(shares);
  track.filled = std::min(track.filled + 1, kMostFramesAveraged);

  const int n = std::min(averaged, track.filled);
  std::array<float, kBarStates + 1> sum{};
  for (int back = 0; back < n; ++back) {
    const auto& frame = track.recent[std::size_t((track.newest - back + kMostFramesAveraged) %
                                                 kMostFramesAveraged)];
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += frame[k];
  }
  shown.busy = sum[0] / float(n);
  for (int k = 0; k < kBarStates; ++k) shown.states[std::size_t(k)] = sum[std::size_t(k) + 1] / float(n);
  shown.history = &track.levels;
}

// A CPU that went offline keeps its track for when it comes back, unless
// the kernel numbers seen outgrow what a reading can hold.
void LiveMonitor::forget_absent(const CpuReading& reading) {
  if (tracks_.size() <= static_cast<std::size_t>(kMaxCores)) return;
  const auto begin = reading.cpu.begin();
  const auto end = reading.cpu.end();
  for (auto it = tracks_.begin(); it != tracks_.end();)
    it = std::find(begin, end, it->first) == end ? tracks_.erase(it) : std::next(it);
  std::fill(slots_.begin(), slots_.end(), nullptr);  // some may point at erased tracks
}

double LiveMonitor::average() const {
  double sum = 0;
  for (const LiveCpu& cpu : cpus_) sum += cpu.busy;
  return cpus_.empty() ? 0.0 : sum / double(cpus_.size());
}

std::string LiveMonitor::average_row() const {
  const double mean = average();
  return fmt("avg   %5.1f%% |", mean) + bar(mean) + "|";
}

std::string LiveMonitor::history_of(int cpu) const {
  const auto found = tracks_.find(cpu);
  std::string blocks;
  if (found == tracks_.end()) return blocks;
  for (const char level : found->second.levels) blocks += kBlocks[int(level)];
  return blocks;
}

const std::string& LiveMonitor::frame() const {
  if (!composed_) compose();
  return frame_;
}

void LiveMonitor::compose() const {
  std::vector<double> busy;
  busy.reserve(cpus_.size());
  for (const LiveCpu& cpu : cpus_) busy.push_back(cpu.busy);
  rows_.out.clear();
  std::vector<int> cpus;
  cpus.reserve(cpus_.size());
  for (const LiveCpu& cpu : cpus_) cpus.push_back(cpu.cpu);
  format_frame(rows_, interval_, busy, cpus, 0);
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
      frame_ += history_of(cpus_[line - 1].cpu);
      frame_ += '\n';
    }
    start = end;
  }
  composed_ = true;
}
