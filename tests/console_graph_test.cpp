// Sampling and the console graph: counter parsing on fixtures, busy values,
// bars, frames, the example frame and the argument walk of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "change_after_read.h"
#include "console_graph.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

const std::string kData = MIVANE_TEST_DATA;
const std::string kClear = "\x1b[H\x1b[2J";

struct Counters {
  unsigned long long idle[kMaxCores] = {};
  unsigned long long total[kMaxCores] = {};
  int cores = 0;
};

Counters parse_text(const std::string& text) {
  Counters c;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  c.cores = read_stat_from(file, c.idle, c.total);
  std::fclose(file);
  return c;
}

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

TEST(ReadStat, SkipsTheAggregateLineAndKeepsIdlePlusIowait) {
  Counters c;
  c.cores = read_stat_at((kData + "/proc_stat_4core.txt").c_str(), c.idle, c.total);
  ASSERT_EQ(c.cores, 4);
  EXPECT_EQ(c.idle[0], 13343292u + 6130u);
  EXPECT_EQ(c.idle[3], 13256701u + 3286u);
}

// guest and guest_nice are already part of user and nice: counting them again
// would inflate the total (and the busy share) on hosts running VMs.
TEST(ReadStat, TotalLeavesOutGuestTime) {
  Counters c;
  c.cores = read_stat_at((kData + "/proc_stat_guest.txt").c_str(), c.idle, c.total);
  ASSERT_EQ(c.cores, 2);
  EXPECT_EQ(c.total[0], 1000u + 100 + 300 + 7000 + 100 + 20 + 20 + 10);
  EXPECT_EQ(c.total[1], 2000u + 200 + 600 + 13000 + 100 + 30 + 30 + 0);
  EXPECT_EQ(c.idle[1], 13100u);
}

TEST(ReadStat, OddLinesAreSkippedOrPaddedWithZeros) {
  Counters c;
  c.cores = read_stat_at((kData + "/proc_stat_odd_lines.txt").c_str(), c.idle, c.total);
  // Kept: "cpu0" with four counters, "cpux" (any fourth character but a
  // blank), "cpu3" with a counter at 2^64-1 (its total wraps like the kernel's).
  ASSERT_EQ(c.cores, 3);
  EXPECT_EQ(c.idle[0], 80u);
  EXPECT_EQ(c.total[0], 100u);
  EXPECT_EQ(c.idle[1], 10u);
  EXPECT_EQ(c.total[1], 40u);
  EXPECT_EQ(c.idle[2], 1u);
  EXPECT_EQ(c.total[2], 0u);
}

TEST(ReadStat, RecordsEachCoresKernelNumber) {
  Counters c;
  int cpu[kMaxCores];
  c.cores = read_stat_at((kData + "/proc_stat_odd_lines.txt").c_str(), c.idle, c.total, cpu);
  ASSERT_EQ(c.cores, 3);
  EXPECT_EQ(std::vector<int>(cpu, cpu + 3), (std::vector<int>{0, -1, 3}));  // "cpux": no number
  const std::string big = "cpu12 1 0 0 1\ncpu1234567890 1 0 0 1\n";
  std::FILE* file = fmemopen(const_cast<char*>(big.data()), big.size(), "r");
  ASSERT_EQ(read_stat_from(file, c.idle, c.total, cpu), 2);
  std::fclose(file);
  EXPECT_EQ(cpu[0], 12);
  EXPECT_EQ(cpu[1], -1);  // too long for a CPU number
}

TEST(ReadStat, StopsAt256Cores) {
  std::string text = "cpu  1 1 1 1\n";
  for (int i = 0; i < 300; ++i) text += "cpu" + std::to_string(i) + " " + std::to_string(i) + " 0 0 9\n";
  const Counters c = parse_text(text);
  ASSERT_EQ(c.cores, 256);
  EXPECT_EQ(c.total[255], 255u + 9u);
}

// The tail of a line longer than the 512-byte buffer is not read as a line,
// and a NUL byte does not hide where a line ends.
TEST(ReadStat, LineTailsAreNotLines) {
  const std::string overlong =
      "cpu0 1 0 0 1\nintr " + std::string(600, '0') + "cpu9 5 5 5 5\ncpu1 2 0 0 2\n";
  const Counters c = parse_text(overlong);
  ASSERT_EQ(c.cores, 2);
  EXPECT_EQ(c.total[1], 4u);
  const Counters nul = parse_text(std::string("cpu0 1 0 0 1\0junk\n", 18) + "cpu1 2 0 0 2\n");
  ASSERT_EQ(nul.cores, 2);
  EXPECT_EQ(nul.total[1], 4u);
}

TEST(ReadStat, MissingFileAndEmptyFile) {
  Counters c;
  EXPECT_EQ(read_stat_at((kData + "/no-such-file").c_str(), c.idle, c.total), -1);
  EXPECT_EQ(read_stat_at("/dev/null", c.idle, c.total), 0);
}

TEST(BusyValues, UnchangedTotalIsZeroAndBackwardsCountersAreClamped) {
  const unsigned long long idle1[] = {100, 100, 100, 500, 400};
  const unsigned long long total1[] = {200, 200, 200, 500, 600};
  const unsigned long long idle2[] = {175, 100, 200, 400, 400};
  const unsigned long long total2[] = {300, 200, 250, 600, 500};
  const std::vector<double> busy = busy_values(idle1, total1, idle2, total2, 5);
  ASSERT_EQ(busy.size(), 5u);
  EXPECT_DOUBLE_EQ(busy[0], 25.0);
  EXPECT_DOUBLE_EQ(busy[1], 0.0);    // dt = 0
  EXPECT_DOUBLE_EQ(busy[2], 0.0);    // more idle than total: below 0
  EXPECT_DOUBLE_EQ(busy[3], 0.0);    // idle went backwards: a wrapped, huge di
  EXPECT_DOUBLE_EQ(busy[4], 100.0);  // total went backwards: a wrapped, huge dt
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

TEST(OneFrame, FileVanishingDuringThePauseFails) {
  char dir[] = "/tmp/mivane-graph-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("cpu0 1 0 0 1\n", f);
  std::fclose(f);
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::remove(path.c_str());
  });
  Result r;
  const int rc = one_frame_at(path.c_str(), r, 0.3, 0);
  remover.join();
  rmdir(dir);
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

StatReading reading_of(const std::vector<int>& cpus, unsigned long long idle) {
  StatReading r;
  for (const int cpu : cpus) {
    r.cpu[r.cores] = cpu;
    r.idle[r.cores] = idle;
    r.total[r.cores++] = idle + 1000 * static_cast<unsigned long long>(cpu + 1);
  }
  return r;
}

TEST(PairByCpu, KeepsTheCoresOfBothReadingsInTheOrderOfTheSecond) {
  struct Case {
    std::vector<int> before, after, paired;
  } cases[] = {
      {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {{0, 1, 2, 3}, {0, 2, 3}, {0, 2, 3}},  // cpu1 went offline
      {{0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3}},  // cpu1 came online
      {{0, 1}, {2, 3}, {}},
      {{3, 2, 1, 0}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {{-1, 0, -1}, {-1, 0, -1}, {-1, 0, -1}},  // lines without a number pair in order
  };
  for (const Case& c : cases) {
    StatReading before = reading_of(c.before, 100), after = reading_of(c.after, 200);
    ASSERT_EQ(pair_by_cpu(before, after), static_cast<int>(c.paired.size()));
    EXPECT_EQ(std::vector<int>(after.cpu, after.cpu + after.cores), c.paired);
    EXPECT_EQ(std::vector<int>(before.cpu, before.cpu + before.cores), c.paired);
    // The counters travel with their CPU.
    for (int i = 0; i < before.cores; ++i) {
      EXPECT_EQ(before.total[i], 100 + 1000 * static_cast<unsigned long long>(c.paired[i] + 1));
      EXPECT_EQ(after.total[i] - after.idle[i], before.total[i] - before.idle[i]);
    }
  }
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
      "cpu1     0.0% |----------------------------------------|\n"
      "cpu2     0.0% |----------------------------------------|\n"
      "avg     0.0% |----------------------------------------|\n";
  struct Case {
    std::string first, second;
  } cases[] = {{four, offline}, {offline, back}};
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string path = tmp / "stat";
    write_file(path, c.first);
    Result r;
    {
      const ChangeAfterRead change(path, c.second);
      ASSERT_EQ(one_frame_at(path.c_str(), r, 1.0, 0), 0);
    }
    EXPECT_EQ(r.out, "CPU usage per core (sample 1.0s)  3 cores\n" + three_idle);
  }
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

TEST(PauseMilliseconds, WholeSecondsPlusTheFractionTruncated) {
  const struct {
    double seconds;
    long long milliseconds;
  } cases[] = {
      {0.2, 200}, {1.0, 1000}, {2.0, 2000}, {1.9999, 1999}, {0.0005, 0}, {0.0, 0}, {-1.0, 0},
      {std::nan(""), 0}, {1e300, 9000000000000000LL}, {HUGE_VAL, 9000000000000000LL},
  };
  for (const auto& c : cases) EXPECT_EQ(pause_milliseconds(c.seconds), c.milliseconds) << c.seconds;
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
