// Writes that fail, end to end with the real program: a log, a screenshot or
// standard output whose reader goes away or never reads, and a full device.
// A log or a screenshot that cannot be written is reported and ends the run
// with status 1; a closed standard output ends it quietly through SIGPIPE.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "background_process.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_text.h"
#include "user_input.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";

// Opens FIFO $1 for a reader that takes its first line and quits. The FIFO
// is opened read-write first, so that it has its reader before mivane opens
// it, whichever process runs first; the reader's copy is its last one.
const std::string kOneLineReader = "exec 3<>\"$1\"; (head -n1 <&3 >/dev/null &); exec 3<&-; ";

// `script` run by bash with mivane as $0 and `args` as $1...
RunResult shell(const std::string& script, const std::vector<std::string>& args = {},
                bool display = true) {
  std::vector<std::string> words = {"-c", script, MIVANE_BIN};
  words.insert(words.end(), args.begin(), args.end());
  RunOptions options;
  options.timeout_seconds = 30;
  if (!display) options.env_unset = {"DISPLAY"};
  return run_process("/bin/bash", words, options);
}

// The console log on a FIFO whose reader takes one line and quits: the row
// that finds no reader is reported once and the run ends with status 1.
TEST(FailedWrites, ConsoleLogWhoseReaderQuits) {
  TempDir dir;
  const std::string fifo = dir / "pf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunResult r = shell(
      kOneLineReader +
          "exec \"$0\" --logic run --logging \"$1\" --frames 2 --interval .3 >/dev/null",
      {fifo}, false);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("[^\n]*cannot write logging file " + fifo +
                                                 ": Broken pipe\n")))
      << r.err;
}

class WindowWrites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }
  Xvfb xvfb;
  TempDir dir;
};

TEST_F(WindowWrites, LogWhoseReaderQuits) {
  const std::string fifo = dir / "pf2";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunResult r = shell(
      kOneLineReader + "exec \"$0\" --logging \"$1\" --interval 0.2 >/dev/null",
      {fifo});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "error: cannot write logging file " + fifo + ": Broken pipe\n");
}

// A pipe whose reader takes 100 bytes and quits, and a FIFO that nobody
// reads: both are failed screenshots, reported at once.
TEST_F(WindowWrites, ScreenshotThatFindsNoReader) {
  const RunResult pipe = shell("exec \"$0\" --screenshot >(head -c 100 >/dev/null) >/dev/null");
  EXPECT_EQ(pipe.exit_status, 1);
  EXPECT_TRUE(std::regex_match(pipe.err, std::regex("error: cannot write screenshot /dev/fd/[0-9]+\n")))
      << pipe.err;

  const std::string fifo = dir / "unread.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const double started = now_seconds();
  const RunResult unread = shell("exec \"$0\" --screenshot \"$1\" >/dev/null", {fifo});
  EXPECT_FALSE(unread.timed_out);
  EXPECT_EQ(unread.exit_status, 1);
  EXPECT_EQ(unread.err, "error: cannot write screenshot " + fifo + "\n");
  EXPECT_LT(now_seconds() - started, 10.0);
}

// A FIFO whose reader never reads, as the screenshot or the log: what is
// written fills it and then waits for room, and meanwhile the window still
// answers the close button and a stop signal, each ending the run with the
// write that could not be made reported.
TEST_F(WindowWrites, AFifoThatIsNotReadDoesNotHoldUpTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the FIFO's path follows the first
    const char* message;            // after the path
  } cases[] = {
      {"png", {"--screenshot"}, "error: cannot write screenshot FIFO\n"},
      {"csv", {"--logging", "--interval", "0.001"},
       "error: cannot write logging file FIFO: its reader stopped reading\n"},
  };
  for (const Case& c : cases) {
    for (const bool by_signal : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (by_signal ? ", SIGTERM" : ", close button"));
      const std::string fifo = dir / (std::string(by_signal ? "term." : "close.") + c.what);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      const int room = ::fcntl(reader, F_GETPIPE_SZ);
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, fifo);
      BackgroundProcess app(MIVANE_BIN, args);
      const xcb_window_t window = wait_for_window(kTitle);
      ASSERT_NE(window, 0u) << app.err();
      // Full, and the writer waits: a row is written whole into one page of
      // the pipe, so each page may end with less room than a row (at most 128
      // bytes) left unused, and nothing more arrives.
      const int most_unused = (room / 4096 + 1) * 128;
      EXPECT_TRUE(wait_until([&] {
        int before = 0, after = 0;
        if (::ioctl(reader, FIONREAD, &before) != 0 || before <= room - most_unused) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ::ioctl(reader, FIONREAD, &after) == 0 && after == before;
      }))
          << "the FIFO was not filled";
      if (by_signal) {
        app.signal(SIGTERM);
      } else {
        xcb_connection_t* connection = xcb_connect(xvfb.display().c_str(), nullptr);
        send_delete_window(connection, window);
        xcb_disconnect(connection);
      }
      EXPECT_EQ(app.wait(5), 1);
      std::string expected = c.message;
      EXPECT_EQ(app.err(), expected.replace(expected.find("FIFO"), 4, fifo));
      ::close(reader);
    }
  }
}

// The window's exits check standard output as every other run's do.
TEST_F(WindowWrites, StandardOutputOnAFullDevice) {
  const std::string shot = dir / "s.png";
  const RunResult r = shell("exec \"$0\" --screenshot \"$1\" >/dev/full", {shot});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "screenshot written to " + shot +
                       "\nmivane: cannot write standard output: No space left on device\n");

  const std::string log = dir / "x.csv";
  BackgroundProcess app("/bin/sh", {"-c", "exec \"$0\" --logging \"$1\" --interval 0.2 >/dev/full",
                                    MIVANE_BIN, log});
  ASSERT_TRUE(wait_until([&] { return count_of(read_file(log), ",sample,") >= 2; }));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(5), 1);
  EXPECT_EQ(app.err(), "mivane: cannot write standard output: No space left on device\n");
  EXPECT_EQ(count_of(read_file(log), ",shutdown,"), 1);
}

// A reader of standard output that is gone ends the window quietly at the
// first echo, as a closed pipe ends any program, once the log has its
// shutdown row.
TEST_F(WindowWrites, StandardOutputWhoseReaderIsGone) {
  const std::string shot = dir / "s.png", log = dir / "x.csv";
  const RunResult r =
      shell("\"$0\" --logging \"$1\" --screenshot \"$2\" | true; exit ${PIPESTATUS[0]}", {log, shot});
  EXPECT_EQ(r.exit_status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count_of(read_file(log), ",shutdown,"), 1);
}

}  // namespace
