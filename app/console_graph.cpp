// Frame formatting, the graph's own options and its run of frames.
#include "console_graph.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "compact_frame.h"
#include "console_stop.h"
#include "console_terminal.h"
#include "cpu_sampler.h"
#include "json_text.h"
#include "tm_options.h"

namespace {

constexpr const char* kClear = "\x1b[H\x1b[2J";

void reject_option(Result& r, const std::string& argument) {
  r.err.push_back(fmt("mivane: unknown option %s", argument.c_str()));
  usage_lines(r);
  r.code = 2;
}

// The rows are written in place, by hand, as printf would write them: they
// are written for every core of every frame.

// 40 characters: percent * 0.4 rounded half up "#", the rest "-".
void append_bar(std::string& out, double percent) {
  const double marks = percent / 100 * 40 + 0.5;
  // Compared before the conversion: NaN, negative and huge values stay defined.
  const int n = marks >= 40 ? 40 : marks >= 1 ? static_cast<int>(marks) : 0;
  out.append(static_cast<std::size_t>(n), '#');
  out.append(static_cast<std::size_t>(40 - n), '-');
}

// "cpu%-3d " of the CPU's number, or "cpu?   " for a line without one.
void append_label(std::string& out, int cpu) {
  char text[16] = "cpu?";
  char* end = cpu >= 0 ? std::to_chars(text + 3, text + sizeof text, cpu).ptr : text + 4;
  while (end < text + 6) *end++ = ' ';
  *end++ = ' ';
  out.append(text, end);
}

// "%5.1f%% |", the bar and "|\n".
void append_value_row(std::string& out, double percent) {
  const std::size_t start = out.size();
  // Exactly printf's digits (json_text.h); what no busy value is goes to printf.
  if (std::isfinite(percent) && !std::signbit(percent))
    json_append_fixed(out, percent, 1);
  else
    out += fmt("%.1f", percent);
  if (out.size() - start < 5) out.insert(start, 5 - (out.size() - start), ' ');
  out += "% |";
  append_bar(out, percent);
  out += "|\n";
}

// The frame of `busy`: fitted to the terminal's size now when one is
// followed, else the plain one.
void append_frame(Result& result, double interval, const CoreBusy& busy, int clear,
                  TerminalFollower* terminal) {
  if (terminal == nullptr) return format_frame(result, interval, busy.busy, busy.cpus, clear);
  if (clear) result.out += kClear;
  result.out += compact_frame(busy.cpus, busy.busy, interval, terminal->size());
}

// A frame from `sampler`: its first reading is the one the sampler holds
// (the frame before's second), or a new one for a first frame.
int sample_frame(CpuSampler& sampler, Result& result, double interval, int clear,
                 const SampleHooks* hooks, TerminalFollower* terminal = nullptr) {
  if (sampler.started() || sampler.read()) {
    if (hooks != nullptr && hooks->pause)
      hooks->pause(pause_milliseconds(interval));
    else
      console_pause(interval);
    if (sampler.read()) {
      append_frame(result, interval, core_busy(sampler.earlier(), sampler.latest()), clear,
                   terminal);
      return 0;
    }
  }
  result.err.push_back(kStatUnreadable);
  return 1;
}

}  // namespace

int one_frame_at(const char* stat_path, Result& result, double interval, int clear,
                 const SampleHooks* hooks) {
  CpuSampler sampler(stat_path);
  return sample_frame(sampler, result, interval, clear, hooks);
}

int one_frame(Result& result, double interval, int clear, const SampleHooks* hooks) {
  return one_frame_at(kStatPath, result, interval, clear, hooks);
}

std::string bar(double percent) {
  std::string text;
  append_bar(text, percent);
  return text;
}

void format_frame(Result& result, double interval, const std::vector<double>& values,
                  const std::vector<int>& cpus, int clear) {
  std::string& out = result.out;
  if (clear) out += kClear;
  out += fmt("CPU usage per core (sample %.1fs)  %d cores\n", interval,
             static_cast<int>(values.size()));
  out.reserve(out.size() + (values.size() + 1) * 64);
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    append_label(out, i < cpus.size() ? cpus[i] : -1);
    append_value_row(out, values[i]);
    sum += values[i];
  }
  out += "avg   ";
  append_value_row(out, values.empty() ? 0.0 : sum / static_cast<double>(values.size()));
}

void format_frame(Result& result, double interval, const std::vector<double>& values, int clear) {
  std::vector<int> positions(values.size());
  std::iota(positions.begin(), positions.end(), 0);
  format_frame(result, interval, values, positions, clear);
}

void usage_lines(Result& result) {
  result.out +=
      "mivane - live ASCII CPU usage graph per core\n"
      "Usage: mivane [--interval SEC] [--frames N] [--selftest] [--compact]\n"
      "  --interval SEC  seconds between samples (default 1.0)\n"
      "  --frames N      frames to draw, 0 = forever (default 0)\n"
      "  --selftest      draw one frame and exit 0\n"
      "  --compact       fit every CPU into the terminal's size\n"
      "  --help          show this help\n";
}

Result mock_result() {
  Result r;
  format_frame(r, 1.0, {62.5, 25.0, 87.5, 0.0}, 0);
  r.out += "example per-core usage, sampled over 1.0s\n";
  return r;
}

bool parse_graph_options(const std::vector<std::string>& args, GraphOptions& options, Result& r) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--selftest") {
      options.selftest = true;
    } else if (a == "--compact") {
      options.compact = true;
    } else if (a == "--interval" && has_value) {
      // The pre-check has refused any other text by the same rule.
      if (!tm_parse_seconds(args[++i].c_str(), options.interval)) {
        reject_option(r, args[i]);
        return false;
      }
    } else if (a == "--frames" && has_value) {
      options.frames = std::strtol(args[++i].c_str(), nullptr, 10);
    } else {
      reject_option(r, a);
      return false;
    }
  }
  return true;
}

Result run_frames(const GraphOptions& options, const SampleHooks* hooks) {
  Result r;
  auto sampling = [hooks](long frame, long of) {
    if (hooks != nullptr && hooks->sampling) hooks->sampling(frame, of);
  };
  auto stopped = [hooks] { return hooks != nullptr && hooks->stopped && hooks->stopped(); };
  std::optional<TerminalFollower> terminal;
  if (options.compact) terminal.emplace(options.terminal_fd);
  TerminalFollower* fitted = terminal ? &*terminal : nullptr;
  if (options.selftest) {
    if (stopped()) return r;
    sampling(1, 1);
    CpuSampler once(options.stat_path);
    r.code = sample_frame(once, r, 0.2, 0, hooks, fitted);
    if (stopped()) return Result{};
    if (r.code == 0) r.out += "selftest: ok (1 frame, /proc/stat parsed)\n";
    return r;
  }

  const long frames = options.frames;
  // Kept open: a frame after the first costs one read and nothing more.
  CpuSampler sampler(options.stat_path, CpuSampler::Open::kept);
  for (long drawn = 0; !stopped();) {
    Result f;
    const int clear = drawn > 0 && frames != 1;
    sampling(drawn + 1, frames > 0 ? frames : 0);
    const int rc = sample_frame(sampler, f, options.interval, clear, hooks, fitted);
    if (stopped()) break;
    r.out += f.out;
    r.err.insert(r.err.end(), f.err.begin(), f.err.end());
    if (rc != 0) {
      r.code = 1;
      return r;
    }
    ++drawn;
    if (hooks != nullptr && hooks->drawn) hooks->drawn(r.out);
    if (options.stream && !stream_out(r)) return r;
    console_stop_if_asked();  // after the frame, never within it
    if (frames > 0 && drawn >= frames) return r;
  }
  return r;
}
