// The window's log rotated away while it runs, as logrotate or a user's `mv`
// and `rm` do: each time the next row starts a new file at the path with its
// header and every later row goes there; the moved file keeps what it had,
// and no row goes to a file that has no name any more.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "background_process.h"
#include "temp_dir.h"
#include "test_text.h"
#include "user_input.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const std::string kHeader = golden_line("window_log_header.txt");

// The path holds a log begun anew: its header first and at least two rows.
bool started_anew(const std::string& path) {
  const std::vector<std::string> rows = read_lines(path);
  return rows.size() >= 3 && rows[0] == kHeader && count_of(read_file(path), ",sample,") >= 2;
}

// Whether the process holds a file that was removed.
bool holds_a_removed_file(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)).find(" (deleted)") != std::string::npos) found = true;
  }
  closedir(dir);
  return found;
}

TEST(LogRotation, MovedAndRemovedDuringAWindowRun) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  TempDir dir;
  const std::string log = dir / "F.csv", moved = dir / "F.1";
  BackgroundProcess app(MIVANE_BIN, {"--logging", log, "--interval", "0.2"});
  const xcb_window_t window = wait_for_window("mivane - util_slabform");
  ASSERT_NE(window, 0u) << app.err();
  ASSERT_TRUE(wait_until([&] { return count_of(read_file(log), ",sample,") >= 2; }));

  ASSERT_EQ(rename(log.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(wait_until([&] { return started_anew(log); })) << read_file(log);
  const std::string before_the_move = read_file(moved);

  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_TRUE(wait_until([&] { return started_anew(log); })) << read_file(log);
  EXPECT_FALSE(holds_a_removed_file(app.pid()));

  xcb_connection_t* connection = xcb_connect(xvfb.display().c_str(), nullptr);
  send_delete_window(connection, window);
  xcb_disconnect(connection);
  EXPECT_EQ(app.wait(10), 0) << app.err();
  EXPECT_EQ(app.err(), "");

  EXPECT_EQ(read_file(moved), before_the_move);  // nothing came after the move
  EXPECT_EQ(read_lines(moved)[0], kHeader);
  EXPECT_GE(count_of(before_the_move, ",sample,"), 2);
  EXPECT_EQ(count_of(before_the_move, ",shutdown,"), 0);

  const std::string content = read_file(log);
  const std::vector<std::string> rows = read_lines(log);
  EXPECT_EQ(count_of(content, kHeader), 1) << content;
  EXPECT_EQ(count_of(content, ",shutdown,"), 1) << content;
  EXPECT_NE(rows.back().find(",mivane,shutdown,"), std::string::npos) << content;
}

}  // namespace
