// Background service: its timetable on a fake clock, the stop path and the
// sample row format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tm_service.h"

namespace {

// Runs the service loop on a clock that only moves when the loop waits (or
// when `delay_at` says a wait overran), recording when samples happen.
struct FakeClock {
  double now = 0;
  std::vector<double> samples;
  std::vector<double> waits;
  double stop_at = 1e9;
  double delay_at = -1, delay = 0;

  TmServiceEnd run(TmServiceSchedule schedule) {
    TmServiceHooks hooks;
    hooks.elapsed = [this] { return now; };
    hooks.wait = [this](double w) {
      waits.push_back(w);
      now += w;
      if (delay_at >= 0 && now - w >= delay_at && delay > 0) {
        now += delay;  // the process was suspended during this wait
        delay = 0;
      }
    };
    hooks.sample = [this] { samples.push_back(now); };
    hooks.stop_requested = [this] { return now >= stop_at; };
    return tm_service_run(schedule, hooks);
  }
};

TEST(TmService, LoggingAndScreenshotAtHalfSecondInterval) {
  FakeClock clock;
  EXPECT_EQ(clock.run({true, true, 0.5}), TmServiceEnd::screenshot_due);
  EXPECT_EQ(clock.samples, (std::vector<double>{0, 0.5, 1.0, 1.5}));
  EXPECT_DOUBLE_EQ(clock.now, 2.0);
}

TEST(TmService, ScreenshotOnlyWaitsTwoSecondsAndSamplesNothing) {
  FakeClock clock;
  EXPECT_EQ(clock.run({false, true, 5.0}), TmServiceEnd::screenshot_due);
  EXPECT_TRUE(clock.samples.empty());
  EXPECT_EQ(clock.waits, (std::vector<double>{2.0}));
}

TEST(TmService, LongIntervalStillTakesTheScreenshotAtTwoSeconds) {
  FakeClock clock;
  EXPECT_EQ(clock.run({true, true, 5.0}), TmServiceEnd::screenshot_due);
  EXPECT_EQ(clock.samples, (std::vector<double>{0}));
  EXPECT_DOUBLE_EQ(clock.now, 2.0);
}

TEST(TmService, LoggingOnlyRunsUntilStopped) {
  FakeClock clock;
  clock.stop_at = 12;
  EXPECT_EQ(clock.run({true, false, 5.0}), TmServiceEnd::stopped);
  EXPECT_EQ(clock.samples, (std::vector<double>{0, 5, 10}));
}

TEST(TmService, DelayedSampleIsNotFollowedByABurst) {
  FakeClock clock;
  clock.stop_at = 40;
  clock.delay_at = 5;
  clock.delay = 12;  // the wait after the sample at 5 s ends at 22 s
  clock.run({true, false, 5.0});
  // 22 s is past the due times 10, 15, 20: one sample right away, then 5 s apart.
  EXPECT_EQ(clock.samples, (std::vector<double>{0, 5, 22, 27, 32, 37}));
}

TEST(TmService, SampleRowHasFourCounters) {
  std::vector<std::string> values = tm_log_values();
  ASSERT_EQ(values.size(), 4u);
  for (const std::string& value : values) {
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
  }
}

}  // namespace
