// display_open_xvfb_test.cpp: mivane against X servers it cannot use: one
// that takes the connection and never answers (a stopped Xvfb) ends the
// program in its time limit, and a screen without a TrueColor visual is
// named as the cause.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "run_process.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(DisplayOpen, AServerThatNeverAnswersEndsTheStartWithStatusOne) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  ASSERT_EQ(kill(xvfb.pid(), SIGSTOP), 0);  // takes connections, answers nothing
  RunOptions options;
  options.timeout_seconds = 30;
  const auto start = Clock::now();
  const RunResult run = run_process(MIVANE_BIN, {}, options);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  kill(xvfb.pid(), SIGCONT);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "mivane: cannot open display\n");
  EXPECT_LT(seconds, 10.0);
}

TEST(DisplayOpen, AScreenWithoutTrueColorIsNamed) {
  XvfbOptions depth8;
  depth8.width = 800;
  depth8.height = 600;
  depth8.depth = 8;
  Xvfb xvfb(depth8);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  RunOptions options;
  options.timeout_seconds = 30;
  const RunResult run = run_process(MIVANE_BIN, {}, options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "mivane: cannot open display: the screen has no TrueColor visual (its visual is "
            "PseudoColor, depth 8)\n");
}

}  // namespace
