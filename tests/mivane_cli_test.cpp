// End to end through the real binary: the entry table, the --interval
// re-append rule, streaming frames, the console CSV log, the JSON sample
// stream and the exit statuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "log_target.h"
#include "ndjson_check.h"
#include "result.h"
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
// A console log of one run: the header, its sample row and its shutdown row.
const std::string kConsoleRows = golden("console_log_header.txt") + kUtcStampPattern +
                                 ",mivane,sample,,,,,\n" + kUtcStampPattern +
                                 ",mivane,shutdown,,,,,\n";

std::string with_path(std::string text, const std::string& path) {
  const std::size_t at = text.find("PATH");
  return at == std::string::npos ? text : text.replace(at, 4, path);
}

// Runs mivane with its standard output on /dev/full.
RunResult run_into_full_device(const Args& args) {
  Args shell = {"-c", "exec \"$0\" \"$@\" > /dev/full", MIVANE_BIN};
  shell.insert(shell.end(), args.begin(), args.end());
  RunOptions options;
  options.env_unset = {"DISPLAY", "TAMSEL_THEME", "TAMSEL_RENDER_MODE"};
  options.timeout_seconds = 10;
  return run_process("/bin/sh", shell, options);
}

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
      {{"--compact=1"}, 2, kConsoleUsage, "mivane: unknown option --compact=1\n"},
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

// Whatever the path is, the run ends promptly: with the rows, or with a message.
TEST(Cli, ConsoleLogOnEveryKindOfPath) {
  TempDir tmp;
  const std::string cannot_open = "mivane: error: cannot open logging file PATH\n";
  struct Case {
    LogPlace place;
    int status;
    std::string err;  // PATH stands for the path
  } cases[] = {
      {LogPlace::regular_file, 0, ""},
      {LogPlace::fifo_with_reader, 0, ""},
      {LogPlace::terminal, 0, ""},
      {LogPlace::fifo_without_reader, 2, cannot_open},
      {LogPlace::directory, 2, cannot_open},
      {LogPlace::read_only, 2, cannot_open},
      {LogPlace::full_device, 1, "mivane: cannot write logging file PATH: No space left on device\n"},
  };
  for (const Case& c : cases) {
    const LogTarget target(c.place, tmp);
    SCOPED_TRACE(target.path());
    RunOptions options;
    options.timeout_seconds = 5;
    const RunResult r =
        run({"--logic", "run", "--logging", target.path(), "--frames", "1", "--interval", "0.1"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, with_path(c.err, target.path()));
    if (c.status == 0) {
      EXPECT_TRUE(std::regex_match(target.arrived(), std::regex(kConsoleRows))) << target.arrived();
    }
  }
}

// Standard output as the log streams the rows between the frames.
TEST(Cli, ConsoleLogOnStandardOutput) {
  RunOptions options;
  options.timeout_seconds = 5;
  const RunResult r = run({"--logic", "run", "--logging", "/dev/stdout", "--frames", "1"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string frame = "CPU usage per core[^]*avg[^\n]*\n";
  const std::string header = golden("console_log_header.txt");
  EXPECT_TRUE(std::regex_match(r.out, std::regex(header + kUtcStampPattern + ",mivane,sample,,,,,\n" +
                                                 frame + kUtcStampPattern + ",mivane,shutdown,,,,,\n")))
      << r.out;
}

// A file that ends mid-line (a header without its line end, a row torn by a
// crash) gets "\n" before the first new row, and stays the program's own.
TEST(Cli, ConsoleLogEndingMidLineGetsALineEndFirst) {
  const std::string header = golden_line("console_log_header.txt");
  for (const std::string& start : {header, header + "\n2026-12-22T06:18:41Z,mivane,sam"}) {
    TempDir tmp;
    const std::string path = tmp / "log.csv";
    write_file(path, start);
    const Args args = {"--logic", "run", "--logging", path, "--frames", "1", "--interval", "0.1"};
    ASSERT_EQ(run(args).exit_status, 0);
    const std::string rows = kUtcStampPattern + ",mivane,sample,,,,,\n" + kUtcStampPattern +
                             ",mivane,shutdown,,,,,\n";
    const std::string after_first = read_file(path);
    ASSERT_EQ(after_first.compare(0, start.size() + 1, start + "\n"), 0) << after_first;
    EXPECT_TRUE(std::regex_match(after_first.substr(start.size() + 1), std::regex(rows))) << after_first;
    EXPECT_EQ(run(args).exit_status, 0) << "the second run refused the file";
  }
}

// A disk that fills during the run: the sample row still fits, the shutdown
// row at the end does not (a file size limit of 1024 bytes, SIGXFSZ ignored).
TEST(Cli, ShutdownRowThatCannotBeWrittenEndsWithStatusOne) {
  TempDir tmp;
  const std::string path = tmp / "log.csv";
  std::string content = golden("console_log_header.txt");
  const std::size_t room = 1024 - 40 - 1;  // a sample row is 40 bytes, a shutdown row 42
  while (content.size() + 41 <= room) content += "2026-12-22T06:18:41Z,mivane,sample,,,,,\n";
  content += std::string(room - content.size() - 1, ',') + "\n";
  write_file(path, content);
  RunOptions options;
  options.env_unset = {"DISPLAY"};
  const RunResult r = run_process(
      "/bin/bash",
      {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" --logic run --logging \"$1\" --frames 1 --interval 0.1",
       MIVANE_BIN, path},
      options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "mivane: cannot write logging file " + path + ": File too large\n");
  EXPECT_EQ(r.out.rfind("CPU usage per core", 0), 0u);
  EXPECT_EQ(count_of(read_file(path), ",sample,"), count_of(content, ",sample,") + 1);
}

TEST(Cli, FailedWritesToStandardOutputExitOne) {
  const Args cases[] = {{"--logic", "mock"},   {"--frames", "1", "--interval", "0.1"},
                        {"--logic", "selftest"}, {"--help"},
                        {"--version"},          {"--theme"},
                        {"--logic", "run", "--help"}, {"--logic", "json", "--interval", "0.1"}};
  for (const Args& args : cases) {
    const RunResult r = run_into_full_device(args);
    EXPECT_EQ(r.exit_status, 1) << bracketed(args);
    EXPECT_EQ(r.err, "mivane: cannot write standard output: No space left on device\n")
        << bracketed(args);
  }
}

// A reader that goes away still ends an endless run through SIGPIPE.
TEST(Cli, ClosedPipeEndsAnEndlessRun) {
  for (const char* args : {"--interval 0.1", "--logic json --interval 0.1 --frames 0"}) {
    RunOptions options;
    options.env_unset = {"DISPLAY"};
    options.timeout_seconds = 10;
    const RunResult r = run_process(
        "/bin/bash",
        {"-c", "set -o pipefail; \"$0\" $1 | head -c 1 > /dev/null", MIVANE_BIN, args}, options);
    EXPECT_FALSE(r.timed_out) << args;
    EXPECT_EQ(r.exit_status, 128 + SIGPIPE) << args;
  }
}

// A standard descriptor closed at start gets /dev/null before anything else
// is opened: no log takes its number, so nothing meant for a terminal ever
// lands among the log's rows, and what is left open works as ever.
TEST(Cli, ClosedStandardDescriptorsAreNeverTheLog) {
  const Args frame = {"--frames", "1", "--interval", "0.1"};
  struct Case {
    const char* closed;  // the shell's redirection
    Args args;           // after "--logic run --logging LOG"
    int status;
    bool frame_shown, message_shown;  // on the descriptors left open
  } cases[] = {
      {">&-", frame, 0, false, false},
      {"2>&-", {"--verbose", "--frames", "1", "--interval", "0.1"}, 0, true, false},
      {"2>&-", {"--bogus"}, 2, false, false},
      {"<&-", {"--verbose", "--frames", "1", "--interval", "0.1"}, 0, true, true},
      {"<&- >&- 2>&-", frame, 0, false, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string log = tmp / "c.csv";
    Args shell = {"-c", "exec \"$0\" \"$@\" " + std::string(c.closed), MIVANE_BIN, "--logic", "run",
                  "--logging", log};
    shell.insert(shell.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.env_unset = {"DISPLAY"};
    options.timeout_seconds = 10;
    const RunResult r = run_process("/bin/sh", shell, options);
    const std::string what = c.closed + bracketed(c.args);
    EXPECT_EQ(r.exit_status, c.status) << what << r.err;
    EXPECT_TRUE(std::regex_match(read_file(log), std::regex(kConsoleRows))) << what << "\n" << read_file(log);
    EXPECT_EQ(r.out.rfind("CPU usage per core", 0) == 0, c.frame_shown) << what;
    EXPECT_EQ(r.err.find("mivane: console options:") != std::string::npos, c.message_shown) << what;
  }
}

TEST(Cli, JsonStreamIsOneParsableObjectPerLine) {
  struct Case {
    Args args;
    std::string lines, interval;
  } cases[] = {
      {{"--logic", "json"}, "1", "1"},
      {{"--logic", "json", "--frames", "3", "--interval", "0.1"}, "3", "0.1"},
      {{"--logic", "json", "--interval", "0.3", "--interval", "0.1", "--frames", "2"}, "2", "0.1"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_status, 0) << bracketed(c.args);
    EXPECT_EQ(r.err, "") << bracketed(c.args);
    EXPECT_EQ(ndjson_check(r.out, {"--lines", c.lines, "--interval", c.interval, "--own-affinity",
                                   "--time-passed"}),
              "ok\n")
        << bracketed(c.args) << "\n" << r.out;
  }
}

// Every line is flushed as it is written: a stream stopped by a signal keeps
// each line it printed (a pipe's buffer would otherwise hold them all).
TEST(Cli, JsonUntilStoppedFlushesEveryLine) {
  RunOptions options;
  options.signal = SIGTERM;
  options.signal_after_seconds = 1.2;
  const RunResult r = run({"--logic", "json", "--interval", "0.2", "--frames", "0"}, options);
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_GE(count_of(r.out, "\n"), 2);
  const std::string whole_lines = r.out.substr(0, r.out.rfind('\n') + 1);
  EXPECT_EQ(ndjson_check(whole_lines, {"--interval", "0.2", "--time-passed"}), "ok\n") << r.out;
}

// Refused options: a message (with the usage for an unknown one) on standard
// error only, so that standard output never holds anything but JSON.
TEST(Cli, JsonRefusesBadOptions) {
  const std::string usage = golden("json_usage.txt");
  const auto bad_interval = [](const std::string& value) {
    return "mivane: error: invalid --interval '" + value + "' (want seconds > 0)\n";
  };
  const auto bad_frames = [](const std::string& value) {
    return "mivane: error: invalid --frames '" + value + "' (want a count >= 0)\n";
  };
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{"--interval", "0"}, bad_interval("0")},
      {{"--interval", "-1"}, bad_interval("-1")},
      {{"--interval", "nan"}, bad_interval("nan")},
      {{"--interval", "1e309"}, bad_interval("1e309")},
      {{"--interval", "0.5s"}, bad_interval("0.5s")},
      {{"--interval", ""}, bad_interval("")},
      {{"--interval"}, "mivane: error: --interval needs a value (seconds > 0)\n"},
      {{"--frames", "-1"}, bad_frames("-1")},
      {{"--frames", "1.5"}, bad_frames("1.5")},
      {{"--frames", "+3"}, bad_frames("+3")},
      {{"--frames", "x"}, bad_frames("x")},
      {{"--frames", ""}, bad_frames("")},
      {{"--frames", "99999999999999999999"}, bad_frames("99999999999999999999")},
      {{"--frames", "2", "--frames"}, "mivane: error: --frames needs a value (a count >= 0)\n"},
      {{"--bogus"}, "mivane: unknown option --bogus\n" + usage},
      {{"--interval=0.5"}, "mivane: unknown option --interval=0.5\n" + usage},
      {{"--frames", "1", "--selftest"}, "mivane: unknown option --selftest\n" + usage},
      {{"--compact"}, "mivane: unknown option --compact\n" + usage},  // no frame to fit
      {{"--interval", "--help"}, bad_interval("--help")},  // a value, not the option
  };
  for (const Case& c : cases) {
    Args args = {"--logic", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 2) << bracketed(args);
    EXPECT_EQ(r.out, "") << bracketed(args);
    EXPECT_EQ(r.err, c.err) << bracketed(args);
  }
}

// The command's help: its usage on standard output, status 0, before any
// sample is taken; a refused option before it wins.
TEST(Cli, JsonHelpIsTheCommandsUsage) {
  const std::string usage = golden("json_usage.txt");
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--frames", "0", "--help", "--bogus"}}) {
    Args command = {"--logic", "json"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult r = run(command);
    EXPECT_EQ(r.exit_status, 0) << bracketed(command);
    EXPECT_EQ(r.out, usage) << bracketed(command);
    EXPECT_EQ(r.err, "") << bracketed(command);
  }
  const RunResult refused = run({"--logic", "json", "--frames", "x", "--help"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.out, "");
  TempDir tmp;  // help is no run: no log
  EXPECT_EQ(run({"--logging", tmp / "h.csv", "--logic", "json", "--help"}).out, usage);
  EXPECT_FALSE(file_exists(tmp / "h.csv"));
}

// The plain console graph refuses the screenshot it cannot take and keeps
// the log it was asked for; the other window options stay ignored.
TEST(Cli, WindowOptionsInThePlainConsoleGraph) {
  TempDir tmp;
  const std::string shot = tmp / "x.png", log = tmp / "x.csv";
  const std::string refused = "mivane: error: console-only app: GUI option --screenshot is not supported\n";
  struct Case {
    Args args;
    bool display;
    int status;
    std::string err;
    bool logged;
  } cases[] = {
      {{"--screenshot", shot}, false, 2, refused, false},
      {{"--screenshot=" + shot, "--frames", "1"}, true, 2, refused, false},
      {{"--logging", log, "--screenshot", shot, "--frames", "1"}, false, 2, refused, false},
      {{"--logging", log, "--frames", "1"}, false, 0, "", true},
      {{"--logging=" + log, "--frames", "1"}, true, 0, "", true},
      {{"--theme", "nord", "--geometry", "800x600", "--fullscreen", "--render-mode", "dirty",
        "--frames", "1"},
       false, 0, "", false},
  };
  for (const Case& c : cases) {
    std::remove(log.c_str());
    RunOptions options = c.display ? with_display() : RunOptions{};
    options.timeout_seconds = 10;
    const RunResult r = run(c.args, options);
    EXPECT_FALSE(r.timed_out) << bracketed(c.args);
    EXPECT_EQ(r.exit_status, c.status) << bracketed(c.args);
    EXPECT_EQ(r.err, c.err) << bracketed(c.args);
    EXPECT_FALSE(file_exists(shot)) << bracketed(c.args);
    EXPECT_EQ(std::regex_match(read_file(log), std::regex(kConsoleRows)), c.logged) << bracketed(c.args);
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind("CPU usage per core (sample 1.0s)", 0), 0u) << bracketed(c.args);
    }
  }
}

// Common options before "--logic" count for the console's commands as they
// count for the console graph: the log, the intervals and the verbosity are
// taken, window options refused with the console's message (the example
// frame, which samples nothing, ignores them all).
TEST(Cli, CommonOptionsBeforeTheConsolesCommands) {
  TempDir tmp;
  const std::string log = tmp / "top.csv";
  const std::string window_refused = "mivane: error: console-only app: GUI option %s is not supported\n";
  const std::string verbose = "mivane: console options: logging=off interval=5s verbosity=1\n";
  struct Case {
    Args args;
    int status;
    std::string out;  // a regular expression
    std::string err;  // %s: the window option
    bool logged;
  } cases[] = {
      {{"--logging", log, "--logic", "run", "--frames", "1", "--interval", "0.1"}, 0, "CPU usage per core[^]*", "", true},
      {{"--logging", log, "--logic", "json", "--interval", "0.1"}, 0, "\\{\"time\"[^\n]*\n", "", true},
      {{"--logging", log, "--logic", "selftest"}, 0, "CPU usage per core[^]*selftest: ok[^]*", "", true},
      {{"--interval", "0.2", "--logic", "run", "--frames", "1"}, 0, "CPU usage per core \\(sample 0\\.2s\\)[^]*", "", false},
      {{"--interval=0.2", "--logic", "run", "--frames", "1"}, 0, "CPU usage per core \\(sample 1\\.0s\\)[^]*", "", false},
      {{"--interval", "0.2", "--logic", "json"}, 0, "[^\n]*\"interval\":0\\.200,[^\n]*\n", "", false},
      {{"--interval", "0.3", "--logic", "json", "--interval", "0.1"}, 0, "[^\n]*\"interval\":0\\.100,[^\n]*\n", "", false},
      {{"--verbose", "--logic", "run", "--frames", "1", "--interval", "0.1"}, 0, "CPU usage[^]*",
       "mivane: console options: logging=off interval=0.1s verbosity=1\n", false},
      {{"--verbose", "--logic", "json", "--interval", "0.1"}, 0, "\\{[^\n]*\n", verbose, false},
      {{"--verbose", "--frames", "1", "--interval", "0.1"}, 0, "CPU usage per core \\(sample 0\\.1s\\)[^]*",
       "mivane: console options: logging=off interval=0.1s verbosity=1\n", false},
      {{"--quiet", "--logic", "selftest"}, 0, "CPU usage[^]*", "", false},
      {{"--screenshot", tmp / "x.png", "--logic", "run", "--frames", "1"}, 2, "", "--screenshot", false},
      {{"--theme", "nord", "--logic", "json"}, 2, "", "--theme", false},
      {{"--geometry", "800x600", "--logic", "selftest"}, 2, "", "--geometry", false},
      {{"--logging", log, "--fullscreen", "--logic", "run", "--frames", "1"}, 2, "", "--fullscreen", false},
  };
  for (const Case& c : cases) {
    std::remove(log.c_str());
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << bracketed(c.args) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << bracketed(c.args) << "\n" << r.out;
    const bool refused = c.status == 2;
    EXPECT_EQ(r.err, refused ? fmt(window_refused.c_str(), c.err.c_str()) : c.err) << bracketed(c.args);
    EXPECT_EQ(std::regex_match(read_file(log), std::regex(kConsoleRows)), c.logged)
        << bracketed(c.args) << "\n" << read_file(log);
  }
  EXPECT_FALSE(file_exists(tmp / "x.png"));
}

// Every mode reads its seconds by one rule: a number, the whole text, over 0
// and at most 1e308. A refused value stops the run with status 2 before
// anything is sampled or shown; an accepted one gets as far as the mode
// goes here (a window mode to the display that cannot be opened).
TEST(Cli, OneRuleForSecondsInEveryMode) {
  TempDir tmp;
  const std::string log = tmp / "w.csv";
  struct Mode {
    const char* name;
    Args before, after;
    int accepted;  // the status of a run with a valid interval
  } modes[] = {
      {"console", {"--frames", "1"}, {}, 0},
      {"--logic run", {"--logic", "run", "--frames", "1"}, {}, 0},
      {"--logic json", {"--logic", "json", "--frames", "1"}, {}, 0},
      {"--live", {"--live"}, {}, 1},
      {"window logging", {"--logging", log}, {}, 1},
  };
  const std::vector<std::string> refused = {"inf", "1e309", "-inf", "nan", "0", "-1", "0.5s", ""};
  for (const Mode& m : modes) {
    for (const std::string& value : refused) {
      Args args = m.before;
      args.insert(args.end(), {"--interval", value});
      const RunResult r = run(args, with_display());
      EXPECT_EQ(r.exit_status, 2) << m.name << " " << bracketed(args) << r.err;
      EXPECT_NE(r.err.find("--interval '" + value + "'"), std::string::npos) << m.name << " " << r.err;
      EXPECT_EQ(r.out.find("CPU usage"), std::string::npos) << m.name;
    }
    Args args = m.before;
    args.insert(args.end(), {"--interval", "0.05"});
    const RunResult r = run(args, with_display());
    EXPECT_EQ(r.exit_status, m.accepted) << m.name << " " << r.err;
  }
  EXPECT_FALSE(file_exists(log));
}

// exec with an empty argument vector (argc 0) must not crash the entry: with
// no DISPLAY it is the console graph with endless frames, stopped once it
// has drawn its first.
TEST(Cli, EmptyArgumentVector) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(out[1], 1);
    dup2(null_fd, 2);
    char* argv[] = {nullptr};
    char* envp[] = {nullptr};
    execve(MIVANE_BIN, argv, envp);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(out[1]);
  std::string shown;
  char buffer[512];
  for (pollfd fd{out[0], POLLIN, 0}; shown.find("avg") == std::string::npos && poll(&fd, 1, 10000) == 1;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, size_t(n));
  }
  kill(pid, SIGTERM);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(shown.rfind("CPU usage per core (sample 1.0s)", 0), 0u) << shown;
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
