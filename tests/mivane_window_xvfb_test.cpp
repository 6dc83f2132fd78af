// The real mivane window in a private Xvfb, driven with xdotool as a user
// would: screenshots (read back by an independent PNG decoder), the draw
// button, typed input, the close button, stop signals, and logs that are
// refused, cannot be written or lead to a FIFO.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "address_limit.h"
#include "background_process.h"
#include "log_target.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_text.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";
const std::string kInvalid = golden_line("gui_invalid_input.txt");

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

// Polls `condition` every 20 ms until it holds; false after `seconds`.
bool eventually(const std::function<bool()>& condition, double seconds = 20) {
  for (const double until = now_seconds() + seconds; !condition();) {
    if (now_seconds() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Reads a PNG with Python's zlib, independently of mivane's own writer: every
// chunk's CRC, the zlib stream whatever its blocks, all five row filters.
// Prints the size, then one 0xRRGGBB value per "x,y" argument.
const char* const kPngReader = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, idat = 8, b''
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + n]
    assert struct.unpack('>I', data[at + 8 + n:at + 12 + n])[0] == zlib.crc32(kind + body), kind
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        assert (depth, colour) == (8, 2), 'not 8-bit RGB'
    elif kind == b'IDAT':
        idat += body
    at += 12 + n
raw, stride, rows, prior = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
for y in range(height):
    kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride if kind else 0):
        a, b, c = row[i - 3] if i >= 3 else 0, prior[i], prior[i - 3] if i >= 3 else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth = a if pa <= pb and pa <= pc else b if pb <= pc else c
        row[i] = (row[i] + (0, a, b, (a + b) // 2, paeth)[kind]) & 255
    rows.append(row)
    prior = row
print(width, height)
for point in sys.argv[2:]:
    x, y = map(int, point.split(','))
    print('0x%02x%02x%02x' % tuple(rows[y][x * 3:x * 3 + 3]))
)";

struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // one per point asked for
};

Png read_png(const std::string& path, const std::vector<std::pair<int, int>>& points) {
  std::vector<std::string> args = {"-c", kPngReader, path};
  for (const auto& p : points) args.push_back(std::to_string(p.first) + "," + std::to_string(p.second));
  const RunResult r = run_process("/usr/bin/python3", args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  Png png;
  std::istringstream out(r.out);
  out >> png.width >> png.height;
  for (std::string value; out >> value;) png.pixels.push_back(uint32_t(std::stoul(value, nullptr, 16)));
  return png;
}

class MivaneWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }

  // Starts mivane and waits until its window is mapped; returns the window id.
  std::string start(const std::vector<std::string>& args) {
    app = std::make_unique<BackgroundProcess>(MIVANE_BIN, args);
    RunResult found = xdotool({"search", "--sync", "--onlyvisible", "--name", kTitle});
    EXPECT_EQ(found.exit_status, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    // The launch's example data is echoed once the widgets exist; live mode
    // echoes nothing, but its status line shows.
    const bool live = std::find(args.begin(), args.end(), "--live") != args.end();
    EXPECT_TRUE(eventually([&] {
      return live ? !ink(status_line(window), 720, 22).empty()
                  : app->out().find("example per-core usage") != std::string::npos;
    }));
    return window;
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

  // The status line's pixels, as another client reads them.
  Pixels status_line(const std::string& window) {
    xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
    const Pixels shown = window_pixels(c, xcb_window_t(std::stoul(window)), {20, 136, 720, 22});
    xcb_disconnect(c);
    return shown;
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
  const Png png = read_png(path, {{2, 2}});
  ASSERT_EQ(png.width, 760);
  ASSERT_EQ(png.height, 560);
  EXPECT_EQ(png.pixels, std::vector<uint32_t>{0xffffff});  // white without a theme
}

TEST_F(MivaneWindow, ScreenshotWithGeometryQuietAndTheme) {
  const std::string path = dir / "nord.png";
  RunResult r = run_process(
      MIVANE_BIN, {"--theme", "nord", "--geometry", "1024x768", "--quiet", "--screenshot", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Png png = read_png(path, {{2, 2}, {1000, 700}});
  ASSERT_EQ(png.width, 1024);
  ASSERT_EQ(png.height, 768);
  // Nord's background, also beyond the fixed layout.
  EXPECT_EQ(png.pixels, (std::vector<uint32_t>{0x2e3440, 0x2e3440}));
}

TEST_F(MivaneWindow, DrawFramesTypedInputAndClose) {
  const std::string log = dir / "window.csv";
  std::string window = start({"--logging", log});
  ASSERT_FALSE(window.empty());

  auto frames_shown = [&](const std::string& what) { return count_of(app->out(), what); };
  click(window, 100, 110);  // "Draw frames" with both entries empty
  ASSERT_TRUE(eventually([&] { return frames_shown("CPU usage per core") == 2; }));
  click(window, 300, 28);
  type("0.1");
  click(window, 300, 68);
  type("2");
  key("Return");
  ASSERT_TRUE(eventually([&] { return frames_shown("(sample 0.1s)") == 2; }));
  key("BackSpace");
  type("9");
  key("Return");
  ASSERT_TRUE(eventually([&] { return app->err().find(kInvalid) != std::string::npos; }));

  send_delete_window(window);
  EXPECT_EQ(app->wait(10), 0);
  const std::string out = app->out();
  // The launch's example frame, one frame of this machine, then two 0.1 s frames.
  EXPECT_EQ(count_of(out, "CPU usage per core"), 4) << out;
  EXPECT_EQ(count_of(out, "(sample 1.0s)  " + std::to_string(cores_in_proc_stat()) + " cores"),
            1 + (cores_in_proc_stat() == 4))  // the example frame also shows 4 cores
      << out;
  EXPECT_EQ(count_of(out, "(sample 0.1s)"), 2) << out;
  EXPECT_EQ(app->err(), std::string(kInvalid) + "\n");

  std::vector<std::string> rows = read_lines(log);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], golden_line("window_log_header.txt"));
  EXPECT_NE(rows[1].find(",mivane,sample,"), std::string::npos);
  EXPECT_NE(rows.back().find(",mivane,shutdown,"), std::string::npos);
  EXPECT_EQ(count_of(read_file(log), ",shutdown,"), 1);
}

// SIGINT, SIGTERM and SIGHUP end the window the same way in every case: the
// loop ends, the log (when there is one) gets its one shutdown row, exit 0;
// also while a draw samples.
TEST_F(MivaneWindow, StopSignalsEndTheWindowTheSameWayInEveryCase) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool logging, draw;
  } cases[] = {
      {"plain", {}, false, false},
      {"logging", {"--interval", "0.2"}, true, false},
      {"live", {"--live"}, false, false},
      {"live, logging", {"--live", "--interval", "0.2"}, true, false},
      {"drawing", {"--theme", "nord"}, false, true},
      {"drawing, logging", {"--interval", "5"}, true, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
      const std::string log = dir / ("signal" + std::to_string(++run) + ".csv");
      std::vector<std::string> args = c.args;
      if (c.logging) args.insert(args.begin(), {"--logging", log});
      const std::string window = start(args);
      ASSERT_FALSE(window.empty());
      if (c.logging) {
        ASSERT_TRUE(eventually([&] { return count_of(read_file(log), ",sample,") >= 1; }));
      }
      if (c.draw) {
        click(window, 300, 28);
        type("2");
        click(window, 300, 68);
        type("5");
        const Pixels status = status_line(window);
        key("Return");  // five frames of 2 s each: the status names the first
        ASSERT_TRUE(eventually([&] { return status_line(window) != status; }));
      }
      const double sent = now_seconds();
      app->signal(sig);
      EXPECT_EQ(app->wait(10), 0);
      const double took = now_seconds() - sent;
      EXPECT_LT(took, 1.0);  // a few milliseconds; bounded loosely here
      std::printf("%s, signal %d: exited %.1f ms after it\n", c.what, sig, took * 1000);
      if (!c.logging) continue;
      const std::string content = read_file(log);
      EXPECT_EQ(count_of(content, ",shutdown,"), 1) << content;
      EXPECT_NE(read_lines(log).back().find(",mivane,shutdown,"), std::string::npos) << content;
    }
  }
}

// While "Draw frames" samples (five frames of 2 s), a window manager's ping
// is answered at once, and the close button ends the draw and the window at
// once: the log's one shutdown row, exit 0.
TEST_F(MivaneWindow, DuringADrawPingsAreAnsweredAndTheCloseIsObeyedAtOnce) {
  const std::string log = dir / "window.csv";
  const std::string window = start({"--logging", log});
  ASSERT_FALSE(window.empty());
  click(window, 300, 28);
  type("2");
  click(window, 300, 68);
  type("5");
  const Pixels status = status_line(window);
  key("Return");
  ASSERT_TRUE(eventually([&] { return status_line(window) != status; }));

  xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
  const xcb_window_t id = xcb_window_t(std::stoul(window));
  for (uint32_t timestamp : {4321u, 8765u}) {
    const double sent = now_seconds();
    EXPECT_TRUE(answers_ping(c, id, timestamp)) << "no answer to the ping " << timestamp;
    std::printf("ping %u answered in %.1f ms\n", timestamp, (now_seconds() - sent) * 1000);
  }
  xcb_disconnect(c);
  const double closed = now_seconds();
  send_delete_window(window);
  EXPECT_EQ(app->wait(10), 0);
  const double took = now_seconds() - closed;
  std::printf("closed during the draw: exited %.1f ms after the close\n", took * 1000);
  EXPECT_LT(took, 1.0);  // goal 100 ms; bounded loosely here
  EXPECT_EQ(count_of(read_file(log), ",shutdown,"), 1);
  EXPECT_NE(read_lines(log).back().find(",mivane,shutdown,"), std::string::npos);
}

// A window whose buffer cannot be had (an address-space limit): a message
// naming the cause, status 1, at once; no log was opened, so none is made.
TEST_F(MivaneWindow, AWindowThatCannotBeCreatedEndsTheRun) {
#ifdef MIVANE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
  const std::string log = dir / "window.csv";
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult r = run_process(
      "/bin/bash",
      {"-c", "ulimit -v 250000; exec \"$0\" --geometry 7680x4320 --logging \"$1\"", MIVANE_BIN, log},
      options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "mivane: cannot create the window\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(file_exists(log));
}

TEST_F(MivaneWindow, LogWithAnotherHeaderIsRefusedBeforeTheWindowShows) {
  const std::string log = dir / "other.csv";
  write_file(log, "timestamp,app,event,load1\n2026-01-01T00:00:00Z,x,sample,1\n");
  const FileState before = file_state(log);
  RunResult r = run_process(MIVANE_BIN, {"--logging", log});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "error: logging file " + log +
                       " exists with different header 'timestamp,app,event,load1', expected '" +
                       golden_line("window_log_header.txt") + "'; refusing to append/truncate\n");
  EXPECT_EQ(r.out, "");  // nothing was shown: the example data comes after the log
  EXPECT_TRUE(file_state(log) == before);
}

// A FIFO as the log: the window shows at once and the rows stream through.
TEST_F(MivaneWindow, LogOnAFifoDoesNotKeepTheWindowAway) {
  const LogTarget fifo(LogPlace::fifo_with_reader, dir);
  const std::string window = start({"--logging", fifo.path(), "--interval", "0.2"});
  ASSERT_FALSE(window.empty());
  std::string rows;
  EXPECT_TRUE(eventually([&] {
    rows += fifo.arrived();
    return count_of(rows, ",sample,") >= 2;
  }));
  send_delete_window(window);
  EXPECT_EQ(app->wait(10), 0) << app->err();
  rows += fifo.arrived();
  EXPECT_EQ(rows.rfind(golden("window_log_header.txt"), 0), 0u) << rows;
  EXPECT_EQ(count_of(rows, ",shutdown,"), 1) << rows;
}

// A log that cannot take its header, or a row later on, ends the run with
// status 1 and one message, never as a success.
TEST_F(MivaneWindow, LogThatCannotBeWrittenEndsWithStatusOne) {
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult full = run_process(MIVANE_BIN, {"--logging", "/dev/full"}, options);
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "error: cannot write logging file /dev/full: No space left on device\n");

  // A file size limit (with SIGXFSZ ignored) fills the log after a few rows.
  const std::string log = dir / "limited.csv";
  const RunResult limited = run_process(
      "/bin/bash",
      {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" --logging \"$1\" --interval 0.05", MIVANE_BIN, log},
      options);
  EXPECT_EQ(limited.exit_status, 1);
  EXPECT_EQ(limited.err, "error: cannot write logging file " + log + ": File too large\n");
  EXPECT_GE(count_of(read_file(log), ",sample,"), 10);
}

}  // namespace
