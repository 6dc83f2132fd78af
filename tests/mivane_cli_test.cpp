// End to end through the real binary: the entry table, the --interval
// re-append rule, streaming frames, the console CSV log and the exit statuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

using Args = std::vector<std::string>;

// DISPLAY names a display that no test machine runs.
const std::pair<std::string, std::string> kNoDisplay = {"DISPLAY", ":65001"};
const std::string kClear = "\x1b[H\x1b[2J";

RunResult run(const Args& args, RunOptions options = {}) {
  options.env_unset.insert(options.env_unset.end(), {"DISPLAY", "TAMSEL_THEME", "TAMSEL_RENDER_MODE"});
  return run_process(MIVANE_BIN, args, options);
}

RunOptions with_display() {
  RunOptions options;
  options.env_set.push_back(kNoDisplay);
  return options;
}

const std::string kUsage = golden("usage.txt");
const std::string kConsoleUsage = golden("console_usage.txt");
const std::string kThemeList = golden("theme_list.txt");
const std::string kMockFrame = golden("mock_frame.txt");

TEST(Cli, EntryTable) {
  struct Case {
    Args args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, 0, "mivane 1.0.0\n", ""},
      {{"--help", "--bogus"}, 0, kUsage, ""},
      {{"--theme"}, 0, kThemeList, ""},
      {{"--bogus", "--help"}, 2, "", "error: unknown option --bogus\n" + kUsage},
      {{"--theme", "Nord"}, 2, "", "error: unknown theme 'Nord'\n" + kThemeList},
      {{"--logic"}, 2, "", "mivane: unknown logic command\n"},
      {{"--logic", "bogus"}, 2, "", "mivane: unknown logic command\n"},
      {{"--logic", "Mock"}, 2, "", "mivane: unknown logic command\n"},
      {{"--logic", "mock", "extra", "words"}, 0, kMockFrame, ""},
      {{"--theme", "nord", "--logic", "mock"}, 0, kMockFrame, ""},
      // "--logic" counts only as the first leftover argument.
      {{"--frames", "2", "--logic", "mock"}, 2, kConsoleUsage, "mivane: unknown option --logic\n"},
      {{"--logic", "run", "--version"}, 0, "mivane 0.1.0\n", ""},
      {{"--logic", "run", "--help", "--theme=x"}, 2, "",
       "mivane: error: console-only app: GUI option --theme is not supported\n"},
      {{"--logic", "run", "--interval=0"}, 2, "",
       "mivane: error: invalid --interval '0' (want seconds > 0)\n"},
      {{"--frames=5"}, 2, kConsoleUsage, "mivane: unknown option --frames=5\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << bracketed(c.args);
    EXPECT_EQ(r.out, c.out) << bracketed(c.args);
    EXPECT_EQ(r.err, c.err) << bracketed(c.args);
  }
}

TEST(Cli, UnknownThemeInTheEnvironmentStopsAValidCommandLine) {
  RunOptions options;
  options.env_set = {{"TAMSEL_THEME", "bogus"}};
  EXPECT_EQ(run({"--logic", "mock"}, options).exit_status, 2);
  EXPECT_EQ(run({"--theme", "nord", "--logic", "mock"}, options).exit_status, 0);
}

TEST(Cli, SelftestPrintsOneFrameAndItsLine) {
  const RunResult r = run({"--logic", "selftest", "ignored"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("CPU usage per core (sample 0.2s)  ", 0), 0u);
  EXPECT_TRUE(r.out.size() > 42 && r.out.substr(r.out.size() - 42) ==
                                        "selftest: ok (1 frame, /proc/stat parsed)\n");
}

TEST(Cli, WindowedModeWithoutAReachableDisplay) {
  for (const Args& args : {Args{}, Args{"--theme", "nord", "--interval", "2"}, Args{"--interval=0.5"}}) {
    const RunResult r = run(args, with_display());
    EXPECT_EQ(r.exit_status, 1) << bracketed(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mivane: cannot open display\n");
  }
}

TEST(Cli, IntervalPairIsReappendedForTheConsoleGraph) {
  // With DISPLAY set, a plain "--interval" pair still starts the console graph.
  const RunResult pair = run({"--interval", "0.3", "--frames", "1"}, with_display());
  EXPECT_EQ(pair.exit_status, 0) << pair.err;
  EXPECT_EQ(pair.out.rfind("CPU usage per core (sample 0.3s)", 0), 0u);
  // The "=" form only sets the logging interval: the graph keeps its 1 s.
  const RunResult inline_form = run({"--interval=0.3", "--frames", "1"});
  EXPECT_EQ(inline_form.out.rfind("CPU usage per core (sample 1.0s)", 0), 0u);
  // After "--logic" nothing is re-appended: the pair arrives verbatim, once.
  const RunResult logic = run({"--logic", "run", "--interval", "0.3", "--frames", "1"});
  EXPECT_EQ(logic.out.rfind("CPU usage per core (sample 0.3s)", 0), 0u);
}

TEST(Cli, FramesAreClearedBeforeEveryFrameAfterTheFirst) {
  const RunResult r = run({"--frames", "3", "--interval", "0.1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "CPU usage per core (sample 0.1s)"), 3);
  EXPECT_EQ(count_of(r.out, kClear), 2);
  EXPECT_EQ(r.out.rfind("CPU usage", 0), 0u);
}

TEST(Cli, EndlessRunStreamsFramesUntilStopped) {
  RunOptions options;
  options.signal = SIGTERM;
  options.signal_after_seconds = 1.0;
  const RunResult r = run({"--interval", "0.2"}, options);
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_GE(count_of(r.out, "CPU usage per core (sample 0.2s)"), 2);
}

// A huge but valid interval sleeps instead of overflowing the millisecond count.
TEST(Cli, HugeIntervalSleepsUntilStopped) {
  RunOptions options;
  options.signal = SIGTERM;
  options.signal_after_seconds = 0.5;
  options.timeout_seconds = 10;
  const RunResult r = run({"--logic", "run", "--interval", "1e300", "--frames", "1"}, options);
  EXPECT_EQ(r.term_signal, SIGTERM) << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
}

TEST(Cli, VerboseConsoleOptionsLine) {
  const RunResult r = run({"--logic", "run", "--verbose", "--frames", "1"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "mivane: console options: logging=off interval=5s verbosity=1\n");
}

TEST(Cli, ConsoleLogGetsSampleAndShutdownRows) {
  TempDir tmp;
  const std::string path = tmp / "logs/run.csv";
  const RunResult r = run({"--logic", "run", "--logging", path, "--frames", "1", "--interval", "0.1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string& stamp = kUtcStampPattern;
  EXPECT_TRUE(std::regex_match(
      read_file(path),
      std::regex(golden("console_log_header.txt") + stamp + ",mivane,sample,,,,,\n" + stamp + ",mivane,shutdown,,,,,\n")))
      << read_file(path);

  // "--help" after "--logging" is the file name; the run samples normally.
  RunOptions in_tmp;
  in_tmp.cwd = tmp.path();
  const RunResult named = run({"--logic", "run", "--logging", "--help", "--frames", "1", "--interval", "0.1"}, in_tmp);
  EXPECT_EQ(named.exit_status, 0) << named.err;
  EXPECT_EQ(named.out.rfind("CPU usage per core", 0), 0u);
  EXPECT_TRUE(file_exists(tmp / "--help"));
}

TEST(Cli, RefusedConsoleLogExitsTwoAndStaysUntouched) {
  TempDir tmp;
  const std::string path = tmp / "gui.csv";
  write_file(path, "timestamp,app,event\n");
  const FileState before = file_state(path);
  const RunResult r = run({"--logic", "run", "--logging", path, "--frames", "1"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(file_state(path) == before);
}

// exec with an empty argument vector (argc 0) must not crash the entry.
TEST(Cli, EmptyArgumentVector) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    char* argv[] = {nullptr};
    char* envp[] = {nullptr};
    execve(MIVANE_BIN, argv, envp);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // No DISPLAY: the console graph with endless frames; stop it after a moment.
  usleep(300000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
