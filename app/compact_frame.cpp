// compact_frame.cpp: the choice among rows, columns and blocks for a terminal,
// and the frame's text, every line cut at the terminal's width.
#include "compact_frame.h"

#include <algorithm>

#include "cpu_layout.h"
#include "live_monitor.h"
#include "result.h"

namespace {

constexpr int kRowBar = 40;      // the plain frames' bars
constexpr int kShortestBar = 5;  // a column's bar, in steps of 20 %
constexpr int kCellText = 10;    // a column cell beside number and bar: " 100.0% ||"
constexpr int kAverageText = 16; // "avg   100.0% ||"
constexpr int kWidestNumber = 11;    // "%d" of an int
constexpr int kLargestSide = 65535;  // what the kernel's window size can hold

TermSize usable(TermSize size) {
  const TermSize fallback;
  return {size.columns > 0 ? std::min(size.columns, kLargestSide) : fallback.columns,
          size.rows > 0 ? std::min(size.rows, kLargestSide) : fallback.rows};
}

// Lines between header and average; the cursor waits on the line under the
// frame, so the frame leaves it free.
int cell_lines(TermSize size) { return std::max(size.rows - 3, 0); }

// The kernel's number of a CPU, or "?" for a line without one, as the plain
// frames' rows name it.
std::string number_of(int cpu) { return cpu >= 0 ? std::to_string(cpu) : "?"; }
int width_of(int cpu) { return static_cast<int>(number_of(cpu).size()); }

// As bar() draws its 40 characters, in `length`.
void append_bar(std::string& out, double percent, int length) {
  const int marks = busy_length(percent, length);
  out.append(static_cast<std::size_t>(marks), '#');
  out.append(static_cast<std::size_t>(length - marks), '-');
}

// Ends the line begun at `start`, cut after `columns` characters (UTF-8 ones
// count once: their continuation bytes take no column).
void end_line(std::string& out, std::size_t start, int columns) {
  if (out.size() - start > static_cast<std::size_t>(columns)) {
    int seen = 0;
    for (std::size_t at = start; at < out.size(); ++at) {
      if ((static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) continue;
      if (seen++ == columns) {
        out.resize(at);
        break;
      }
    }
  }
  out += '\n';
}

struct Frame {
  const std::vector<int>& cpus;
  const std::vector<double>& busy;
  const FramePlan& plan;
  int width;
  std::string& out;

  // " 62.5% |#####-----|" after a CPU's number.
  void bar_cell(int i) {
    out += fmt(" %5.1f%% |", busy[i]);
    append_bar(out, busy[i], plan.bar);
    out += '|';
  }

  void row(int i) {
    const std::size_t start = out.size();
    out += fmt("cpu%-3s", number_of(cpus[i]).c_str());
    bar_cell(i);
    end_line(out, start, width);
  }

  void column_line(int line, int count) {
    const std::size_t start = out.size();
    for (int i = line; i < count; i += plan.lines) {
      if (i != line) out += ' ';
      out += fmt("%*s", plan.number_chars, number_of(cpus[i]).c_str());
      bar_cell(i);
    }
    end_line(out, start, width);
  }

  void block_line(int line) {
    const std::size_t start = out.size();
    const int first = line * plan.per_line;
    out += fmt("%*s ", plan.number_chars, number_of(cpus[first]).c_str());
    for (int i = first; i < std::min(first + plan.per_line, plan.shown); ++i)
      out += history_block(busy[i]);
    end_line(out, start, width);
  }
};

}  // namespace

FramePlan plan_frame(int count, int number_chars, TermSize size) {
  size = usable(size);
  const int budget = cell_lines(size);
  number_chars = std::clamp(number_chars, 1, kWidestNumber);
  FramePlan plan;
  plan.number_chars = number_chars;
  plan.shown = std::max(count, 0);
  const int row_width = 3 + std::max(3, number_chars) + kCellText + kRowBar;
  if (count <= 0 || (count <= budget && row_width <= size.columns)) {
    plan.lines = plan.shown;
    return plan;
  }
  const Balance columns = balance(count, budget);
  if (columns.lines > 0) {
    const int cell = (size.columns - (columns.lines - 1)) / columns.lines;
    plan.bar = std::min(kRowBar, cell - number_chars - kCellText);
    if (plan.bar >= kShortestBar) {
      plan.form = FrameForm::columns;
      plan.lines = columns.per_line;
      plan.per_line = columns.lines;
      return plan;
    }
  }
  plan.form = FrameForm::blocks;
  plan.bar = 0;
  const int most = std::max(1, size.columns - number_chars - 1);
  const Balance blocks = balance(count, most);
  if (blocks.lines <= budget) {
    plan.lines = blocks.lines;
    plan.per_line = blocks.per_line;
    return plan;
  }
  // Too small for all: full lines of the first CPUs, and one line for the rest.
  plan.lines = std::max(budget - 1, 0);
  plan.per_line = most;
  plan.shown = plan.lines * most;
  return plan;
}

std::string compact_frame(const std::vector<int>& cpus, const std::vector<double>& busy,
                          double interval, TermSize size) {
  size = usable(size);
  const int count = static_cast<int>(std::min(cpus.size(), busy.size()));
  int number_chars = 1;
  for (int i = 0; i < count; ++i) number_chars = std::max(number_chars, width_of(cpus[i]));
  const FramePlan plan = plan_frame(count, number_chars, size);

  std::string out;
  const int per_cpu = plan.form == FrameForm::blocks ? 4 : number_chars + kCellText + plan.bar + 4;
  out.reserve(static_cast<std::size_t>(plan.shown + 3) * per_cpu + 2 * kRowBar);
  Frame frame{cpus, busy, plan, size.columns, out};
  out += fmt("CPU usage per core (sample %.1fs)  %d cores", interval, count);
  end_line(out, 0, size.columns);
  for (int line = 0; line < plan.lines; ++line) {
    if (plan.form == FrameForm::rows) frame.row(line);
    if (plan.form == FrameForm::columns) frame.column_line(line, count);
    if (plan.form == FrameForm::blocks) frame.block_line(line);
  }
  if (plan.shown < count && cell_lines(size) > 0) {
    const std::size_t start = out.size();
    out += fmt("+%d CPUs not shown", count - plan.shown);
    end_line(out, start, size.columns);
  }

  double sum = 0;
  for (int i = 0; i < count; ++i) sum += busy[i];
  const double average = count == 0 ? 0.0 : sum / static_cast<double>(count);
  const std::size_t start = out.size();
  out += fmt("avg   %5.1f%% |", average);
  append_bar(out, average, std::clamp(size.columns - kAverageText, 0, kRowBar));
  out += '|';
  end_line(out, start, size.columns);
  return out;
}
