// Window capture on the headless display: a painted window is saved byte for
// byte as the PNG of its pixels (also when it is taller than a band of rows,
// or has runs of equal rows), a black one fails after three tries, the read
// and write failures, and targets that are pipes: a slow reader gets it all,
// a reader that is gone or never comes fails it, and a stop ends the wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kit_test_util.h"
#include "temp_dir.h"
#include "tm_png.h"
#include "tm_screenshot.h"

namespace {

class ScreenshotTest : public kit_test::HeadlessWindow {
 protected:
  // The RGB bytes of the window, as a capture must see them.
  std::vector<uint8_t> window_rgb() const {
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels())
      rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
  }
  bool shoot(const std::string& path, std::string& error, Window window = 0) {
    return tm_screenshot_window(display_, window ? window : window_, 7, 5, path, error);
  }
  TempDir dir_;
};

TEST_F(ScreenshotTest, PaintedWindowIsSavedAsItsPixels) {
  // Rows that differ from band to band, so a row put in the wrong place
  // shows; then runs of three equal rows, which the capture keeps once.
  for (int run : {1, 3}) {
    for (int y = 0; y < kHeight; ++y) {
      const int k = y / run;
      XSetForeground(display_, gc_, uint32_t(k) << 16 | uint32_t(255 - k) << 8 | uint32_t(k * 2));
      XFillRectangle(display_, window_, gc_, k % 7, y, kWidth - k % 7, 1);
    }
    const std::string path = dir_ / "sub/shot.png";
    std::string error;
    ASSERT_TRUE(shoot(path, error)) << error;
    const std::string file = read_file(path);
    const std::vector<uint8_t> expected = tm_encode_png_rgb(kWidth, kHeight, window_rgb());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), expected) << "runs of " << run;
  }
}

TEST_F(ScreenshotTest, BlackWindowFailsAfterThreeTries) {
  fill_window(0x000000);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(shoot(dir_ / "black.png", error));
  EXPECT_EQ(error, "screenshot is solid black after retries");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_FALSE(file_exists(dir_ / "black.png"));
}

TEST_F(ScreenshotTest, ReadAndWriteFailures) {
  std::string error;
  EXPECT_FALSE(shoot(dir_ / "gone.png", error, 0x7fffff));  // no such window
  EXPECT_EQ(error, "XGetImage failed");

  write_file(dir_ / "file", "x");
  const std::string blocked = dir_ / "file/shot.png";  // a file where a directory must be
  EXPECT_FALSE(shoot(blocked, error));
  EXPECT_EQ(error, "cannot write screenshot " + blocked);
}

// SIGPIPE ignored while it lives, as the program ignores it: the writer
// must see EPIPE instead of the test dying of it.
struct NoSigpipe {
  NoSigpipe() { previous = ::signal(SIGPIPE, SIG_IGN); }
  ~NoSigpipe() { ::signal(SIGPIPE, previous); }
  void (*previous)(int);
};

// A FIFO in the test's directory with its read end held here (opening it
// does not wait), so the test decides when and what is read.
struct Fifo {
  explicit Fifo(const std::string& at) : path(at) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0);
  }
  ~Fifo() { close_reader(); }
  void close_reader() {
    if (reader >= 0) ::close(reader);
    reader = -1;
  }
  bool full() const {
    int queued = 0;
    return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= ::fcntl(reader, F_GETPIPE_SZ);
  }
  std::string path;
  int reader = -1;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class PipeTargetTest : public ScreenshotTest {
 protected:
  void SetUp() override {
    ScreenshotTest::SetUp();
    fill_window(0x336699);  // one colour: the file is larger than a pipe's room
    std::string error;
    ASSERT_TRUE(tm_capture_window(display_, window_, 0, 0, picture_, error)) << error;
  }
  // The write on a thread of its own, stopped once `stop_` is set.
  std::future<std::string> write_async(const std::string& path) {
    return std::async(std::launch::async, [this, path] {
      std::string error;
      return tm_write_picture(path, picture_, error, [this] { return stop_.load(); }) ? std::string("written") : error;
    });
  }
  TmWindowPicture picture_;
  std::atomic<bool> stop_{false};
  NoSigpipe no_sigpipe_;
};

TEST_F(PipeTargetTest, SlowReaderGetsTheWholeFile) {
  Fifo fifo(dir_ / "slow.png");
  std::future<std::string> result = write_async(fifo.path);
  ASSERT_TRUE(eventually([&] { return fifo.full(); }));
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fifo.reader, buffer, sizeof buffer)) != 0;) {  // 0: the writer closed it
    if (n > 0) got.append(buffer, size_t(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(result.get(), "written");
  const std::vector<uint8_t> expected = tm_encode_png_rgb(kWidth, kHeight, window_rgb());
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected);
}

TEST_F(PipeTargetTest, NoReaderOrOneThatIsGoneFailsAtOnce) {
  const std::string none = dir_ / "none.png";
  ASSERT_EQ(mkfifo(none.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(tm_write_picture(none, picture_, error));
  EXPECT_EQ(error, "cannot write screenshot " + none);

  Fifo gone(dir_ / "gone.png");
  std::future<std::string> result = write_async(gone.path);
  ASSERT_TRUE(eventually([&] { return gone.full(); }));
  gone.close_reader();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(result.get(), "cannot write screenshot " + gone.path);

  EXPECT_FALSE(tm_write_picture("/dev/full", picture_, error));
  EXPECT_EQ(error, "cannot write screenshot /dev/full");
}

TEST_F(PipeTargetTest, AStopEndsTheWaitForAReader) {
  Fifo fifo(dir_ / "unread.png");
  std::future<std::string> result = write_async(fifo.path);
  ASSERT_TRUE(eventually([&] { return fifo.full(); }));
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  stop_ = true;
  ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(result.get(), "cannot write screenshot " + fifo.path);
}

}  // namespace
