// The live view's sampler on /proc/stat fixtures: the block of a busy value,
// each CPU's bar states and their mean over the newest frames, the frame with
// a history row under every core, histories that grow to 32 values and then
// scroll, CPUs paired and remembered by kernel number, a machine of 300 CPUs,
// and readings that fail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "live_monitor.h"
#include "stat_fixture.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

const std::string kLowest = "\xe2\x96\x81", kHalf = "\xe2\x96\x85", kFull = "\xe2\x96\x88";

std::string blocks(std::initializer_list<int> levels) {
  std::string out;
  for (int level : levels) out += history_block(level * 12.5);
  return out;
}

class LiveMonitorTest : public ::testing::Test {
 protected:
  TempDir dir;
  StatFixture stat{dir / "stat"};
  LiveMonitor monitor{stat.path()};
};

TEST(HistoryBlock, EightStepsFromTheLowestToTheFullBlock) {
  const struct {
    double percent;
    const char* block;
  } cases[] = {
      {0, "\xe2\x96\x81"},     {12.4, "\xe2\x96\x81"}, {12.5, "\xe2\x96\x82"},
      {37.5, "\xe2\x96\x84"},  {50, "\xe2\x96\x85"},   {87.4, "\xe2\x96\x87"},
      {87.5, "\xe2\x96\x88"},  {100, "\xe2\x96\x88"},  {-5, "\xe2\x96\x81"},
      {std::nan(""), "\xe2\x96\x81"}, {1e300, "\xe2\x96\x88"},
  };
  for (const auto& c : cases) EXPECT_STREQ(history_block(c.percent), c.block) << c.percent;
}

// The bar's six states from the line's eight (irq and softirq together, idle
// left out), and with `averaged` the mean of the newest frames' values.
TEST_F(LiveMonitorTest, EachCpuHasItsBarStatesAveragedOverTheFramesAskedFor) {
  const std::string path = dir / "states";
  // user nice system idle iowait irq softirq steal per second, cumulated.
  const unsigned long long per_second[][8] = {
      {40, 10, 20, 5, 10, 5, 5, 5}, {0, 0, 0, 100, 0, 0, 0, 0}, {10, 0, 10, 80, 0, 0, 0, 0}};
  unsigned long long total[8] = {};
  auto second = [&](int k) {
    for (int s = 0; s < 8; ++s) total[s] += per_second[k][s];
    std::string line = "cpu7";
    for (const unsigned long long n : total) line += " " + std::to_string(n);
    write_file(path, "cpu  0 0 0 0 0 0 0 0\n" + line + " 0 0\n");
  };
  LiveMonitor states(path);
  second(0);
  ASSERT_TRUE(states.restart());
  second(0);
  ASSERT_EQ(states.refresh(1.0, 3), LiveMonitor::Step::frame);
  ASSERT_EQ(states.cpus().size(), 1u);
  EXPECT_EQ(states.cpus()[0].cpu, 7);
  EXPECT_FLOAT_EQ(states.cpus()[0].busy, 85);
  const std::array<float, kBarStates> first = {40, 10, 20, 10, 10, 5};
  EXPECT_EQ(states.cpus()[0].states, first);
  second(1);
  second(2);  // two seconds in one frame: 50 % idle, 5 % user, 5 % system
  ASSERT_EQ(states.refresh(1.0, 3), LiveMonitor::Step::frame);
  EXPECT_FLOAT_EQ(states.cpus()[0].busy, (85 + 10) / 2.0f);
  const std::array<float, kBarStates> mean = {22.5f, 5, 12.5f, 5, 5, 2.5f};
  EXPECT_EQ(states.cpus()[0].states, mean);
  EXPECT_EQ(states.average_row(), "avg    47.5% |###################---------------------|");
  second(1);
  ASSERT_EQ(states.refresh(1.0, 1), LiveMonitor::Step::frame);  // the newest alone
  EXPECT_FLOAT_EQ(states.cpus()[0].busy, 0);
  EXPECT_EQ(*states.cpus()[0].history, std::string({char(6), char(0), char(0)}));
}

TEST_F(LiveMonitorTest, EveryCoreRowIsFollowedByItsHistory) {
  stat.add({{0, 100, 100}, {1, 100, 100}});
  EXPECT_EQ(monitor.refresh(1.0), LiveMonitor::Step::first_reading);
  EXPECT_EQ(monitor.frame(), "");
  stat.add({{0, 50, 50}, {1, 100, 0}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_EQ(monitor.frame(),
            "CPU usage per core (sample 1.0s)  2 cores\n"
            "cpu0    50.0% |####################--------------------|\n"
            "               " + kHalf + "\n"
            "cpu1   100.0% |########################################|\n"
            "               " + kFull + "\n"
            "avg    75.0% |##############################----------|\n");
}

TEST_F(LiveMonitorTest, HistoryGrowsToThirtyTwoValuesThenScrolls) {
  stat.add({{0, 0, 80}});
  ASSERT_TRUE(monitor.restart());
  std::string expected;
  for (int i = 1; i <= 40; ++i) {
    const int level = i % 8;
    const unsigned long long busy = level * 10 + 5;  // of every 80 ticks: inside the level
    stat.add({{0, busy, 80 - busy}});
    ASSERT_EQ(monitor.refresh(0.1), LiveMonitor::Step::frame);
    expected += history_block(level * 12.5);
    if (expected.size() > 32 * 3) expected.erase(0, 3);
    ASSERT_EQ(monitor.history_of(0), expected) << "refresh " << i;
  }
  EXPECT_EQ(monitor.history_of(0).size(), 32u * 3);
  EXPECT_NE(monitor.frame().find("               " + expected + "\n"), std::string::npos);
}

// Rows and histories belong to their kernel numbers: while cpu1 is offline,
// the second row is cpu2's with cpu2's history, and cpu1's history waits for
// it to come back.
TEST_F(LiveMonitorTest, AHistoryFollowsItsCpuThroughOfflineAndBack) {
  stat.add({{0, 0, 100}, {1, 100, 0}, {2, 50, 50}});
  ASSERT_TRUE(monitor.restart());
  stat.add({{0, 0, 100}, {1, 100, 0}, {2, 50, 50}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_EQ(monitor.history_of(1), kFull);

  stat.offline(1);
  stat.add({{0, 0, 100}, {2, 50, 50}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_NE(monitor.frame().find("2 cores\ncpu0     0.0% |"), std::string::npos);
  EXPECT_NE(monitor.frame().find("cpu2    50.0% |####################--------------------|\n"
                                 "               " + kHalf + kHalf + "\n"),
            std::string::npos)
      << monitor.frame();
  EXPECT_EQ(monitor.history_of(1), kFull);

  stat.online(1);  // came online during the pause: not in this frame yet
  stat.add({{0, 0, 100}, {1, 0, 100}, {2, 50, 50}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_NE(monitor.frame().find("2 cores\n"), std::string::npos);
  EXPECT_EQ(monitor.history_of(1), kFull);
  stat.add({{0, 0, 100}, {1, 0, 100}, {2, 50, 50}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_EQ(monitor.history_of(1), kFull + kLowest);
  EXPECT_EQ(monitor.history_of(0), blocks({0, 0, 0, 0}));
  EXPECT_EQ(monitor.history_of(2), blocks({4, 4, 4, 4}));
}

// A big machine: every CPU has its row and its history, and the header
// counts them all.
TEST_F(LiveMonitorTest, AMachineOfThreeHundredCpus) {
  write_file(stat.path(), same_counters_stat(300, "100 0 0 900"));
  ASSERT_TRUE(monitor.restart());
  write_file(stat.path(), same_counters_stat(300, "110 0 0 990"));
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  const std::string& frame = monitor.frame();
  EXPECT_EQ(frame.rfind("CPU usage per core (sample 1.0s)  300 cores\n", 0), 0u);
  EXPECT_EQ(count_of(frame, "  10.0% |####------------------------------------|\n"), 301);
  EXPECT_NE(frame.find("\ncpu299  10.0% |"), std::string::npos);
  EXPECT_EQ(monitor.history_of(299), kLowest);
}

TEST_F(LiveMonitorTest, AFailedReadingKeepsTheFrameAndThePreviousReading) {
  EXPECT_FALSE(monitor.restart());  // no file yet
  EXPECT_EQ(monitor.refresh(1.0), LiveMonitor::Step::unreadable);
  stat.add({{0, 0, 100}});
  EXPECT_EQ(monitor.refresh(1.0), LiveMonitor::Step::first_reading);
  stat.add({{0, 100, 0}});
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  const std::string frame = monitor.frame();

  write_file(stat.path(), "");  // a reading that fails
  EXPECT_EQ(monitor.refresh(1.0), LiveMonitor::Step::unreadable);
  EXPECT_EQ(monitor.frame(), frame);
  stat.add({{0, 50, 50}});  // a frame again, from the last good reading on
  ASSERT_EQ(monitor.refresh(1.0), LiveMonitor::Step::frame);
  EXPECT_EQ(monitor.history_of(0), kFull + kHalf);
}

}  // namespace
