// The console pre-check: its walk over the common options, help and version,
// and the console CSV log (header with load1, sample and shutdown rows).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "console_log.h"
#include "console_precheck.h"
#include "temp_dir.h"
#include "test_text.h"

namespace {

using Args = std::vector<std::string>;

// The one line a console log must start with. It comes from a golden file, so the log tests
// compare against stored text and not against what the code under test says; console_log_header()
// is itself checked against it below.
const std::string kHeader = golden_line("console_log_header.txt");
// A regular-expression fragment, joined below with the fixed rest of a row, because the time in a
// row differs from run to run.
const std::string& kStamp = kUtcStampPattern;

// What one walk leaves behind: `done` is true when the run ends here (help, version or a refusal),
// and `left` holds the arguments still meant for the graph.
struct Checked {
  bool done = false;
  Args left;
  Result result;
};

// The walk edits the vector it is given, so it gets a copy and the caller's list stays whole for
// the failure text. A log opened by the walk stays open after the return; calls within one test
// therefore build on each other.
Checked precheck(const Args& args) {
  Checked c;
  c.left = args;
  c.done = console_precheck_logic(c.left, c.result);
  return c;
}

class PrecheckTest : public ::testing::Test {
 protected:
  // The open log outlives a call, so it is closed here or the next test would inherit it. TearDown
  // runs before `tmp` is destroyed, so the shutdown row is written while the directory is still in
  // place.
  void TearDown() override { console_logic_log_close(); }
  TempDir tmp;
};

// A refusal beats a help request seen earlier: "--help" before "--theme=x" prints no help. Among
// refusals the first in order counts, so "--interval x --theme" names the interval. 1e309
// overflows a double to infinity and is refused like "inf".
TEST_F(PrecheckTest, RefusalsStopTheWalkWithStatusTwo) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--help", "--theme=x"}, "mivane: error: console-only app: GUI option --theme is not supported"},
      {{"--geometry", "800x600"}, "mivane: error: console-only app: GUI option --geometry is not supported"},
      {{"--fullscreen"}, "mivane: error: console-only app: GUI option --fullscreen is not supported"},
      {{"--screenshot=a.png"}, "mivane: error: console-only app: GUI option --screenshot is not supported"},
      {{"--logging"}, "mivane: error: --logging needs a file"},
      {{"--logging="}, "mivane: error: --logging needs a file"},
      {{"--logging", ""}, "mivane: error: --logging needs a file"},
      {{"--interval"}, "mivane: error: --interval needs a value (seconds > 0)"},
      {{"--interval=0"}, "mivane: error: invalid --interval '0' (want seconds > 0)"},
      {{"--interval="}, "mivane: error: invalid --interval '' (want seconds > 0)"},
      {{"--interval", "nan"}, "mivane: error: invalid --interval 'nan' (want seconds > 0)"},
      {{"--interval", "1e309"}, "mivane: error: invalid --interval '1e309' (want seconds > 0)"},
      {{"--interval", "inf"}, "mivane: error: invalid --interval 'inf' (want seconds > 0)"},
      {{"--interval", "-1"}, "mivane: error: invalid --interval '-1' (want seconds > 0)"},
      {{"--interval", "5x"}, "mivane: error: invalid --interval '5x' (want seconds > 0)"},
      {{"--interval", "x", "--theme"}, "mivane: error: invalid --interval 'x' (want seconds > 0)"},
  };
  for (const Case& c : cases) {
    const Checked r = precheck(c.args);
    EXPECT_TRUE(r.done) << bracketed(c.args);
    EXPECT_EQ(r.result.code, 2) << bracketed(c.args);
    EXPECT_EQ(r.result.out, "") << bracketed(c.args);
    // Comparing the whole list also proves that nothing else was reported after the refusal.
    EXPECT_EQ(r.result.err, Args{c.message}) << bracketed(c.args);
  }
}

// "--interval 0.5" in two words is checked but passed on, while "--interval=0.5" is taken out, as
// are --quiet and --verbose wherever they stand. 1e308 still fits a double, so it passes where
// 1e309 does not.
TEST_F(PrecheckTest, WhatStaysForTheGraph) {
  struct Case {
    Args args;
    Args left;
  } cases[] = {
      {{"--interval", "0.5", "--frames", "2"}, {"--interval", "0.5", "--frames", "2"}},
      {{"--interval=0.5", "--frames", "2"}, {"--frames", "2"}},
      {{"--quiet", "--selftest", "--verbose", "--quiet"}, {"--selftest"}},
      {{"--themes", "--theme-x"}, {"--themes", "--theme-x"}},  // not window options
      {{"--interval", "1e308"}, {"--interval", "1e308"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const Checked r = precheck(c.args);
    EXPECT_FALSE(r.done) << bracketed(c.args);
    EXPECT_EQ(r.left, c.left) << bracketed(c.args);
    EXPECT_EQ(r.result.code, 0);
    EXPECT_TRUE(r.result.err.empty()) << bracketed(c.args);
  }
}

// The report is one line on the error side, with 5s as the interval when none is given. A --quiet
// after --verbose silences it.
TEST_F(PrecheckTest, VerboseReportsTheConsoleOptions) {
  EXPECT_EQ(precheck({"--verbose", "--frames", "1"}).result.err,
            Args{"mivane: console options: logging=off interval=5s verbosity=1"});
  const std::string path = tmp / "v.csv";
  EXPECT_EQ(precheck({"--logging=" + path, "--interval", "0.5", "--verbose"}).result.err,
            Args{"mivane: console options: logging=" + path + " interval=0.5s verbosity=1"});
  EXPECT_TRUE(precheck({"--verbose", "--quiet"}).result.err.empty());
}

TEST_F(PrecheckTest, HelpAndVersionFirstOneWins) {
  const std::string help = golden("console_help.txt");
  struct Case {
    Args args;
    std::string out;
  } cases[] = {
      {{"--help"}, help},
      {{"-h", "--version"}, help},
      {{"--frames", "2", "--version", "--help"}, "mivane 0.1.0\n"},
  };
  for (const Case& c : cases) {
    const Checked r = precheck(c.args);
    EXPECT_TRUE(r.done) << bracketed(c.args);
    EXPECT_EQ(r.result.code, 0);
    EXPECT_EQ(r.result.out, c.out) << bracketed(c.args);
  }
  // "--help" taken as the log's file name leaves no help to answer.
  const std::string named_help = tmp / "--help";
  EXPECT_FALSE(precheck({"--logging", named_help}).done);
}

// Naming the same file again keeps the log open: the second run adds a sample row but no header
// and no shutdown row. Header, two samples and one shutdown make the four rows. The missing
// directories "deep/er" are created on the way.
TEST_F(PrecheckTest, LogGetsHeaderOneSampleRowPerRunAndOneShutdownRow) {
  const std::string path = tmp / "deep/er/log.csv";
  EXPECT_FALSE(precheck({"--logging", path, "--frames", "1"}).done);
  EXPECT_EQ(console_log_path(), path);
  EXPECT_FALSE(precheck({"--logging=" + path}).done);
  console_logic_log_close();
  // A second close finds no open log and must not add another shutdown row.
  console_logic_log_close();
  const std::vector<std::string> rows = read_lines(path);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], kHeader);
  EXPECT_TRUE(std::regex_match(rows[1], std::regex(kStamp + ",mivane,sample,,,,,")));
  EXPECT_TRUE(std::regex_match(rows[2], std::regex(kStamp + ",mivane,sample,,,,,")));
  EXPECT_TRUE(std::regex_match(rows[3], std::regex(kStamp + ",mivane,shutdown,,,,,")));
  EXPECT_EQ(console_log_path(), "");
}

TEST_F(PrecheckTest, SwitchingLogsClosesTheOldOne) {
  const std::string first = tmp / "first.csv", second = tmp / "second.csv";
  precheck({"--logging", first});
  precheck({"--logging", second});
  // Read before any explicit close, so the third row can come only from the switch to the second
  // file.
  EXPECT_EQ(read_lines(first).size(), 3u);  // header, sample, shutdown
  console_logic_log_close();
  EXPECT_EQ(read_lines(second).size(), 3u);
}

// A "\r" before the line end does not make the header a different one. The file's own first line
// is kept as it was, and the sample and shutdown rows follow it.
TEST_F(PrecheckTest, ExistingHeaderWithCrLfIsAppendedTo) {
  const std::string path = tmp / "log.csv";
  write_file(path, kHeader + "\r\n");
  EXPECT_FALSE(precheck({"--logging", path}).done);
  console_logic_log_close();
  const std::vector<std::string> rows = read_lines(path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], kHeader + "\r");
}

// The first line counts up to its first line end, whatever follows it there.
TEST_F(PrecheckTest, HeaderIsTheFirstLineUpToItsFirstLineEnd) {
  EXPECT_EQ(console_log_header(), kHeader);
  const std::string path = tmp / "log.csv";
  // The "\r" already ends the header, so the "x" is not compared. Reading back splits at "\n",
  // which makes header, "\r" and "x" one row, with sample and shutdown as the second and third.
  write_file(path, kHeader + "\rx\n");
  EXPECT_FALSE(precheck({"--logging", path}).done);
  console_logic_log_close();
  EXPECT_EQ(read_lines(path).size(), 3u);
}

TEST_F(PrecheckTest, WindowedModeLogIsRefusedAndLeftUntouched) {
  const std::string path = tmp / "gui.csv";
  const std::string windowed = golden_line("window_log_header.txt");
  const std::string content = windowed + "\n2026-12-21T02:18:03Z,mivane,sample,1,2,3,4\n";
  write_file(path, content);
  // Taken before the walk, so that even an open that changed nothing in the text but touched the
  // file could show up in the comparison at the end.
  const FileState before = file_state(path);
  const Checked r = precheck({"--logging", path, "--frames", "1"});
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.result.code, 2);
  EXPECT_EQ(r.result.err,
            Args{"mivane: error: logging file " + path + " exists with different header '" + windowed +
                 "', expected '" + kHeader + "'; refusing to append/truncate"});
  EXPECT_EQ(console_log_path(), "");
  EXPECT_TRUE(file_state(path) == before);
}

TEST_F(PrecheckTest, RefusalShowsControlBytesEscaped) {
  const std::string path = tmp / "odd.csv";
  // The length 6 is needed: without it the string would stop at the zero byte and add nothing,
  // leaving a file with the plain header. The zero byte does not end the header line, so "junk"
  // counts as part of it and the message shows the byte as a backslash and a 0.
  write_file(path, kHeader + std::string("\0junk\n", 6));
  EXPECT_EQ(precheck({"--logging", path}).result.err,
            Args{"mivane: error: logging file " + path + " exists with different header '" +
                 kHeader + "\\0junk', expected '" + kHeader + "'; refusing to append/truncate"});
}

TEST_F(PrecheckTest, UnopenableLogIsAUsageError) {
  // A directory in the file's place cannot be opened for writing even by root, so the test does
  // not depend on who runs it, as one built on file permissions would.
  ASSERT_EQ(mkdir((tmp / "dir.csv").c_str(), 0777), 0);
  const Checked r = precheck({"--logging", tmp / "dir.csv"});
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.result.code, 2);
  EXPECT_EQ(r.result.err, Args{"mivane: error: cannot open logging file " + (tmp / "dir.csv")});
}

}  // namespace
