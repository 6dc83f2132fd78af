// Window capture on the headless display: a painted window is saved byte for
// byte as the PNG of its pixels (also when it is taller than a band of rows),
// a black one fails after three tries, and the read and write failures.
#include <gtest/gtest.h>

#include <chrono>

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
  // Rows that differ from band to band, so a row put in the wrong place shows.
  for (int y = 0; y < kHeight; ++y) {
    XSetForeground(display_, gc_, uint32_t(y) << 16 | uint32_t(255 - y) << 8 | uint32_t(y * 2));
    XFillRectangle(display_, window_, gc_, y % 7, y, kWidth - y % 7, 1);
  }
  const std::string path = dir_ / "sub/shot.png";
  std::string error;
  ASSERT_TRUE(shoot(path, error)) << error;
  const std::string file = read_file(path);
  const std::vector<uint8_t> expected = tm_encode_png_rgb(kWidth, kHeight, window_rgb());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), expected);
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

}  // namespace
