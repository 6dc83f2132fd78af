// The console graph: bars, frames, the example frame, a frame sampled from
// fixtures, and the argument walk of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "console_graph.h"
#include "console_run.h"
#include "pseudo_terminal.h"
#include "stat_fixture.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

const std::string kData = MIVANE_TEST_DATA;
const std::string kClear = "\x1b[H\x1b[2J";

TEST(Bar, MarksAreRoundedHalfUpAndClamped) {
  struct Case {
    double percent;
    int marks;
  } cases[] = {{0, 0},    {1.2, 0},    {1.25, 1},  {12.5, 5},  {62.5, 25},    {43.75, 18},
               {100, 40}, {250, 40},   {-5, 0},    {-1.2, 0},  {NAN, 0},      {1e300, 40}};
  for (const Case& c : cases) {
    const std::string b = bar(c.percent);
    ASSERT_EQ(b.size(), 40u) << c.percent;
    EXPECT_EQ(b, std::string(c.marks, '#') + std::string(40 - c.marks, '-')) << c.percent;
  }
}

TEST(Fmt, CutsAt8191Characters) {
  const std::string long_text(10000, 'a');
  EXPECT_EQ(fmt("%s", long_text.c_str()).size(), 8191u);
  EXPECT_EQ(fmt("%d-%s", 7, "x"), "7-x");
}

TEST(MockResult, IsTheExampleFrameByteForByte) {
  const Result r = mock_result();
  EXPECT_EQ(r.out, golden("mock_frame.txt"));
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.code, 0);
}

TEST(FormatFrame, ClearSequenceAndEmptyFrame) {
  Result r;
  format_frame(r, 0.25, {}, 1);
  EXPECT_EQ(r.out, kClear + "CPU usage per core (sample 0.2s)  0 cores\n"
                            "avg     0.0% |----------------------------------------|\n");
}

// The rows are written by hand: byte for byte what printf writes, for values
// of every kind (ties of the last digit among them) and numbers of any width.
TEST(FormatFrame, RowsAreWhatPrintfWrites) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> percent(0, 100);
  std::vector<double> values = {0, 100, 0.05, 0.15, 99.95, 12.25, 43.75, -0.0, -3, 250, NAN, 1e300};
  for (int i = 0; i < 2000; ++i) values.push_back(i % 2 ? percent(random) : std::round(percent(random) * 40) / 40);
  std::vector<int> cpus;
  for (std::size_t i = 0; i < values.size(); ++i) cpus.push_back(i % 5 == 4 ? -1 : static_cast<int>(i * 7 % 9000));
  Result r;
  format_frame(r, 1.0, values, cpus, 0);
  std::string expected = fmt("CPU usage per core (sample 1.0s)  %d cores\n", static_cast<int>(values.size()));
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    expected += (cpus[i] < 0 ? fmt("cpu?   %5.1f%% |", values[i]) : fmt("cpu%-3d %5.1f%% |", cpus[i], values[i])) +
                bar(values[i]) + "|\n";
    sum += values[i];
  }
  expected += fmt("avg   %5.1f%% |", sum / static_cast<double>(values.size())) +
              bar(sum / static_cast<double>(values.size())) + "|\n";
  EXPECT_EQ(r.out, expected);
}

// A line without a number ("cpux") has no CPU to name.
TEST(FormatFrame, ARowWithoutAKernelNumber) {
  Result r;
  format_frame(r, 1.0, {25.0, 50.0}, {7, -1}, 0);
  EXPECT_EQ(r.out, "CPU usage per core (sample 1.0s)  2 cores\n"
                   "cpu7    25.0% |##########------------------------------|\n"
                   "cpu?    50.0% |####################--------------------|\n"
                   "avg    37.5% |###############-------------------------|\n");
}

TEST(OneFrame, UnreadableCountersGiveTheMessageAndNoFrame) {
  Result r;
  EXPECT_EQ(one_frame_at((kData + "/no-such-file").c_str(), r, 0.0, 0), 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.size(), 1u);
  EXPECT_EQ(r.err[0], "mivane: cannot read /proc/stat");

  Result none;
  EXPECT_EQ(one_frame_at("/dev/null", none, 0.0, 0), 1);  // no core line
  EXPECT_EQ(none.out, "");
}

// What a sample's pause does instead of sleeping: `during` (the file changes
// between the two readings).
SampleHooks pausing(std::function<void()> during) {
  SampleHooks hooks;
  hooks.pause = [during](long long) { during(); };
  return hooks;
}

TEST(OneFrame, FileVanishingDuringThePauseFails) {
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, "cpu0 1 0 0 1\n");
  const SampleHooks vanish = pausing([&] { std::remove(path.c_str()); });
  Result r;
  const int rc = one_frame_at(path.c_str(), r, 0.3, 0, &vanish);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::vector<std::string>{"mivane: cannot read /proc/stat"});
}

TEST(OneFrame, StaticCountersDrawAnIdleFrame) {
  Result r;
  ASSERT_EQ(one_frame_at((kData + "/proc_stat_4core.txt").c_str(), r, 0.0, 1), 0);
  EXPECT_EQ(r.out.rfind(kClear + "CPU usage per core (sample 0.0s)  4 cores\n", 0), 0u);
  EXPECT_EQ(count_of(r.out, "  0.0% |----------------------------------------|"), 5);
}

// A CPU that goes offline or comes back during the pause is left out of that
// frame; the others keep their own counters. Every core below is idle, so a
// core paired with another's counters would show up as busy.
TEST(OneFrame, CpusArePairedByTheirKernelNumbers) {
  const std::string four = read_file(kData + "/proc_stat_idle_four.txt");
  const std::string offline = read_file(kData + "/proc_stat_idle_cpu1_offline.txt");
  const std::string back = read_file(kData + "/proc_stat_idle_four_later.txt");
  const std::string three_idle =
      "cpu0     0.0% |----------------------------------------|\n"
      "cpu2     0.0% |----------------------------------------|\n"
      "cpu3     0.0% |----------------------------------------|\n"
      "avg     0.0% |----------------------------------------|\n";
  struct Case {
    std::string first, second;
  } cases[] = {{four, offline}, {offline, back}};
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string path = tmp / "stat";
    write_file(path, c.first);
    const SampleHooks change = pausing([&] { write_file(path, c.second); });
    Result r;
    ASSERT_EQ(one_frame_at(path.c_str(), r, 1.0, 0, &change), 0);
    EXPECT_EQ(r.out, "CPU usage per core (sample 1.0s)  3 cores\n" + three_idle);
  }
}

// Each row is named as the kernel, taskset and the JSON samples name its
// CPU: with CPU 1 offline the busy one is cpu2, not the second row's position.
TEST(OneFrame, RowsCarryTheKernelsCpuNumbers) {
  TempDir tmp;
  StatFixture stat(tmp / "stat");
  stat.add({{0, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  const SampleHooks busy_cpu2 = pausing([&] { stat.add({{0, 50, 50}, {2, 100, 0}, {3, 0, 100}}); });
  Result r;
  ASSERT_EQ(one_frame_at(stat.path().c_str(), r, 1.0, 0, &busy_cpu2), 0);
  EXPECT_EQ(r.out, "CPU usage per core (sample 1.0s)  3 cores\n"
                   "cpu0    50.0% |####################--------------------|\n"
                   "cpu2   100.0% |########################################|\n"
                   "cpu3     0.0% |----------------------------------------|\n"
                   "avg    50.0% |####################--------------------|\n");
}

// Frames are chained: each starts with the reading that ended the one
// before, so what passes while a frame is written is in the next, and a
// frame after the first costs one reading.
TEST(RunFrames, EachFrameStartsWhereTheOneBeforeEnded) {
  TempDir tmp;
  StatFixture stat(tmp / "stat");
  stat.add({{0, 0, 100}});
  SampleHooks hooks;
  hooks.pause = [&](long long) { stat.add({{0, 0, 100}}); };        // idle in every pause
  hooks.drawn = [&](const std::string&) { stat.add({{0, 100, 0}}); };  // busy between frames
  GraphOptions options;
  options.frames = 3;
  options.stat_path = stat.path();
  const Result r = run_frames(options, &hooks);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(count_of(r.out, "cpu0     0.0% |"), 1);
  EXPECT_EQ(count_of(r.out, "cpu0    50.0% |"), 2) << r.out;
}

// Every CPU of a big machine, in every row and in the header.
TEST(RunFrames, AMachineOfThreeHundredCpus) {
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, same_counters_stat(300, "100 0 0 900"));
  SampleHooks hooks;
  hooks.pause = [&](long long) { write_file(path, same_counters_stat(300, "110 0 0 990")); };
  GraphOptions options;
  options.frames = 1;
  options.stat_path = path;
  const Result r = run_frames(options, &hooks);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("CPU usage per core (sample 1.0s)  300 cores\n", 0), 0u);
  EXPECT_EQ(count_of(r.out, "  10.0% |####------------------------------------|\n"), 301);
  EXPECT_NE(r.out.find("\ncpu299  10.0% |"), std::string::npos);
}

// A compact run fits each frame to the terminal's size when it is drawn: a
// resize announced after the first frame gives the second its new form.
TEST(RunFrames, CompactFramesFollowTheTerminalsSize) {
  PseudoTerminal pty(44, 6);
  ASSERT_TRUE(pty.ok());
  TempDir tmp;
  StatFixture stat(tmp / "stat");
  stat.add({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
  SampleHooks hooks;
  hooks.pause = [&](long long) {
    stat.add({{0, 0, 8}, {1, 1, 7}, {2, 4, 4}, {4, 8, 0}, {5, 7, 1}, {6, 3, 97}});
  };
  hooks.drawn = [&](const std::string&) {
    ASSERT_TRUE(pty.resize(80, 24));
    raise(SIGWINCH);
  };
  GraphOptions options;
  options.frames = 2;
  options.compact = true;
  options.terminal_fd = pty.terminal();
  options.stat_path = stat.path();
  const Result r = run_frames(options, &hooks);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "CPU usage per core (sample 1.0s)  6 cores\n"
            "0   0.0% |----------| 4 100.0% |##########|\n"
            "1  12.5% |#---------| 5  87.5% |#########-|\n"
            "2  50.0% |#####-----| 6   3.0% |----------|\n"
            "avg    42.2% |############----------------|\n" +
                kClear +
                "CPU usage per core (sample 1.0s)  6 cores\n"
                "cpu0     0.0% |----------------------------------------|\n"
                "cpu1    12.5% |#####-----------------------------------|\n"
                "cpu2    50.0% |####################--------------------|\n"
                "cpu4   100.0% |########################################|\n"
                "cpu5    87.5% |###################################-----|\n"
                "cpu6     3.0% |#---------------------------------------|\n"
                "avg    42.2% |#################-----------------------|\n");
}

TEST(LogicRun, ArgumentsThatAreNotItsOwnAreUnknownOptions) {
  const std::string usage = golden("console_usage.txt");
  const std::vector<std::vector<std::string>> cases = {
      {"--frames=5"}, {"--frames"}, {"--selftest", "--bogus"}, {"-x"}, {"--logic", "mock"}};
  for (const auto& args : cases) {
    const Result r = logic_run(args, false);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(r.out, usage);
    const std::string& last = args.size() > 1 && args[0] == "--selftest" ? args[1] : args[0];
    EXPECT_EQ(r.err, std::vector<std::string>{"mivane: unknown option " + last});
  }
}

TEST(LogicRun, SelftestDrawsOneFrameOverPointTwoSeconds) {
  const Result r = logic_run({"--selftest", "--frames", "9", "--interval", "5"}, false);
  ASSERT_EQ(r.code, 0) << (r.err.empty() ? "" : r.err[0]);
  EXPECT_EQ(r.out.rfind("CPU usage per core (sample 0.2s)  ", 0), 0u);
  EXPECT_EQ(count_of(r.out, "CPU usage per core"), 1);
  const std::string tail = "selftest: ok (1 frame, /proc/stat parsed)\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(LogicRun, ClearSequenceBeforeEveryFrameAfterTheFirst) {
  const Result three = logic_run({"--frames", "3", "--interval", "0.05"}, false);
  ASSERT_EQ(three.code, 0);
  EXPECT_EQ(count_of(three.out, "CPU usage per core (sample 0.1s)"), 3);
  EXPECT_EQ(count_of(three.out, kClear), 2);
  EXPECT_EQ(three.out.rfind("CPU usage", 0), 0u);
  EXPECT_EQ(three.out.find(kClear + "CPU usage"), three.out.find(kClear));

  const Result one = logic_run({"--frames", "1", "--interval", "0.05"}, false);
  EXPECT_EQ(count_of(one.out, "CPU usage per core"), 1);
  EXPECT_EQ(count_of(one.out, kClear), 0);
}

TEST(LogicRun, RefusedIntervalStopsBeforeSampling) {
  const Result r = logic_run({"--frames", "1", "--interval", "abc"}, false);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::vector<std::string>{
                       "mivane: error: invalid --interval 'abc' (want seconds > 0)"});
}

// The window's hooks: told of each frame before it is sampled, in place of
// the pause, and after each frame with the text so far.
TEST(LogicRun, HooksTakeThePausesAndSeeEveryFrame) {
  std::vector<std::string> events;
  SampleHooks hooks;
  hooks.sampling = [&](long frame, long frames) {
    events.push_back(fmt("frame %ld of %ld", frame, frames));
  };
  hooks.pause = [&](long long ms) { events.push_back(fmt("pause %lld", ms)); };
  hooks.drawn = [&](const std::string& out) {
    events.push_back(fmt("drawn %d", count_of(out, "CPU usage per core")));
  };
  const Result two = logic_run({"--frames", "2", "--interval", "30"}, false, &hooks);
  EXPECT_EQ(two.code, 0);
  EXPECT_EQ(count_of(two.out, "(sample 30.0s)"), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"frame 1 of 2", "pause 30000", "drawn 1",
                                               "frame 2 of 2", "pause 30000", "drawn 2"}));
  events.clear();
  const Result selftest = logic_run({"--selftest"}, false, &hooks);
  EXPECT_EQ(selftest.code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"frame 1 of 1", "pause 200"}));
}

}  // namespace
