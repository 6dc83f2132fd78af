// display_loss_xvfb_test.cpp: losing the display under a running mivane: the
// program says so on standard error and exits 1, its CSV log still ends with
// one shutdown row; and gui_main tells the loss apart from the user's close.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "background_process.h"
#include "gui_main.h"
#include "gui_window.h"
#include "headless_display.h"
#include "run_process.h"
#include "temp_dir.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_caches.h"
#include "xvfb.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DisplayLoss, MivaneReportsItExitsOneAndLogsOneShutdownRow) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  TempDir dir;
  const std::string log = dir / "window.csv";
  BackgroundProcess app(MIVANE_BIN, {"--logging", log});
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult found = run_process(
      "/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", "mivane - util_slabform"},
      options);
  ASSERT_EQ(found.exit_status, 0) << found.err;

  xvfb.stop();
  EXPECT_EQ(app.wait(10), 1);
  EXPECT_EQ(app.err(), "mivane: lost the connection to the display\n");
  const std::string content = read_file(log);
  EXPECT_EQ(count_of(content, ",shutdown,"), 1u) << content;
  const std::vector<std::string> rows = read_lines(log);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.back().find(",mivane,shutdown,"), std::string::npos) << content;
}

// On the headless backend: the backend's quit is the lost connection.
// gui_main closes the display; the caches hold its fonts, so they are emptied.
class GuiMainEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opts = TmOptions{};
    g_theme = nullptr;
    g_display = open_headless_display();
    ASSERT_NE(g_display, nullptr);
  }
  void TearDown() override {
    g_display = nullptr;
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    xf::color_cache().clear();
  }

  // Posts `message` once gui_main has created its window.
  static std::thread post_when_shown(void (*post)(native::HeadlessBackend&,
                                                  native::NativeWindow*)) {
    native::HeadlessBackend* backend = native::HeadlessBackend::current();
    return std::thread([backend, post] {
      native::NativeWindow* window = nullptr;
      while ((window = backend->last_window()) == nullptr || !backend->shown(window))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      post(*backend, window);
    });
  }
};

TEST_F(GuiMainEnd, ReturnsOneWhenTheConnectionIsLost) {
  std::thread poster = post_when_shown(
      [](native::HeadlessBackend& backend, native::NativeWindow*) { backend.post_quit(); });
  EXPECT_EQ(gui_main(), 1);
  poster.join();
}

TEST_F(GuiMainEnd, ReturnsZeroWhenTheUserCloses) {
  std::thread poster = post_when_shown(
      [](native::HeadlessBackend& backend, native::NativeWindow* window) {
        backend.post_close(window);
      });
  EXPECT_EQ(gui_main(), 0);
  poster.join();
}

}  // namespace
