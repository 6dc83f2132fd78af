// The window started with standard descriptors closed, end to end under
// Xvfb: the X connection never takes the number of standard output, so the
// start-up echo cannot corrupt its protocol stream, and the screenshot run
// ends as it does with every descriptor open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace {

TEST(ClosedStandardDescriptors, TheScreenshotIsTakenAndTheRunEnds) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  for (const char* closed : {">&-", "<&- >&- 2>&-"}) {
    TempDir dir;
    const std::string shot = dir / "s.png";
    RunOptions options;
    options.timeout_seconds = 20;
    const RunResult r = run_process(
        "/bin/sh", {"-c", "exec \"$0\" --screenshot \"$1\" " + std::string(closed), MIVANE_BIN, shot},
        options);
    EXPECT_FALSE(r.timed_out) << closed;
    EXPECT_EQ(r.exit_status, 0) << closed << "\n" << r.err;
    EXPECT_EQ(read_file(shot).substr(0, 8), "\x89PNG\r\n\x1a\n") << closed;
  }
}

}  // namespace
