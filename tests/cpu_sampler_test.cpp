// The /proc/stat sampler on fixtures: the scan of the core lines, the two
// ways of opening the file, pairing by kernel number, busy values and
// per-state shares, the aggregate line of the window log's rows, and the
// pause's length.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu_readings.h"
#include "cpu_sampler.h"
#include "log_values.h"
#include "temp_dir.h"

namespace {

using Ticks = std::vector<unsigned long long>;
const std::string kData = MIVANE_TEST_DATA;

std::vector<int> cpus_of(const CpuReading& r) { return r.cpu; }

TEST(ReadCpuLines, SkipsTheAggregateLineAndKeepsIdlePlusIowait) {
  const CpuReading r = reading_at("proc_stat_4core.txt");
  ASSERT_EQ(r.cores(), 4);
  EXPECT_EQ(r.idle(0), 13343292u + 6130u);
  EXPECT_EQ(r.idle(3), 13256701u + 3286u);
}

// guest and guest_nice are already part of user and nice: counting them again
// would inflate the total (and the busy share) on hosts running VMs.
TEST(ReadCpuLines, TotalLeavesOutGuestTime) {
  const CpuReading r = reading_at("proc_stat_guest.txt");
  ASSERT_EQ(r.cores(), 2);
  EXPECT_EQ(r.total(0), 1000u + 100 + 300 + 7000 + 100 + 20 + 20 + 10);
  EXPECT_EQ(r.total(1), 2000u + 200 + 600 + 13000 + 100 + 30 + 30 + 0);
  EXPECT_EQ(r.idle(1), 13100u);
  EXPECT_EQ(Ticks(r.ticks[1].begin(), r.ticks[1].end()), (Ticks{2000, 200, 600, 13000, 100, 30, 30, 0}));
}

TEST(ReadCpuLines, OddLinesAreSkippedOrPaddedWithZeros) {
  const CpuReading r = reading_at("proc_stat_odd_lines.txt");
  // Kept: "cpu0" with four counters, "cpux" (any fourth character but a
  // blank), "cpu3" with a counter at 2^64-1 (its total wraps like the kernel's).
  ASSERT_EQ(r.cores(), 3);
  EXPECT_EQ(r.idle(0), 80u);
  EXPECT_EQ(r.total(0), 100u);
  EXPECT_EQ(r.idle(1), 10u);
  EXPECT_EQ(r.total(1), 40u);
  EXPECT_EQ(r.idle(2), 1u);
  EXPECT_EQ(r.total(2), 0u);
  EXPECT_EQ(cpus_of(r), (std::vector<int>{0, -1, 3}));  // "cpux": no number
}

TEST(ReadCpuLines, RecordsEachCoresKernelNumber) {
  EXPECT_EQ(cpus_of(reading_at("proc_stat_idle_cpu1_offline.txt")), (std::vector<int>{0, 2, 3}));
  const CpuReading big = reading_of("cpu12 1 0 0 1\ncpu1234567890 1 0 0 1\n");
  EXPECT_EQ(cpus_of(big), (std::vector<int>{12, -1}));  // too long for a CPU number
}

// Counters as %llu takes them, whatever their form: signs (a minus wraps),
// 19 digits, 20 digits past 2^64 - 1 (held there), tabs and runs of blanks.
TEST(ReadCpuLines, CountersReadAsLongLongConversionsDo) {
  const CpuReading r = reading_of(
      "cpu0 -1 +2 18446744073709551616 9999999999999999999 007\n"
      "cpu1\t3\t 4  5 \t6 18446744073709551615\n");
  ASSERT_EQ(r.cores(), 2);
  EXPECT_EQ(Ticks(r.ticks[0].begin(), r.ticks[0].begin() + 5),
            (Ticks{18446744073709551615u, 2, 18446744073709551615u, 9999999999999999999u, 7}));
  EXPECT_EQ(Ticks(r.ticks[1].begin(), r.ticks[1].begin() + 5),
            (Ticks{3, 4, 5, 6, 18446744073709551615u}));
}

// Every core line up to the most CPUs a kernel can have; lines past them are
// not read.
TEST(ReadCpuLines, ReadsUpToTheKernelsMostCpus) {
  for (const int lines : {300, kMaxCores + 8}) {
    std::string text = "cpu  1 1 1 1\n";
    for (int i = 0; i < lines; ++i) text += "cpu" + std::to_string(i) + " " + std::to_string(i) + " 0 0 9\n";
    const CpuReading r = reading_of(text);
    const int cores = std::min(lines, 8192);
    ASSERT_EQ(r.cores(), cores);
    EXPECT_EQ(r.total(cores - 1), cores - 1 + 9u);
    EXPECT_EQ(r.cpu[cores - 1], cores - 1);
  }
}

// The tail of a line longer than the 512-byte buffer is not read as a line,
// and a NUL byte does not hide where a line ends.
TEST(ReadCpuLines, LineTailsAreNotLines) {
  const std::string overlong =
      "cpu0 1 0 0 1\nintr " + std::string(600, '0') + "cpu9 5 5 5 5\ncpu1 2 0 0 2\n";
  const CpuReading r = reading_of(overlong);
  ASSERT_EQ(r.cores(), 2);
  EXPECT_EQ(r.total(1), 4u);
  const CpuReading nul = reading_of(std::string("cpu0 1 0 0 1\0junk\n", 18) + "cpu1 2 0 0 2\n");
  ASSERT_EQ(nul.cores(), 2);
  EXPECT_EQ(nul.total(1), 4u);
}

// Either way of opening: a missing file, one without a core line and what is
// no regular file (a FIFO without a writer would block, /dev/zero never
// ends) are no reading, and leave the readings held as they were.
TEST(CpuSampler, MissingEmptyAndOddFilesAreNoReading) {
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  for (const CpuSampler::Open open : {CpuSampler::Open::per_reading, CpuSampler::Open::kept}) {
    for (const std::string& path : {kData + "/no-such-file", std::string("/dev/null"), tmp / "fifo",
                                    std::string("/dev/zero")})
      EXPECT_FALSE(CpuSampler(path, open).read()) << path;
  }
  const std::string path = tmp / "stat";
  write_file(path, "cpu0 1 0 0 1\n");
  CpuSampler sampler(path);
  ASSERT_TRUE(sampler.read());
  ASSERT_TRUE(sampler.read());
  write_file(path, "intr 0\n");
  EXPECT_FALSE(sampler.read());
  EXPECT_TRUE(sampler.started());
  EXPECT_FALSE(sampler.paired());  // the reading that failed took earlier()'s place
  EXPECT_EQ(sampler.latest().total(0), 2u);
}

// Kept open, the file is read from its start every time, as it is now; the
// reading before stays at hand for the pair.
TEST(CpuSampler, KeptOpenEveryReadingStartsAfresh) {
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, "cpu0 1 0 0 1\ncpu1 2 0 0 2\n");
  CpuSampler sampler(path, CpuSampler::Open::kept);
  ASSERT_TRUE(sampler.read());
  ASSERT_TRUE(sampler.read());
  EXPECT_TRUE(sampler.paired());
  write_file(path, "cpu3 7 0 0 7\n");
  ASSERT_TRUE(sampler.read());
  EXPECT_EQ(sampler.earlier().cores(), 2);
  EXPECT_EQ(cpus_of(sampler.latest()), std::vector<int>{3});
  EXPECT_EQ(sampler.latest().ticks[0][0], 7u);
  sampler.restart();
  EXPECT_FALSE(sampler.started());
}

// A kept file whose reading failed is opened afresh: a file put in its
// place is read from then on.
TEST(CpuSampler, KeptOpenAFailedReadingOpensTheFileAfresh) {
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, "cpu0 1 0 0 1\n");
  CpuSampler sampler(path, CpuSampler::Open::kept);
  ASSERT_TRUE(sampler.read());
  write_file(path, "");
  EXPECT_FALSE(sampler.read());
  write_file(tmp / "stat.new", "cpu5 9 0 0 9\n");
  ASSERT_EQ(std::rename((tmp / "stat.new").c_str(), path.c_str()), 0);
  ASSERT_TRUE(sampler.read());
  EXPECT_EQ(cpus_of(sampler.latest()), std::vector<int>{5});
}

CpuReading idle_reading(const std::vector<int>& cpus, unsigned long long idle) {
  CpuReading r;
  for (const int cpu : cpus) r.add(cpu, {1000 * static_cast<unsigned long long>(cpu + 1), 0, 0, idle});
  return r;
}

TEST(PairReadings, PairsTheCpusOfBothReadingsInTheOrderOfTheSecond) {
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
    const CpuReading before = idle_reading(c.before, 100), after = idle_reading(c.after, 200);
    std::vector<int> paired;
    const int n = pair_readings(before, after, [&](int i, int j, int k) {
      EXPECT_EQ(k, static_cast<int>(paired.size()));
      EXPECT_EQ(before.cpu[i], after.cpu[j]);
      // The counters travel with their CPU.
      EXPECT_EQ(before.ticks[i][0], after.ticks[j][0]);
      paired.push_back(after.cpu[j]);
    });
    EXPECT_EQ(n, static_cast<int>(c.paired.size()));
    EXPECT_EQ(paired, c.paired);
  }
}

TEST(BusyPercent, UnchangedTotalIsZeroAndBackwardsCountersAreClamped) {
  struct Case {
    unsigned long long idle1, total1, idle2, total2;
    double busy;
  } cases[] = {
      {100, 200, 175, 300, 25.0},
      {100, 200, 100, 200, 0.0},  // dt = 0
      {100, 200, 200, 250, 0.0},  // more idle than total: below 0
      {500, 500, 400, 600, 0.0},  // idle went backwards: a wrapped, huge di
      {400, 600, 400, 500, 100.0},  // total went backwards: a wrapped, huge dt
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(busy_percent(c.idle1, c.total1, c.idle2, c.total2), c.busy) << c.total2;
}

// A CPU that went offline is left out; every other keeps its own counters
// (all are idle, so a core paired with another's counters would be busy).
TEST(BusyValues, OneValuePerCpuInBothReadings) {
  const std::vector<double> busy =
      busy_values(reading_at("proc_stat_idle_four.txt"), reading_at("proc_stat_idle_cpu1_offline.txt"));
  EXPECT_EQ(busy, (std::vector<double>{0, 0, 0}));
}

void expect_shares(const CpuShares& shares, const std::vector<double>& states, double busy,
                   const std::string& where) {
  for (int k = 0; k < kCpuStates; ++k) EXPECT_NEAR(shares.state[k], states[k], 1e-9) << where << " state " << k;
  EXPECT_NEAR(shares.busy, busy, 1e-9) << where;
}

TEST(CpuShares, EachStatesPartOfTheTimeThatPassed) {
  const double third = 100.0 / 3;
  struct Case {
    const char* what;
    Ticks before, after;
    std::vector<double> states;
    double busy;
  } cases[] = {
      {"every state", {0, 0, 0, 0, 0, 0, 0, 0}, {30, 10, 20, 30, 5, 2, 2, 1}, {30, 10, 20, 30, 5, 2, 2, 1}, 65},
      {"no time passed", {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // iowait can go backwards: it adds nothing, the rest share 100, and
      // busy is the part that is neither idle nor iowait of the same time
      // (by the totals, 1 - (90 idle + iowait) / 290 would say 68.97).
      {"iowait went backwards", {100, 0, 100, 1000, 50, 0, 0, 0}, {200, 0, 200, 1100, 40, 0, 0, 0},
       {third, 0, third, third, 0, 0, 0, 0}, 2 * third},
      {"iowait 500 to 495", {0, 0, 0, 0, 500, 0, 0, 0}, {10, 0, 0, 90, 495, 0, 0, 0},
       {10, 0, 0, 90, 0, 0, 0, 0}, 10},  // by the totals 10.53
      {"idle 100000 to 50000", {0, 0, 0, 100000, 0, 0, 0, 0}, {100, 0, 0, 50000, 0, 0, 0, 0},
       {100, 0, 0, 0, 0, 0, 0, 0}, 100},  // by the totals 0
      // Fresh counters after a CPU came back: nothing passed, busy clamped.
      {"every counter went backwards", {1000, 0, 0, 9000, 0, 0, 0, 0}, {10, 0, 0, 90, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) expect_shares(cpu_shares(c.before.data(), c.after.data()), c.states, c.busy, c.what);
}

// guest (500) is already inside user (600): counted again, user would be 40 %
// and busy 80 %.
TEST(CpuShares, GuestTimeIsNotCountedTwice) {
  const CpuReading before = reading_of("cpu0 0 0 0 0 0 0 0 0 0 0\n");
  const CpuReading after = reading_of("cpu0 600 0 100 300 0 0 0 0 500 0\n");
  expect_shares(cpu_shares(before.ticks[0].data(), after.ticks[0].data()), {60, 0, 10, 30, 0, 0, 0, 0}, 70, "guest");
}

// The window log's row: user, system, idle and iowait of the aggregate line,
// nice left out; what the line lacks is 0.
TEST(ReadAggregate, TheWindowLogsCountersOfTheAggregateLine) {
  unsigned long long v[kCpuStates];
  read_aggregate((kData + "/proc_stat_4core.txt").c_str(), v);
  EXPECT_EQ(Ticks(v, v + 5), (Ticks{10132153, 290696, 3084719, 46828483, 16683}));
  TempDir tmp;
  const struct {
    std::string text;
    Ticks first_five;
  } cases[] = {
      {"cpu  1 2 3\ncpu0 1 2 3 4 5\n", {1, 2, 3, 0, 0}},
      {"cpu0 1 2 3 4 5\n", {0, 0, 0, 0, 0}},  // no aggregate line first
      {"", {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    write_file(tmp / "stat", c.text);
    read_aggregate((tmp / "stat").c_str(), v);
    EXPECT_EQ(Ticks(v, v + 5), c.first_five) << c.text;
  }
  read_aggregate((kData + "/no-such-file").c_str(), v);
  EXPECT_EQ(Ticks(v, v + kCpuStates), Ticks(kCpuStates, 0));
}

TEST(TmLogValues, FourCountersOfThisMachine) {
  ASSERT_EQ(kLogFields.size(), 4u);
  const std::vector<std::string> values = tm_log_values();
  ASSERT_EQ(values.size(), kLogFields.size());
  for (const std::string& value : values) {
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
  }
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

}  // namespace
