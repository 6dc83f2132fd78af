// mivane --live end to end: the real program in a private Xvfb, read back
// through XCB. The view refreshes by itself and nothing else changes, an
// Expose is answered while live, the close request ends it at once, and a
// CPU's history grows to 32 values and stays that long. Beside them, the runs
// in which "--live" is dropped.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <thread>

#include "background_process.h"
#include "proc_stat_mount.h"
#include "temp_dir.h"
#include "run_process.h"
#include "user_input.h"
#include "test_text.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";
constexpr Area kWindow{0, 0, 760, 560};
constexpr Area kControls{0, 0, 760, 132};  // labels, entries, buttons
constexpr Area kView{20, 164, 720, 348};
constexpr Area kSummary{20, 520, 720, 22};

bool inside(const Area& a, int x, int y) {
  return x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
}

class MivaneLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    connection = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
  }
  void TearDown() override {
    app.reset();
    if (connection) xcb_disconnect(connection);
  }

  // Starts mivane; true once its window is mapped.
  bool start(const std::vector<std::string>& args) {
    app = std::make_unique<BackgroundProcess>(MIVANE_BIN, args);
    window = wait_for_window(kTitle);
    return window != 0;
  }
  Pixels pixels(const Area& a) { return window_pixels(connection, window, a); }
  bool has_ink(const Area& a) { return !ink(pixels(a), a.w, a.h).empty(); }

  Xvfb xvfb;
  xcb_connection_t* connection = nullptr;
  std::unique_ptr<BackgroundProcess> app;
  xcb_window_t window = 0;
};

TEST_F(MivaneLive, TheViewRefreshesAndNothingElseChanges) {
  ASSERT_TRUE(start({"--live", "--interval", "0.5"})) << app->err();
  ASSERT_TRUE(wait_until([&] { return has_ink(kView); })) << "no first frame";
  const Pixels before = pixels(kWindow);
  Pixels after;
  ASSERT_TRUE(wait_until([&] { return (after = pixels(kWindow)) != before; }, 3)) << "no refresh";
  for (int y = 0; y < kWindow.h; ++y)
    for (int x = 0; x < kWindow.w; ++x)
      if (before[size_t(y) * kWindow.w + x] != after[size_t(y) * kWindow.w + x]) {
        ASSERT_TRUE(inside(kView, x, y) || inside(kSummary, x, y)) << x << "," << y;
      }
  EXPECT_EQ(app->out(), "");  // live frames are not echoed
}

TEST_F(MivaneLive, AnExposeIsAnsweredWhileLive) {
  ASSERT_TRUE(start({"--live", "--interval", "5"})) << app->err();
  ASSERT_TRUE(wait_until([&] { return has_ink(kControls); }));
  EXPECT_GE(seconds_to_restore(connection, window, kControls), 0);
}

// The refresh is 30 s away: the close cannot wait for it.
TEST_F(MivaneLive, TheCloseRequestEndsItAtOnce) {
  ASSERT_TRUE(start({"--live", "--interval", "30"})) << app->err();
  const double sent = now_seconds();
  send_delete_window(connection, window);
  EXPECT_EQ(app->wait(10), 0) << app->err();
  EXPECT_LT(now_seconds() - sent, 2.0);
  EXPECT_EQ(app->err(), "");
}

// The window options work as in the plain window: the picture is taken
// about two seconds after the start, with a frame of this machine in it.
TEST_F(MivaneLive, ScreenshotAndGeometryWorkAsInThePlainWindow) {
  TempDir dir;
  const std::string path = dir / "live.png";
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult r = run_process(
      MIVANE_BIN, {"--live", "--geometry", "800x600", "--theme", "nord", "--screenshot", path},
      options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "screenshot written to " + path + "\n");
  const RunResult check = run_process("/usr/bin/pngcheck", {path});
  EXPECT_EQ(check.exit_status, 0) << check.out;
  EXPECT_NE(check.out.find("(800x600, "), std::string::npos) << check.out;
}

// cpu0's history (the second line of its full cell, on a fixture of four
// CPUs) takes one column per refresh until it holds 32; after that its width
// stays while the frames go on.
TEST_F(MivaneLive, AHistoryRowGrowsToThirtyTwoValuesAndThenScrolls) {
  if (!can_read_fixture_as_proc_stat()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  const std::string path = dir / "stat";
  write_file(path, proc_stat_text(4, 1));
  // 32 refreshes in 1.6 s.
  app = std::make_unique<BackgroundProcess>(
      kUnshare, reading_fixture(path, MIVANE_BIN, {"--live", "--interval", "0.05"}));
  window = wait_for_window(kTitle);
  ASSERT_NE(window, 0u) << app->err();
  // Under the legend line (19 px), 8 px inside the view; the history line is
  // the cell's second, its columns 8 px apart from the bar's start (72 px),
  // each at least a pixel high on the line's bottom row.
  const Area bottom{20, 164 + 8 + 19 + 2 * 19 - 3, 8 + 72 + 40 * 8, 1};
  auto columns = [&] {
    const Pixels row = pixels(bottom);
    int n = 0;
    while (!row.empty() && n < 40 && row[size_t(8 + 72 + n * 8 + 3)] != row[4]) ++n;
    return n;
  };
  std::vector<std::pair<double, int>> seen;  // (seconds, columns) whenever they changed
  double last_look = 0;
  // Looks until the row has grown and then kept its width for more than two
  // seconds (40 refreshes), 30 s at most.
  const auto settled = [&] { return seen.size() >= 2 && last_look - seen.back().first > 2.2; };
  for (const double started = now_seconds(); now_seconds() - started < 30 && !settled();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int n = columns();
    last_look = now_seconds() - started;
    if (seen.empty() || n != seen.back().second) seen.emplace_back(last_look, n);
  }
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().second, 32);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].second, seen[i - 1].second) << "the row shrank";
  // Full after about 1.6 s, and still full two seconds (40 refreshes) later.
  EXPECT_LT(seen.back().first, last_look - 2) << "the row did not stay at 32 values";
}

RunResult mivane(const std::vector<std::string>& args, const char* display) {
  RunOptions options;
  options.timeout_seconds = 20;
  if (display)
    options.env_set = {{"DISPLAY", display}};
  else
    options.env_unset = {"DISPLAY"};
  return run_process(MIVANE_BIN, args, options);
}

// Wherever the live window is not asked for, "--live" is dropped; after
// "--logic" it is the command's word like any other. A display that cannot be
// reached shows which runs try the window.
TEST(MivaneLiveDropped, RunsWithoutTheLiveWindowAreWhatTheyAreWithoutIt) {
  const std::string usage = golden("console_usage.txt");
  const struct {
    std::vector<std::string> args;
    const char* display;
    int status;
    std::string out_start, err;
  } cases[] = {
      {{"--live", "--frames", "1"}, nullptr, 0, "CPU usage per core (sample 1.0s)", ""},
      {{"--live", "--frames", "1"}, ":no-such-display", 0, "CPU usage per core (sample 1.0s)", ""},
      {{"--live", "--logic", "mock"}, ":no-such-display", 0, golden("mock_frame.txt"), ""},
      {{"--live"}, ":no-such-display", 1, "", "mivane: cannot open display\n"},
      {{"--live", "--theme", "nord", "--interval", "2"}, ":no-such-display", 1, "",
       "mivane: cannot open display\n"},
      {{"--live=1"}, nullptr, 2, usage, "mivane: unknown option --live=1\n"},
      {{"--logic", "run", "--live"}, nullptr, 2, usage, "mivane: unknown option --live\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = mivane(c.args, c.display);
    EXPECT_EQ(r.exit_status, c.status) << bracketed(c.args) << r.err;
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << bracketed(c.args) << r.out;
    EXPECT_EQ(r.err, c.err) << bracketed(c.args);
  }
}

}  // namespace
