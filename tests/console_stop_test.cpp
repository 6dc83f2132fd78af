// How console runs end when they are stopped: a stop signal (SIGINT,
// SIGTERM, SIGHUP) or a closed standard output still gives the console log
// its shutdown row and the exit status stays death by that signal (end to
// end with the real program), and a stop never tears the line being written
// (a JSON stream of a fixture, in a child of the test).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "background_process.h"
#include "console_stop.h"
#include "json_sample.h"
#include "ndjson_check.h"
#include "run_process.h"
#include "stat_fixture.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

using Args = std::vector<std::string>;

const std::string kConsoleRows = golden("console_log_header.txt") + kUtcStampPattern +
                                 ",mivane,sample,,,,,\n" + kUtcStampPattern +
                                 ",mivane,shutdown,,,,,\n";

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Polls `ready` every 2 ms for up to 10 s.
template <typename Ready>
bool wait_for(Ready ready) {
  for (const double deadline = now_seconds() + 10; !ready(); usleep(2000))
    if (now_seconds() > deadline) return false;
  return true;
}

// Ten runs of every stop signal: each waits for the first frame, stops the
// run, and finds the log closed and the run dead of that very signal. The
// run's messages came out as it started, not at an end it never reaches.
TEST(ConsoleStop, StopSignalsGiveTheLogItsShutdownRow) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int run = 0; run < 10; ++run) {
      TempDir tmp;
      const std::string log = tmp / "s.csv";
      BackgroundProcess app(MIVANE_BIN,
                            {"--logic", "run", "--logging", log, "--verbose", "--interval", "0.05"});
      ASSERT_TRUE(wait_for([&] { return app.out().find("avg") != std::string::npos; })) << app.err();
      app.signal(sig);
      EXPECT_EQ(app.wait(10), -1) << strsignal(sig);
      EXPECT_EQ(app.term_signal(), sig);
      EXPECT_TRUE(std::regex_match(read_file(log), std::regex(kConsoleRows)))
          << strsignal(sig) << " run " << run << "\n" << read_file(log);
      EXPECT_EQ(app.err(), "mivane: console options: logging=" + log + " interval=0.05s verbosity=1\n");
    }
  }
}

// A reader that goes away (head) ends the run through SIGPIPE, after the
// shutdown row, for the frames and for the JSON samples alike.
TEST(ConsoleStop, AClosedStandardOutputGivesTheLogItsShutdownRow) {
  for (const char* command : {"--logic run --logging \"$1\" --interval 0.05",
                              "--logging \"$1\" --logic json --frames 0 --interval 0.05"}) {
    for (int run = 0; run < 10; ++run) {
      TempDir tmp;
      const std::string log = tmp / "s.csv";
      RunOptions options;
      options.env_unset = {"DISPLAY"};
      options.timeout_seconds = 10;
      const std::string script =
          "set -o pipefail; \"$0\" " + std::string(command) + " | head -n 1 > /dev/null";
      const RunResult r = run_process("/bin/bash", {"-c", script, MIVANE_BIN, log}, options);
      EXPECT_EQ(r.exit_status, 128 + SIGPIPE) << command << r.err;
      EXPECT_EQ(r.err, "") << command;
      EXPECT_TRUE(std::regex_match(read_file(log), std::regex(kConsoleRows)))
          << command << " run " << run << "\n" << read_file(log);
    }
  }
}

// A JSON stream of a 300-CPU fixture, long lines, written by a child of this
// test into a pipe of one page that the test reads only when it wants to, so
// that the child can be caught halfway through a line.
class ForkedStream {
 public:
  explicit ForkedStream(const std::string& stat) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end_ = ends[0];
    fcntl(read_end_, F_SETPIPE_SZ, 4096);
    std::fflush(nullptr);  // nothing of this process's buffers in the child's stream
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ends[1], STDOUT_FILENO);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      console_stop_install();
      logic_json({"--interval", "0.01", "--frames", "0"}, true, JsonSources{stat.c_str()});
      _exit(1);
    }
    close(ends[1]);
  }
  ~ForkedStream() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (read_end_ >= 0) close(read_end_);
  }
  ForkedStream(const ForkedStream&) = delete;
  ForkedStream& operator=(const ForkedStream&) = delete;

  // True once the pipe holds all it can: the child waits inside a write.
  bool wait_until_full() const {
    const int capacity = fcntl(read_end_, F_GETPIPE_SZ);
    return capacity > 0 && wait_for([&] {
             int unread = 0;
             return ioctl(read_end_, FIONREAD, &unread) == 0 && unread >= capacity;
           });
  }
  void signal(int sig) const { kill(pid_, sig); }
  // Everything up to the end of the stream (the child's end), for 10 s at most.
  std::string read_all() const {
    std::string text;
    char buffer[65536];
    const double deadline = now_seconds() + 10;
    for (pollfd fd{read_end_, POLLIN, 0}; now_seconds() < deadline && poll(&fd, 1, 1000) >= 0;) {
      const ssize_t n = read(read_end_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // The signal that ended the child (waiting up to 10 s), or 0.
  int term_signal() {
    int status = 0;
    if (!wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return 0;
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  int read_end_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class StoppedStream : public ::testing::Test {
 protected:
  void SetUp() override { write_file(stat, same_counters_stat(300, "100 0 0 900")); }
  TempDir dir;
  const std::string stat = dir / "stat";
};

// Stopped while a line is halfway into the pipe, the stream still ends after
// that line: the reader never gets part of an object.
TEST_F(StoppedStream, AStopEndsItAfterTheLineBeingWritten) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ForkedStream run(stat);
    ASSERT_TRUE(run.wait_until_full());
    run.signal(sig);
    const std::string stream = run.read_all();
    EXPECT_EQ(run.term_signal(), sig);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.back(), '\n') << strsignal(sig);
    EXPECT_EQ(ndjson_check(stream), "ok\n") << strsignal(sig);
  }
}

// A reader that never reads would hold a stopped stream for good: a second
// stop signal ends it at once.
TEST_F(StoppedStream, ASecondStopSignalEndsAWriteThatNeverEnds) {
  ForkedStream run(stat);
  ASSERT_TRUE(run.wait_until_full());
  run.signal(SIGTERM);
  run.signal(SIGINT);
  EXPECT_NE(run.term_signal(), 0);
}

// A stop signal the run was started to ignore (nohup) stays ignored.
TEST(ConsoleStop, AnIgnoredHangupStaysIgnored) {
  BackgroundProcess app("/bin/sh", {"-c", "trap '' HUP; exec \"$0\" --interval 0.05", MIVANE_BIN});
  ASSERT_TRUE(wait_for([&] { return count_of(app.out(), "avg") >= 1; }));
  app.signal(SIGHUP);
  const int frames = count_of(app.out(), "avg");
  ASSERT_TRUE(wait_for([&] { return count_of(app.out(), "avg") >= frames + 2; })) << "stopped by SIGHUP";
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(10), -1);
  EXPECT_EQ(app.term_signal(), SIGTERM);
}

}  // namespace
