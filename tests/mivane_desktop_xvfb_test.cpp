// mivane as a desktop user meets it: the real program in a private Xvfb under
// openbox, driven with xdotool and read back with XCB and xprop. Typed text
// shown literally, one caret, Tab between the fields, and the properties a
// desktop reads (class, icon, process).
#include <gtest/gtest.h>

#include <time.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "background_process.h"
#include "run_process.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Polls `done` until it holds or `seconds` pass; its last answer.
bool wait_until(const std::function<bool()>& done, double seconds = 10) {
  const double deadline = now_seconds() + seconds;
  while (!done()) {
    if (now_seconds() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

RunResult tool(const char* program, const std::vector<std::string>& args) {
  RunOptions options;
  options.timeout_seconds = 20;
  return run_process(program, args, options);
}

// A rectangle of the window's pixels (0x00RRGGBB), read from the server.
struct Area {
  int x, y, w, h;
};
using Pixels = std::vector<uint32_t>;

// The dark pixels of a band of text, cut to their bounding box: what the text
// looks like, wherever it stands. Empty when the band has no text.
Pixels ink(const Pixels& band, int w, int h) {
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  auto dark = [](uint32_t p) { return ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) < 3 * 128; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(band[size_t(y) * w + x])) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  Pixels out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.push_back(dark(band[size_t(y) * w + x]) ? 1 : 0);
  if (x1 >= 0) out.push_back(uint32_t(x1 - x0));  // the width, so shapes of other widths differ
  return out;
}

class MivaneDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    connection = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // openbox runs its start-up command once it manages windows; a window
    // mapped before that may never be shown.
    const std::string ready = dir / "openbox-ready";
    wm = std::make_unique<BackgroundProcess>(
        "/usr/bin/openbox", std::vector<std::string>{"--startup", "touch " + ready});
    ASSERT_TRUE(wait_until([&] { return file_exists(ready); })) << "openbox did not start";
  }
  void TearDown() override {
    app.reset();
    wm.reset();
    if (connection) xcb_disconnect(connection);
  }

  // Starts mivane and waits until its window shows the launch's summary line.
  void start(const std::vector<std::string>& args = {}) {
    app = std::make_unique<BackgroundProcess>(MIVANE_BIN, args);
    RunResult found = tool("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", kTitle});
    ASSERT_EQ(found.exit_status, 0) << found.err;
    window = found.out.substr(0, found.out.find('\n'));
    ASSERT_TRUE(wait_until([this] { return !ink(pixels(kSummary), kSummary.w, kSummary.h).empty(); }))
        << "the window was not painted";
  }
  Pixels pixels(const Area& a) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(std::stoul(window)),
                      int16_t(a.x), int16_t(a.y), uint16_t(a.w), uint16_t(a.h), ~0u),
        nullptr);
    Pixels out;
    if (reply && xcb_get_image_data_length(reply) >= a.w * a.h * 4) {
      const auto* words = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
      for (int i = 0; i < a.w * a.h; ++i) out.push_back(words[i] & 0xffffff);
    }
    free(reply);
    return out;
  }
  void click(int x, int y) {
    tool("/usr/bin/xdotool",
         {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  }
  void type(const std::string& text) { tool("/usr/bin/xdotool", {"type", "--delay", "20", text}); }
  void key(const std::string& name) { tool("/usr/bin/xdotool", {"key", name}); }
  std::string property(const std::string& name) {
    return tool("/usr/bin/xprop", {"-id", window, name}).out;
  }

  static constexpr Area kSummary{20, 520, 720, 22};
  static constexpr Area kViewFirstRow{26, 168, 714, 22};
  static constexpr Area kIntervalField{140, 8, 606, 40};
  static constexpr Area kFramesField{140, 48, 606, 40};

  Xvfb xvfb;
  TempDir dir;
  xcb_connection_t* connection = nullptr;
  std::unique_ptr<BackgroundProcess> wm;
  std::unique_ptr<BackgroundProcess> app;
  std::string window;
};

TEST_F(MivaneDesktop, TypedAmpersandIsShownAsTyped) {
  start();
  click(300, 28);
  type("1&2");
  key("Return");
  const std::string message = "invalid --interval '1&2'";
  ASSERT_TRUE(wait_until([&] { return app->err().find(message) != std::string::npos; }))
      << app->err();
  // The summary line shows the same text as the view's first row, the message.
  auto same_text = [this] {
    const Pixels view = ink(pixels(kViewFirstRow), kViewFirstRow.w, kViewFirstRow.h);
    return !view.empty() && ink(pixels(kSummary), kSummary.w, kSummary.h) == view;
  };
  EXPECT_TRUE(wait_until(same_text));
}

TEST_F(MivaneDesktop, OneCaretAndTabBetweenTheFields) {
  start();
  const Pixels interval_idle = pixels(kIntervalField), frames_idle = pixels(kFramesField);
  click(300, 28);
  ASSERT_TRUE(wait_until([&] { return pixels(kIntervalField) != interval_idle; }));
  click(300, 68);
  ASSERT_TRUE(wait_until([&] { return pixels(kFramesField) != frames_idle; }));
  EXPECT_EQ(pixels(kIntervalField), interval_idle);  // keys go to Frames: no caret, no ring

  key("Tab");
  ASSERT_TRUE(wait_until([&] { return pixels(kIntervalField) != interval_idle; }));
  EXPECT_EQ(pixels(kFramesField), frames_idle);
  key("shift+Tab");
  ASSERT_TRUE(wait_until([&] { return pixels(kFramesField) != frames_idle; }));
  EXPECT_EQ(pixels(kIntervalField), interval_idle);
}

TEST_F(MivaneDesktop, DesktopFindsClassIconAndProcess) {
  start();
  const std::string wm_class = property("WM_CLASS");
  EXPECT_NE(wm_class.find("\"tamsel\", \"TamselXWin32\""), std::string::npos) << wm_class;
  // Docks match the launcher's StartupWMClass with the window's class.
  const std::string desktop = read_file(std::string(MIVANE_TEST_DATA) + "/../../app/share/mivane.desktop");
  EXPECT_NE(desktop.find("\nStartupWMClass=TamselXWin32\n"), std::string::npos);

  EXPECT_EQ(property("_NET_WM_PID"), "_NET_WM_PID(CARDINAL) = " + std::to_string(app->pid()) + "\n");
  std::string icon;
  EXPECT_TRUE(wait_until([&] {
    icon = property("_NET_WM_ICON");
    return icon.find("Icon (48 x 48)") != std::string::npos;
  })) << icon;
  EXPECT_NE(icon.find("Icon (16 x 16)"), std::string::npos);
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos);
}

}  // namespace
