// The real mivane window in a private Xvfb, driven with xdotool as a user
// would: screenshots, the draw button, typed input, the close button, stop
// signals and a refused log.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fstream>
#include <regex>
#include <thread>

#include "background_process.h"
#include "run_process.h"
#include "temp_dir.h"
#include "tm_themes.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";
const char* const kInvalid =
    "mivane: GUI interval must be over 0 to 2 seconds and frames 1 to 5 (empty = 1.0s / 1 frame)";

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int cores_in_proc_stat() {
  std::ifstream in("/proc/stat");
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && line[3] != ' ') ++n;
  return std::min(n, 256);
}

RunResult xdotool(const std::vector<std::string>& args) {
  RunOptions options;
  options.timeout_seconds = 20;
  return run_process("/usr/bin/xdotool", args, options);
}

// The width, height and RGB bytes of a PNG made by mivane's own writer
// (one IDAT of stored blocks, no filters).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

Picture read_stored_png(const std::string& path) {
  std::string file = read_file(path);
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
           uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
  };
  Picture picture;
  if (file.size() < 57) return picture;
  picture.width = int(be32(16));
  picture.height = int(be32(20));
  size_t at = 33 + 8 + 2;  // IDAT data after the zlib header
  std::string raw;
  for (bool last = false; !last && at + 5 <= file.size();) {
    last = file[at] & 1;
    size_t n = uint8_t(file[at + 1]) | size_t(uint8_t(file[at + 2])) << 8;
    raw.append(file, at + 5, n);
    at += 5 + n;
  }
  size_t row = size_t(picture.width) * 3 + 1;
  for (int y = 0; y < picture.height && (y + 1) * row <= raw.size(); ++y)
    picture.rgb.insert(picture.rgb.end(), raw.begin() + long(y * row + 1),
                       raw.begin() + long((y + 1) * row));
  if (picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3) picture = {};
  return picture;
}

class MivaneWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }

  // Starts mivane and waits until its window is mapped; returns the window id.
  std::string start(const std::vector<std::string>& args) {
    app = std::make_unique<BackgroundProcess>(MIVANE_BIN, args);
    RunResult found = xdotool({"search", "--sync", "--onlyvisible", "--name", kTitle});
    EXPECT_EQ(found.exit_status, 0) << found.err;
    std::string id = found.out.substr(0, found.out.find('\n'));
    usleep(300 * 1000);  // let the first paint settle
    return id;
  }
  void click(const std::string& window, int x, int y) {
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Keys go through XTEST like the clicks (the pointer rests on the window),
  // so the server keeps clicks and keys in the order they were made.
  void type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }
  void key(const std::string& name) { xdotool({"key", name}); }
  // What a window manager sends when the user clicks the close button.
  void send_delete_window(const std::string& window) {
    xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto atom = [&](const char* name) {
      xcb_intern_atom_reply_t* reply =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
      xcb_atom_t value = reply ? reply->atom : 0;
      free(reply);
      return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(std::stoul(window));
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&event));
    // A round trip before hanging up: the server may drop requests still
    // unread when it sees the connection close.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }

  Xvfb xvfb;
  TempDir dir;
  std::unique_ptr<BackgroundProcess> app;
};

TEST_F(MivaneWindow, ScreenshotOfTheDefaultWindow) {
  const std::string path = dir / "shots/default.png";
  RunOptions options;
  options.timeout_seconds = 20;
  double started = now_seconds();
  RunResult r = run_process(MIVANE_BIN, {"--screenshot", path}, options);
  double took = now_seconds() - started;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "screenshot written to " + path + "\n");
  EXPECT_GT(took, 1.9);
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(run_process("/usr/bin/pngcheck", {"-q", path}).exit_status, 0);
  EXPECT_NE(run_process("/usr/bin/identify", {path}).out.find(" 760x560 "), std::string::npos);
  Picture picture = read_stored_png(path);
  ASSERT_EQ(picture.width, 760);
  ASSERT_EQ(picture.height, 560);
  EXPECT_EQ(picture.pixel(2, 2), 0xffffffu);  // white without a theme
}

TEST_F(MivaneWindow, ScreenshotWithGeometryQuietAndTheme) {
  const std::string path = dir / "nord.png";
  RunResult r = run_process(
      MIVANE_BIN, {"--theme", "nord", "--geometry", "1024x768", "--quiet", "--screenshot", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Picture picture = read_stored_png(path);
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 768);
  const TmRgb bg = tm_theme_find("nord")->bg;
  EXPECT_EQ(picture.pixel(2, 2), uint32_t(bg.r) << 16 | uint32_t(bg.g) << 8 | bg.b);
  EXPECT_EQ(picture.pixel(1000, 700), picture.pixel(2, 2));  // beyond the fixed layout
}

TEST_F(MivaneWindow, DrawFramesTypedInputAndClose) {
  const std::string log = dir / "window.csv";
  std::string window = start({"--logging", log});
  ASSERT_FALSE(window.empty());

  click(window, 100, 110);  // "Draw frames" with both entries empty
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  click(window, 300, 28);
  type("0.1");
  click(window, 300, 68);
  type("2");
  key("Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  key("BackSpace");
  type("9");
  key("Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  send_delete_window(window);
  EXPECT_EQ(app->wait(10), 0);
  const std::string out = app->out();
  // The launch's example frame, one frame of this machine, then two 0.1 s frames.
  EXPECT_EQ(count_of(out, "CPU usage per core"), 4u) << out;
  EXPECT_EQ(count_of(out, "(sample 1.0s)  " + std::to_string(cores_in_proc_stat()) + " cores"),
            1u + (cores_in_proc_stat() == 4))  // the example frame also shows 4 cores
      << out;
  EXPECT_EQ(count_of(out, "(sample 0.1s)"), 2u) << out;
  EXPECT_EQ(app->err(), std::string(kInvalid) + "\n");

  std::vector<std::string> rows = read_lines(log);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,"
            "cpu_iowait_jiffies");
  EXPECT_NE(rows[1].find(",mivane,sample,"), std::string::npos);
  EXPECT_NE(rows.back().find(",mivane,shutdown,"), std::string::npos);
  EXPECT_EQ(count_of(read_file(log), ",shutdown,"), 1u);
}

TEST_F(MivaneWindow, StopSignalsWriteOneShutdownRowAndExitZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    const std::string log = dir / ("signal" + std::to_string(sig) + ".csv");
    ASSERT_FALSE(start({"--logging", log, "--interval", "0.2"}).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double sent = now_seconds();
    app->signal(sig);
    EXPECT_EQ(app->wait(5), 0) << "signal " << sig;
    double took = now_seconds() - sent;
    EXPECT_LT(took, 1.0) << "signal " << sig;  // about 5 ms; bounded loosely here
    std::printf("signal %d: exited %.1f ms after it\n", sig, took * 1000);
    const std::string content = read_file(log);
    EXPECT_EQ(count_of(content, ",shutdown,"), 1u) << content;
    EXPECT_GE(count_of(content, ",sample,"), 2u) << content;
    EXPECT_NE(read_lines(log).back().find(",mivane,shutdown,"), std::string::npos);
  }
}

TEST_F(MivaneWindow, LogWithAnotherHeaderIsRefusedBeforeTheWindowShows) {
  const std::string log = dir / "other.csv";
  write_file(log, "timestamp,app,event,load1\n2026-01-01T00:00:00Z,x,sample,1\n");
  const FileState before = file_state(log);
  RunResult r = run_process(MIVANE_BIN, {"--logging", log});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "error: logging file " + log +
                       " exists with different header 'timestamp,app,event,load1', expected "
                       "'timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_"
                       "jiffies,cpu_iowait_jiffies'; refusing to append/truncate\n");
  EXPECT_EQ(r.out, "");  // nothing was shown: the example data comes after the log
  EXPECT_TRUE(file_state(log) == before);
}

}  // namespace
