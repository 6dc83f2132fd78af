// mivane as a desktop user meets it: the real program in a private Xvfb under
// openbox, driven with xdotool and read back with XCB and xprop. Typed text
// shown literally, a draw that keeps its picture while it samples, one focus
// ring with Tab over the controls, the properties a desktop reads (class,
// icon, process, machine, size hints) and a full screen.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "background_process.h"
#include "run_process.h"
#include "test_text.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";

RunResult tool(const char* program, const std::vector<std::string>& args) {
  RunOptions options;
  options.timeout_seconds = 20;
  return run_process(program, args, options);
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
  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }
  struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry& o) const {
      return x == o.x && y == o.y && width == o.width && height == o.height;
    }
  };
  Pixels pixels(const Area& a) { return window_pixels(connection, xcb_window_t(std::stoul(window)), a); }
  void click(int x, int y) {
    tool("/usr/bin/xdotool",
         {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  }
  void wheel(int x, int y, int button) {
    tool("/usr/bin/xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y),
                              "click", std::to_string(button)});
  }
  void type(const std::string& text) { tool("/usr/bin/xdotool", {"type", "--delay", "20", text}); }
  void key(const std::string& name) { tool("/usr/bin/xdotool", {"key", name}); }
  std::string property(const std::string& name) {
    return tool("/usr/bin/xprop", {"-id", window, name}).out;
  }

  static constexpr Area kControls{0, 0, 760, 132};  // labels, entries, buttons
  static constexpr Area kStatus{20, 136, 720, 22};
  static constexpr Area kView{20, 164, 720, 348};
  static constexpr Area kSummary{20, 520, 720, 22};
  static constexpr Area kViewFirstRow{26, 168, 714, 22};
  static constexpr Area kIntervalField{140, 8, 606, 40};
  static constexpr Area kFramesField{140, 48, 606, 40};
  static constexpr Area kDrawButton{16, 90, 168, 42};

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

// A window dragged across mivane while it samples: the pixels come back at
// once, and each frame shows while the draw still runs.
TEST_F(MivaneDesktop, ExposeDuringALongDrawIsAnsweredWhileItSamples) {
  start();
  click(300, 28);
  type("1.5");
  click(300, 68);
  type("3");
  const Pixels status_before = pixels(kStatus), view_before = pixels(kView);
  key("Return");  // three frames of 1.5 s each
  auto still_drawing = [&] { return count_of(app->out(), "CPU usage per core") == 1; };
  EXPECT_TRUE(wait_until([&] { return pixels(kStatus) != status_before; }, 3))
      << "the status line does not name the frame being sampled";
  EXPECT_GE(seconds_to_restore(connection, xcb_window_t(std::stoul(window)), kControls), 0);
  EXPECT_TRUE(still_drawing()) << "restored only after the draw";
  EXPECT_FALSE(ink(pixels(kStatus), kStatus.w, kStatus.h).empty());

  EXPECT_TRUE(wait_until([&] { return pixels(kView) != view_before; }, 3));
  EXPECT_TRUE(still_drawing()) << "the first frame showed only at the end";
  EXPECT_TRUE(wait_until([&] { return count_of(app->out(), "CPU usage per core") == 4; }, 10));
}

// One focus owner after every click and Tab: one ring on the screen (none
// after a click on a button), and typed keys land in the owner only.
TEST_F(MivaneDesktop, OneFocusRingAfterClicksAndTabs) {
  start();
  const Pixels controls_idle = pixels(kControls), view_idle = pixels(kView);
  const Pixels interval_idle = pixels(kIntervalField), frames_idle = pixels(kFramesField);
  const Pixels draw_idle = pixels(kDrawButton);
  click(300, 28);
  ASSERT_TRUE(wait_until([&] { return pixels(kIntervalField) != interval_idle; }));
  click(300, 68);
  ASSERT_TRUE(wait_until([&] { return pixels(kFramesField) != frames_idle; }));
  EXPECT_EQ(pixels(kIntervalField), interval_idle);  // keys go to Frames: no caret, no ring

  key("Tab");  // to "Draw frames", its ring shown
  ASSERT_TRUE(wait_until([&] { return pixels(kDrawButton) != draw_idle; }));
  EXPECT_EQ(pixels(kFramesField), frames_idle);
  key("shift+Tab");
  ASSERT_TRUE(wait_until([&] { return pixels(kFramesField) != frames_idle; }));
  EXPECT_EQ(pixels(kDrawButton), draw_idle);

  click(300, 300);  // the view owns the focus and takes the keys
  ASSERT_TRUE(wait_until([&] { return pixels(kView) != view_idle; }));
  type("5");
  key("Left");
  ASSERT_TRUE(wait_until([&] { return pixels(kControls) == controls_idle; }));

  click(435, 110);  // "Show example data": no ring anywhere, the view as at the start
  ASSERT_TRUE(wait_until([&] { return pixels(kView) == view_idle; }));
  EXPECT_EQ(pixels(kControls), controls_idle);
}

TEST_F(MivaneDesktop, DesktopFindsClassIconAndProcess) {
  start();
  const std::string wm_class = property("WM_CLASS");
  EXPECT_NE(wm_class.find("\"tamsel\", \"TamselXWin32\""), std::string::npos) << wm_class;
  // Docks match the launcher's StartupWMClass with the window's class.
  const std::string desktop = read_file(std::string(MIVANE_TEST_DATA) + "/../../app/share/mivane.desktop");
  EXPECT_NE(desktop.find("\nStartupWMClass=TamselXWin32\n"), std::string::npos);

  EXPECT_EQ(property("_NET_WM_PID"), "_NET_WM_PID(CARDINAL) = " + std::to_string(app->pid()) + "\n");
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(property("WM_CLIENT_MACHINE"), "WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\"\n");
  EXPECT_EQ(property("WM_PROTOCOLS"), "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, _NET_WM_PING\n");
  // The position is the program's, not the user's; the layout never shrinks.
  const std::string hints = property("WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified location: 20, 20"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("user specified location"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified minimum size: 760 by 560"), std::string::npos) << hints;
  std::string icon;
  EXPECT_TRUE(wait_until([&] {
    icon = property("_NET_WM_ICON");
    return icon.find("Icon (48 x 48)") != std::string::npos;
  })) << icon;
  EXPECT_NE(icon.find("Icon (16 x 16)"), std::string::npos);
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos);
}

// A draw whose frames overflow the view ends with the last frame at the top;
// a notch of the wheel scrolls the view up, another down again.
TEST_F(MivaneDesktop, TheWheelScrollsTheView) {
  start();
  click(300, 28);
  type("0.05");
  click(300, 68);
  type("5");
  key("Return");
  ASSERT_TRUE(wait_until([&] { return count_of(app->out(), "CPU usage per core") == 6; }));
  Pixels drawn = pixels(kView);
  ASSERT_TRUE(wait_until([&] {  // the echo comes just before the last repaint
    const Pixels now = pixels(kView);
    return std::exchange(drawn, now) == now;
  }));
  wheel(300, 300, 4);
  ASSERT_TRUE(wait_until([&] { return pixels(kView) != drawn; })) << "the wheel did not scroll up";
  const Pixels up = pixels(kView);
  wheel(300, 300, 5);
  EXPECT_TRUE(wait_until([&] { return pixels(kView) != up; })) << "the wheel did not scroll down";
}

// Every key redraws the whole window, and no present of it shows the window
// half drawn: another client reading the view's first line while 120 keys
// are typed into an entry always sees it as it was.
TEST_F(MivaneDesktop, FullRedrawsNeverShowTheViewBlank) {
  start();
  click(300, 28);
  const Pixels first_line = pixels(kViewFirstRow);
  ASSERT_FALSE(ink(first_line, kViewFirstRow.w, kViewFirstRow.h).empty());
  BackgroundProcess typing("/usr/bin/xdotool",
                           {"type", "--delay", "10", std::string(120, '7')});
  int reads = 0, blank = 0, changed = 0;
  for (int status = -2; status == -2; status = typing.wait(0)) {
    const Pixels seen = pixels(kViewFirstRow);
    ++reads;
    blank += ink(seen, kViewFirstRow.w, kViewFirstRow.h).empty();
    changed += seen != first_line;
  }
  std::printf("%d reads of the view's first line: %d blank, %d changed\n", reads, blank, changed);
  EXPECT_GT(reads, 100);
  EXPECT_EQ(blank, 0);
  EXPECT_EQ(changed, 0);
}

// --fullscreen under a window manager: the window covers the whole screen,
// without a title bar, though its own size is the screen less two.
TEST_F(MivaneDesktop, FullscreenCoversTheScreen) {
  start({"--fullscreen"});
  EXPECT_EQ(property("_NET_WM_STATE"), "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN\n");
  const xcb_window_t id = xcb_window_t(std::stoul(window));
  auto geometry = [&] {
    Geometry g{};
    xcb_get_geometry_reply_t* size =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root(), 0, 0), nullptr);
    if (size && at) g = {at->dst_x, at->dst_y, size->width, size->height};
    free(size);
    free(at);
    return g;
  };
  const Geometry screen{0, 0, 1280, 1024};
  EXPECT_TRUE(wait_until([&] { return geometry() == screen; }))
      << geometry().x << "," << geometry().y << " " << geometry().width << "x" << geometry().height;
}

}  // namespace
