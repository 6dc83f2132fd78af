// Background service: its timetable and its waits on a fake clock, the stop
// path and the screenshot's exclusion of the close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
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

// A monotonic clock that moves only while the service's wait polls the stop
// pipe: each poll takes `overrun` longer than asked (a loaded machine), and
// one poll ending past `jump_at` takes `jump` more (a SIGSTOP and SIGCONT).
struct PollingClock {
  double now = 0;
  double overrun = 0;
  double jump_at = -1, jump = 0;
  std::vector<double> samples;

  TmWaitHooks wait_hooks() {
    TmWaitHooks hooks;
    hooks.now = [this] { return now; };
    hooks.poll_stop = [this](int ms) {
      now += ms / 1000.0 + overrun;
      if (jump_at >= 0 && now >= jump_at) {
        now += jump;
        jump_at = -1;
      }
      return false;
    };
    return hooks;
  }

  // The service's loop with the real wait on this clock, logging until `stop_at`.
  void run_logging(double interval, double stop_at) {
    const TmWaitHooks polls = wait_hooks();
    TmServiceHooks hooks;
    hooks.elapsed = [this] { return std::floor(now * 1000) / 1000; };
    hooks.wait = [&polls](double w) { tm_service_wait(w, polls); };
    hooks.sample = [this] { samples.push_back(now); };
    hooks.stop_requested = [this, stop_at] { return now >= stop_at; };
    tm_service_run({true, false, interval}, hooks);
  }
};

void expect_near_each(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << "sample " << i;
}

TEST(TmServiceWait, EndsAtTheDeadlineHoweverLongEachPollTook) {
  struct Case {
    double overrun, jump_at, jump, seconds, ends_at;
  } cases[] = {
      {0, -1, 0, 0.5, 0.5},
      {0.001, -1, 0, 5.0, 5.0},    // every 5 ms poll takes 6 ms
      {0.020, -1, 0, 0.5, 0.5},    // or 25 ms
      {0, 1.0, 10.0, 5.0, 11.0},   // stopped at 1 s for 10 s: the deadline is long past
      {0, -1, 0, 0.0004, 0.0004},  // less than a millisecond still polls once
  };
  for (const Case& c : cases) {
    PollingClock clock;
    clock.overrun = c.overrun;
    clock.jump_at = c.jump_at;
    clock.jump = c.jump;
    EXPECT_FALSE(tm_service_wait(c.seconds, clock.wait_hooks()));
    EXPECT_GE(clock.now, c.ends_at) << c.seconds;
    EXPECT_LT(clock.now, c.ends_at + 0.005 + 2 * c.overrun + 0.001) << c.seconds;
  }
}

TEST(TmServiceWait, AStopEndsItAtOnce) {
  int polls = 0;
  TmWaitHooks hooks;
  hooks.now = [] { return 0.0; };
  hooks.poll_stop = [&polls](int) { return ++polls == 3; };
  EXPECT_TRUE(tm_service_wait(3600, hooks));
  EXPECT_EQ(polls, 3);
}

TEST(TmService, RowsKeepTheirTimesWhenPollsRunLate) {
  PollingClock clock;
  clock.overrun = 0.001;  // 20 % late per poll
  clock.run_logging(5.0, 21);
  expect_near_each(clock.samples, {0, 5, 10, 15, 20});
}

// Stopped in the middle of a wait: the overdue sample comes as soon as the
// process runs again, and the next one an interval later.
TEST(TmService, OverdueSampleComesAtOnceAfterTheProcessWasStopped) {
  PollingClock clock;
  clock.jump_at = 1.0;
  clock.jump = 10.0;
  clock.run_logging(5.0, 22);
  expect_near_each(clock.samples, {0, 11, 16, 21});
}

// The window closing while the screenshot is being taken waits for its
// report, so the process cannot end between the file and its message; and
// meanwhile it says it is closing, so a write waiting for a reader gives up.
TEST(TmCaptureGate, CloseWaitsForTheCaptureInProgress) {
  TmCaptureGate gate;
  std::promise<void> capturing;
  std::atomic<bool> reported{false}, saw_closing{false};
  std::thread service([&] {
    std::unique_lock<std::mutex> held = gate.begin_capture();
    ASSERT_TRUE(held.owns_lock());
    EXPECT_FALSE(gate.closing());
    capturing.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate.closing() && std::chrono::steady_clock::now() < until)  // writing the file
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saw_closing = gate.closing();
    reported = true;
  });
  capturing.get_future().wait();
  gate.close_window();
  EXPECT_TRUE(reported);
  EXPECT_TRUE(saw_closing);
  service.join();
}

TEST(TmCaptureGate, NoCaptureBeginsAfterTheClose) {
  TmCaptureGate gate;
  gate.close_window();
  EXPECT_FALSE(gate.begin_capture().owns_lock());
}

}  // namespace
