// End to end: `mivane --compact` on pseudo-terminals of the goal sizes and on
// fixtures of 64 to 4096 CPUs read as /proc/stat (root only), a resize
// between frames, 80 x 24 without a terminal, and the plain frames, byte for
// byte, without the option.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "proc_stat_mount.h"
#include "pseudo_terminal.h"
#include "result.h"
#include "run_process.h"
#include "screen_text.h"
#include "stat_fixture.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

using Args = std::vector<std::string>;

const std::string kClear = "\x1b[H\x1b[2J";
const std::string kIdleBlock = "\xe2\x96\x81";  // U+2581

class CompactConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_read_fixture_as_proc_stat()) GTEST_SKIP() << "no private mount namespace here";
  }
  // A machine of `cpus` CPUs whose counters stand still: every one idle.
  std::string fixture(int cpus) {
    const std::string path = tmp_ / ("stat" + std::to_string(cpus));
    write_file(path, same_counters_stat(cpus, "100 0 0 900"));
    return path;
  }
  TempDir tmp_;
};

// The frames written from `from` on that are whole (ending in the average
// line), each without its clear sequence.
std::vector<std::string> whole_frames(const std::string& out, std::size_t from = 0) {
  std::vector<std::string> frames;
  std::size_t start = from;
  while (start < out.size()) {
    std::size_t end = out.find(kClear, start + 1);
    std::string frame = out.substr(start, end == std::string::npos ? end : end - start);
    if (frame.rfind(kClear, 0) == 0) frame.erase(0, kClear.size());
    const std::size_t last = frame.rfind('\n', frame.size() >= 2 ? frame.size() - 2 : 0);
    const bool whole = !frame.empty() && frame.back() == '\n' &&
                       frame.compare(last == std::string::npos ? 0 : last + 1, 4, "avg ") == 0;
    if (whole) frames.push_back(frame);
    if (end == std::string::npos) break;
    start = end;
  }
  return frames;
}

// A frame within columns x rows, the line under it left for the cursor,
// showing `cpus` CPUs once each: a cell has one "%" (the average too), a
// block is one character.
void expect_fits(const std::string& frame, int columns, int rows, int cpus, const std::string& at) {
  const std::vector<std::string> lines = lines_of(frame);
  EXPECT_LE(static_cast<int>(lines.size()), rows - 1) << at << "\n" << frame;
  for (const std::string& line : lines) EXPECT_LE(columns_of(line), columns) << at << ": " << line;
  EXPECT_EQ(lines.front(), "CPU usage per core (sample 0.1s)  " + std::to_string(cpus) + " cores")
      << at;
  EXPECT_EQ(count_of(frame, "%") - 1 + count_of(frame, "\xe2\x96"), cpus) << at;
}

std::string blocks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kIdleBlock;
  return text;
}

// 64 idle CPUs in four columns of sixteen, as 80 x 24 shows them.
std::string idle_columns_line(int line) {
  std::string text;
  for (int column = 0; column < 4; ++column)
    text += fmt("%s%2d   0.0%% |-------|", column > 0 ? " " : "", column * 16 + line);
  return text;
}

// The plain frame of `cpus` idle CPUs sampled over 0.1 s.
std::string plain_idle_frame(int cpus) {
  const std::string idle_bar = "|" + std::string(40, '-') + "|\n";
  std::string text = fmt("CPU usage per core (sample 0.1s)  %d cores\n", cpus);
  for (int cpu = 0; cpu < cpus; ++cpu) text += fmt("cpu%-3d   0.0%% ", cpu) + idle_bar;
  return text + "avg     0.0% " + idle_bar;
}

Args compact_args(const Args& more) {
  Args args = {"--compact", "--interval", "0.1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(CompactConsole, TheGoalSizes) {
  struct Case {
    int cpus, columns, rows;
    int cell_lines;
    std::string first, last;  // cell lines
  } cases[] = {
      {64, 80, 24, 16, idle_columns_line(0), idle_columns_line(15)},
      {256, 80, 24, 4, "  0 " + blocks(64), "192 " + blocks(64)},
      {4096, 200, 60, 22, "   0 " + blocks(187), "3927 " + blocks(169)},
  };
  for (const Case& c : cases) {
    const std::string at = fmt("%d CPUs in %d x %d", c.cpus, c.columns, c.rows);
    TerminalProcess run(c.columns, c.rows, kUnshare,
                        reading_fixture(fixture(c.cpus), MIVANE_BIN, compact_args({"--frames", "1"})));
    ASSERT_EQ(run.wait(60), 0) << at << ": " << run.err();
    const std::vector<std::string> frames = whole_frames(run.out());
    ASSERT_EQ(frames.size(), 1u) << at << "\n" << run.out();
    expect_fits(frames[0], c.columns, c.rows, c.cpus, at);
    const std::vector<std::string> lines = lines_of(frames[0]);
    ASSERT_EQ(static_cast<int>(lines.size()), c.cell_lines + 2) << at;
    EXPECT_EQ(lines[1], c.first) << at;
    EXPECT_EQ(lines[c.cell_lines], c.last) << at;
    EXPECT_EQ(lines.back(), "avg     0.0% |" + std::string(40, '-') + "|") << at;
  }
}

// Each frame takes the terminal's size when it is drawn: rows once they fit,
// blocks in a small terminal; a stop signal still ends the run as ever.
TEST_F(CompactConsole, AResizeBetweenFramesChangesTheForm) {
  TerminalProcess run(80, 24, kUnshare, reading_fixture(fixture(64), MIVANE_BIN, compact_args({})));
  const auto frame_where = [&](std::size_t from, const std::string& line) {
    return [from, line](const std::string& out) {
      for (const std::string& frame : whole_frames(out, from))
        if (frame.find("\n" + line + "\n") != std::string::npos) return true;
      return false;
    };
  };
  ASSERT_TRUE(run.read_until(frame_where(0, idle_columns_line(0)), 30)) << run.out() << run.err();

  std::size_t from = run.out().size();
  ASSERT_TRUE(run.resize(80, 70));
  const std::string last_row = "cpu63    0.0% |" + std::string(40, '-') + "|";
  ASSERT_TRUE(run.read_until(frame_where(from, last_row), 30)) << run.out().substr(from);
  std::vector<std::string> frames = whole_frames(run.out(), from);
  EXPECT_EQ(frames.back(), plain_idle_frame(64));

  from = run.out().size();
  ASSERT_TRUE(run.resize(48, 10));
  ASSERT_TRUE(run.read_until(frame_where(from, "32 " + blocks(32)), 30)) << run.out().substr(from);
  frames = whole_frames(run.out(), from);
  expect_fits(frames.back(), 48, 10, 64, "64 CPUs in 48 x 10");

  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(30), -1);
  EXPECT_EQ(run.term_signal(), SIGTERM);
}

// Standard output no terminal: 80 x 24, after "--logic run" as well.
TEST_F(CompactConsole, WithoutATerminalEightyByTwentyFour) {
  const std::string stat = fixture(64);
  for (const Args& args : {compact_args({"--frames", "1"}),
                           Args{"--logic", "run", "--compact", "--frames", "1", "--interval", "0.1"}}) {
    RunOptions options;
    options.timeout_seconds = 60;
    const RunResult r = run_process(kUnshare, reading_fixture(stat, MIVANE_BIN, args), options);
    ASSERT_EQ(r.exit_status, 0) << bracketed(args) << r.err;
    expect_fits(r.out, 80, 24, 64, bracketed(args));
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 18u) << bracketed(args);
    EXPECT_EQ(lines[1], idle_columns_line(0));
    EXPECT_EQ(lines[16], idle_columns_line(15));
  }
}

// Without the option the frames are the plain ones on any terminal, however
// far they reach past its last line.
TEST_F(CompactConsole, WithoutTheOptionThePlainFrames) {
  const std::string stat = fixture(64);
  const Args args = {"--frames", "2", "--interval", "0.1"};
  const std::string expected = plain_idle_frame(64) + kClear + plain_idle_frame(64);
  for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{40, 10}}) {
    TerminalProcess run(columns, rows, kUnshare, reading_fixture(stat, MIVANE_BIN, args));
    ASSERT_EQ(run.wait(60), 0) << run.err();
    EXPECT_EQ(run.out(), expected) << columns << " x " << rows;
  }
  RunOptions options;
  options.timeout_seconds = 60;
  EXPECT_EQ(run_process(kUnshare, reading_fixture(stat, MIVANE_BIN, args), options).out, expected);
}

}  // namespace
