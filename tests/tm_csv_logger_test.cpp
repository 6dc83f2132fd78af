// The CSV event logger and its file helpers: directory creation, header
// check (refusals leave the file untouched), row cells, the shutdown row,
// logs that are rotated away, and processes that start one log together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_target.h"
#include "temp_dir.h"
#include "test_text.h"
#include "tm_csv_file.h"
#include "tm_csv_logger.h"

namespace {

const std::vector<std::string> kFields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                          "cpu_idle_jiffies", "cpu_iowait_jiffies"};
const std::string kHeader = golden_line("window_log_header.txt");
const std::string& kStamp = kUtcStampPattern;

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs `body` with the working directory set to `dir`.
template <typename F>
void in_directory(const std::string& dir, F body) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(chdir(previous), 0);
}

TEST(CsvFile, ParentDirectoriesOneComponentAtATime) {
  TempDir tmp;
  in_directory(tmp.path(), [] {
    tm_make_parent_dirs("log.csv");
    tm_make_parent_dirs("a/b/c.csv");
    tm_make_parent_dirs("./x/y.csv");
    tm_make_parent_dirs("back\\slash/f.csv");
  });
  EXPECT_TRUE(is_dir(tmp / "a/b"));
  EXPECT_FALSE(file_exists(tmp / "a/b/c.csv"));
  EXPECT_TRUE(is_dir(tmp / "x"));
  EXPECT_TRUE(is_dir(tmp / "back\\slash"));  // a backslash is an ordinary character
  EXPECT_FALSE(file_exists(tmp / "log.csv"));

  tm_make_parent_dirs(tmp / "abs/dir/f.csv");  // an absolute path
  EXPECT_TRUE(is_dir(tmp / "abs/dir"));
  tm_make_parent_dirs("/f.csv");  // only a leading "/": nothing to do
}

TEST(CsvFile, TimestampIsUtcSeconds) {
  EXPECT_TRUE(std::regex_match(tm_utc_timestamp(), std::regex(kStamp)));
}

TEST(CsvFile, HeaderCheckCuts) {
  TempDir tmp;
  std::string found;
  EXPECT_EQ(tm_check_header(tmp / "missing", "h", TmLineEnd::strip_trailing, found), TmHeader::absent);
  write_file(tmp / "empty", "");
  EXPECT_EQ(tm_check_header(tmp / "empty", "h", TmLineEnd::strip_trailing, found), TmHeader::absent);
  write_file(tmp / "crlf", "h\r\n1,2\n");
  EXPECT_EQ(tm_check_header(tmp / "crlf", "h", TmLineEnd::strip_trailing, found), TmHeader::present);
  EXPECT_EQ(tm_check_header(tmp / "crlf", "h", TmLineEnd::cut_at_first, found), TmHeader::present);
  write_file(tmp / "inner-cr", "h\rtail\n");
  EXPECT_EQ(tm_check_header(tmp / "inner-cr", "h", TmLineEnd::cut_at_first, found), TmHeader::present);
  EXPECT_EQ(tm_check_header(tmp / "inner-cr", "h", TmLineEnd::strip_trailing, found), TmHeader::differs);
  EXPECT_EQ(found, "h\rtail");
  // A NUL byte must not hide the rest of the line from the comparison.
  write_file(tmp / "nul", std::string("h\0x\n", 4));
  EXPECT_EQ(tm_check_header(tmp / "nul", "h", TmLineEnd::strip_trailing, found), TmHeader::differs);
}

class LoggerTest : public ::testing::Test {
 protected:
  std::string open_log(const std::string& name) {
    std::string error;
    EXPECT_TRUE(logger.open(tmp / name, "mivane", kFields, error)) << error;
    return tmp / name;
  }
  TempDir tmp;
  TmCsvLogger logger;
};

TEST_F(LoggerTest, NewFileGetsHeaderRowsAndOneShutdownRow) {
  const std::string path = open_log("sub/dir/log.csv");
  EXPECT_EQ(logger.header(), kHeader);
  logger.log({"1", "2", "3", "4"}, "sample");
  logger.log({"5"}, "sample");                        // missing cells stay empty
  logger.log({"1", "2", "3", "4", "5", "6"}, "sample");  // extra values are dropped
  logger.log({"a,b"}, "sample");                      // written verbatim
  logger.close();
  logger.close();
  logger.log({"late"}, "sample");
  const std::vector<std::string> rows = read_lines(path);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], kHeader);
  EXPECT_TRUE(std::regex_match(rows[1], std::regex(kStamp + ",mivane,sample,1,2,3,4")));
  EXPECT_TRUE(std::regex_match(rows[2], std::regex(kStamp + ",mivane,sample,5,,,")));
  EXPECT_TRUE(std::regex_match(rows[3], std::regex(kStamp + ",mivane,sample,1,2,3,4")));
  EXPECT_TRUE(std::regex_match(rows[4], std::regex(kStamp + ",mivane,sample,a,b,,,")));
  EXPECT_TRUE(std::regex_match(rows[5], std::regex(kStamp + ",mivane,shutdown,,,,")));
  EXPECT_TRUE(logger.closed);
  EXPECT_EQ(logger.file, nullptr);
}

TEST_F(LoggerTest, ExistingHeaderIsNotWrittenAgain) {
  for (const std::string ending : {"\n", "\r\n"}) {
    write_file(tmp / "log.csv", kHeader + ending);
    const std::string path = open_log("log.csv");
    logger.close();
    const std::vector<std::string> rows = read_lines(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0] + "\n", kHeader + ending);
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(kStamp + ",mivane,shutdown,,,,")));
  }
  write_file(tmp / "empty.csv", "");
  const std::string path = open_log("empty.csv");
  logger.close();
  EXPECT_EQ(read_lines(path)[0], kHeader);
}

TEST_F(LoggerTest, DifferentHeaderIsRefusedAndLeftUntouched) {
  const std::string console_header = kHeader + ",load1";
  const std::string content = console_header + "\n2026-01-01T00:00:00Z,mivane,sample,,,,,\n";
  const std::string path = tmp / "log.csv";
  write_file(path, content);
  const FileState before = file_state(path);
  std::string error;
  EXPECT_FALSE(logger.open(path, "mivane", kFields, error));
  EXPECT_EQ(error, "logging file " + path + " exists with different header '" + console_header +
                       "', expected '" + kHeader + "'; refusing to append/truncate");
  EXPECT_EQ(logger.file, nullptr);
  EXPECT_TRUE(logger.closed);
  logger.log({"1"}, "sample");
  logger.close();
  EXPECT_TRUE(file_state(path) == before);
}

TEST_F(LoggerTest, UnopenablePathReportsTheSystemError) {
  std::string error;
  ASSERT_EQ(mkdir((tmp / "dir.csv").c_str(), 0777), 0);
  EXPECT_FALSE(logger.open(tmp / "dir.csv", "mivane", kFields, error));
  EXPECT_EQ(error, "cannot open logging file " + (tmp / "dir.csv") + ": Is a directory");
  EXPECT_TRUE(logger.closed);
}

TEST_F(LoggerTest, ReopeningClosesTheFirstLogWithItsShutdownRow) {
  const std::string first = open_log("first.csv");
  const std::string second = open_log("second.csv");
  logger.close();
  EXPECT_EQ(read_lines(first).size(), 2u);
  EXPECT_EQ(read_lines(second).size(), 2u);
}

TEST_F(LoggerTest, DestructorWritesTheShutdownRow) {
  const std::string path = tmp / "log.csv";
  {
    TmCsvLogger scoped;
    std::string error;
    ASSERT_TRUE(scoped.open(path, "app", {"one"}, error));
  }
  const std::vector<std::string> rows = read_lines(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "timestamp,app,event,one");
  EXPECT_TRUE(std::regex_match(rows[1], std::regex(kStamp + ",app,shutdown,")));
}

// What one logging run on a path gave: open, one sample row, close.
struct Outcome {
  bool opened = false;
  std::string error, write_error;
};

// The run on its own thread, so that a path that blocks fails the test
// instead of hanging it (the blocked thread is left behind with its copies).
bool logs_within_two_seconds(const std::string& path, Outcome& outcome) {
  auto done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> result = done->get_future();
  std::thread([done, path] {
    Outcome o;
    TmCsvLogger logger;
    o.opened = logger.open(path, "mivane", kFields, o.error);
    logger.log({"1", "2", "3", "4"}, "sample");
    logger.close();
    o.write_error = logger.write_error;
    done->set_value(o);
  }).detach();
  if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return false;
  outcome = result.get();
  return true;
}

TEST(CsvLogger, EveryKindOfPathOpensWithoutBlocking) {
  TempDir tmp;
  const std::string rows = golden("window_log_header.txt") + kStamp + ",mivane,sample,1,2,3,4\n" +
                           kStamp + ",mivane,shutdown,,,,\n";
  struct Case {
    LogPlace place;
    std::string error;        // of the open; PATH stands for the path
    std::string write_error;  // of the rows
  } cases[] = {
      {LogPlace::regular_file, "", ""},
      {LogPlace::fifo_with_reader, "", ""},
      {LogPlace::terminal, "", ""},
      {LogPlace::fifo_without_reader, "cannot open logging file PATH: No such device or address", ""},
      {LogPlace::directory, "cannot open logging file PATH: Is a directory", ""},
      {LogPlace::read_only, "cannot open logging file PATH: No such file or directory", ""},
      {LogPlace::full_device, "", "cannot write logging file PATH: No space left on device"},
  };
  for (const Case& c : cases) {
    const LogTarget target(c.place, tmp);
    SCOPED_TRACE(target.path());
    auto with_path = [&](std::string text) {
      const std::size_t at = text.find("PATH");
      return at == std::string::npos ? text : text.replace(at, 4, target.path());
    };
    Outcome o;
    ASSERT_TRUE(logs_within_two_seconds(target.path(), o));
    EXPECT_EQ(o.opened, c.error.empty());
    EXPECT_EQ(o.error, with_path(c.error));
    EXPECT_EQ(o.write_error, with_path(c.write_error));
    if (o.opened && o.write_error.empty()) {
      EXPECT_TRUE(std::regex_match(target.arrived(), std::regex(rows))) << target.arrived();
    }
  }
}

// A FIFO whose reader stopped reading: a row waits for room, with the
// logger's mutex held, until stop_waiting, which takes no lock; then it and
// every later row that would wait fail at once, as "its reader stopped
// reading", and the rows that fitted are all there, whole.
TEST(CsvLogger, ARowWaitingForAStalledReaderGivesUpOnStopWaiting) {
  TempDir tmp;
  const LogTarget fifo(LogPlace::fifo_with_reader, tmp);
  TmCsvLogger logger;
  std::mutex mu;
  std::string error;
  ASSERT_TRUE(logger.open(fifo.path(), "mivane", kFields, error)) << error;
  std::atomic<int> rows{0};
  std::thread writer([&] {
    std::lock_guard<std::mutex> lock(mu);
    while (logger.write_error.empty()) {
      logger.log({"1", "2", "3", "4"}, "sample");
      ++rows;
    }
  });
  // Rows stop coming once the FIFO is full: the writer waits.
  for (int seen = -1; seen != rows.load();) {
    seen = rows.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  logger.stop_waiting();
  writer.join();
  EXPECT_EQ(logger.write_error,
            "cannot write logging file " + fifo.path() + ": its reader stopped reading");
  logger.close();  // its shutdown row would wait too: it is not written
  const std::string arrived = fifo.arrived();
  EXPECT_EQ(count_of(arrived, ",sample,"), rows.load() - 1);
  EXPECT_EQ(count_of(arrived, ",shutdown,"), 0);
  EXPECT_EQ(arrived.back(), '\n');
}

// A header without its line end, or a row torn by a crash, is closed with
// "\n" before the first new row instead of being glued to it.
TEST_F(LoggerTest, FileEndingMidLineGetsALineEndFirst) {
  for (const std::string& start : {kHeader, kHeader + "\n2026-12-22T06:18:41Z,mivane,sample,1,2"}) {
    write_file(tmp / "torn.csv", start);
    const std::string path = open_log("torn.csv");
    logger.close();
    const std::string content = read_file(path);
    ASSERT_EQ(content.compare(0, start.size() + 1, start + "\n"), 0) << content;
    EXPECT_TRUE(std::regex_match(content.substr(start.size() + 1), std::regex(kStamp + ",mivane,shutdown,,,,\n")))
        << content;
    std::string error;
    EXPECT_TRUE(logger.open(path, "mivane", kFields, error)) << error;
    logger.close();
  }
}

TEST(CsvFile, PrintableEscapesControlBytesOnly) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {std::string("h\0junk", 6), "h\\0junk"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"tab\tcr\rlf\n", "tab\\x09cr\\x0dlf\\x0a"},
      {"caf\xc3\xa9 \\0 ~", "caf\xc3\xa9 \\0 ~"},  // UTF-8, a backslash, printable ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(tm_printable(c.line), c.shown);
}

// The refusal shows the line escaped: a NUL must not make "found" and
// "expected" read the same.
TEST_F(LoggerTest, RefusalShowsControlBytesEscaped) {
  const std::string path = tmp / "odd.csv";
  write_file(path, kHeader + std::string("\0junk\n", 6));
  std::string error;
  EXPECT_FALSE(logger.open(path, "mivane", kFields, error));
  EXPECT_EQ(error, "logging file " + path + " exists with different header '" + kHeader +
                       "\\0junk', expected '" + kHeader + "'; refusing to append/truncate");
}

// Rows go where the path leads: after a move or a removal the next row
// starts a new file there with its header; the moved file keeps what it had
// and a removed one, still open here, gets nothing more.
TEST_F(LoggerTest, RowsFollowThePathWhenTheLogIsMovedOrRemoved) {
  const std::string path = open_log("log.csv");
  logger.log({"1"}, "sample");
  ASSERT_EQ(rename(path.c_str(), (tmp / "log.1").c_str()), 0);
  logger.log({"2"}, "sample");
  const int removed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(removed, 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  logger.log({"3"}, "sample");
  logger.close();
  EXPECT_EQ(logger.write_error, "");

  auto row = [](const std::string& cells) { return std::regex(kStamp + ",mivane," + cells); };
  const std::vector<std::string> moved = read_lines(tmp / "log.1");
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], kHeader);
  EXPECT_TRUE(std::regex_match(moved[1], row("sample,1,,,")));

  char held[4096];
  const ssize_t n = ::pread(removed, held, sizeof held, 0);
  ::close(removed);
  ASSERT_GT(n, 0);
  std::istringstream lines(std::string(held, size_t(n)));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line) && line == kHeader);
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(std::regex_match(line, row("sample,2,,,")));
  EXPECT_FALSE(std::getline(lines, line)) << "written after the removal: " << line;

  const std::vector<std::string> fresh = read_lines(path);
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ(fresh[0], kHeader);
  EXPECT_TRUE(std::regex_match(fresh[1], row("sample,3,,,")));
  EXPECT_TRUE(std::regex_match(fresh[2], row("shutdown,,,,")));
}

// A file with another first line that takes the log's place is refused as
// at the start: nothing is written into it, and the failure is kept once.
TEST_F(LoggerTest, AFileWithAnotherHeaderInTheLogsPlaceIsLeftUntouched) {
  const std::string path = open_log("log.csv");
  logger.log({"1"}, "sample");
  ASSERT_EQ(rename(path.c_str(), (tmp / "log.1").c_str()), 0);
  write_file(path, "other,header\n");
  const FileState before = file_state(path);
  logger.log({"2"}, "sample");
  const std::string refusal = "logging file " + path +
                              " exists with different header 'other,header', expected '" + kHeader +
                              "'; refusing to append/truncate";
  EXPECT_EQ(logger.write_error, refusal);
  logger.log({"3"}, "sample");
  logger.close();
  EXPECT_EQ(logger.write_error, refusal);
  EXPECT_TRUE(logger.closed);
  EXPECT_TRUE(file_state(path) == before);
  EXPECT_EQ(read_lines(tmp / "log.1").size(), 2u);  // the header and the first row
}

// Processes that start the same new log at the same moment: exactly one of
// them writes the header, and it stays the first line.
TEST(CsvLogger, ProcessesStartingOneLogTogetherWriteOneHeader) {
  constexpr int kProcesses = 8, kRuns = 50;
  TempDir tmp;
  for (int run = 0; run < kRuns; ++run) {
    const std::string path = tmp / ("log" + std::to_string(run) + ".csv");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char byte;
        while (::read(go[0], &byte, 1) < 0) {  // the end of the pipe starts them all
        }
        TmCsvLogger logger;
        std::string error;
        const bool opened = logger.open(path, "mivane", kFields, error);
        logger.log({"1", "2", "3", "4"}, "sample");
        logger.close();
        _exit(opened && logger.write_error.empty() ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
    }
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 1u + 2 * kProcesses) << "run " << run;
    EXPECT_EQ(lines[0], kHeader) << "run " << run;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kHeader), 1) << "run " << run;
  }
}

}  // namespace
