// window_loss_xvfb_test.cpp: the X server goes away while the window samples
// (a draw in its pause) or while it is live: mivane says so and exits 1 at
// once, its log gets the shutdown row, and between the loss and its exit it
// waits instead of spinning.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fstream>
#include <sstream>
#include <string>

#include "background_process.h"
#include "run_process.h"
#include "test_text.h"
#include "user_input.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

constexpr Area kStatus{20, 136, 720, 22};

// utime + stime of a running process, in seconds; -1 once it is gone.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line) || line.find(") Z") != std::string::npos) return -1;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index)
    if (index >= 14) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct LossCase {
  const char* what;
  std::vector<std::string> args;
  bool draw;  // click "Draw frames" first
};

class WindowLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(WindowLoss, ExitsOneWithoutSpinning) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  TempDir dir;
  const std::string log = dir / "window.csv";
  std::vector<std::string> args = {"--logging", log};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  BackgroundProcess app(MIVANE_BIN, args);
  const xcb_window_t window = wait_for_window("mivane - util_slabform");
  ASSERT_NE(window, 0u) << app.err();
  if (GetParam().draw) {
    xcb_connection_t* connection = xcb_connect(xvfb.display().c_str(), nullptr);
    click_in(window, 300, 28);
    type_text("2");
    click_in(window, 300, 68);
    type_text("5");
    const Pixels status = window_pixels(connection, window, kStatus);
    click_in(window, 100, 110);  // "Draw frames": five frames of 2 s
    EXPECT_TRUE(wait_until([&] { return window_pixels(connection, window, kStatus) != status; }))
        << "the draw did not start";
    xcb_disconnect(connection);
  }

  const double before = cpu_seconds(app.pid());
  const double lost = now_seconds();
  xvfb.stop();
  double last = before;
  wait_until([&] {
    const double now = cpu_seconds(app.pid());
    if (now >= 0) last = now;
    return now < 0;
  });
  EXPECT_EQ(app.wait(10), 1);
  const double took = now_seconds() - lost;
  std::printf("%s: exited %.1f ms after the loss\n", GetParam().what, took * 1000);
  EXPECT_LT(took, 2.0);  // a draw of 5 s ends at once, as the close ends it
  EXPECT_EQ(app.err(), "mivane: lost the connection to the display\n");
  EXPECT_LT(last - before, 0.3) << "CPU seconds between the loss and the exit";
  const std::string content = read_file(log);
  EXPECT_EQ(count_of(content, ",shutdown,"), 1) << content;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowLoss,
    ::testing::Values(LossCase{"in_a_draw", {"--theme", "nord"}, true},
                      LossCase{"live", {"--live", "--interval", "0.2"}, false}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.what); });

}  // namespace
