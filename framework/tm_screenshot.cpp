// tm_screenshot.cpp: window capture through the display layer, three tries.
// The window is read back a band of rows at a time and streamed into the PNG
// file, so no whole copy of the picture is held beside the window's buffer.
#include "tm_screenshot.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tm_png.h"
#include "xf_rows.h"

namespace {

enum class Capture { painted, black, unreadable };

// Whether any pixel of the window is not black (a window not painted yet is).
Capture look(Display* display, Window window, int width, int height) {
  bool painted = false;
  const bool read = xf::read_rows(display, window, 0, 0, width, height,
                                  [&painted, width](int, const uint32_t* pixels) {
                                    painted = std::any_of(pixels, pixels + width,
                                                          [](uint32_t p) { return (p & 0xffffffu) != 0; });
                                    return !painted;
                                  });
  if (!read) return Capture::unreadable;
  return painted ? Capture::painted : Capture::black;
}

bool save(Display* display, Window window, int width, int height, const std::string& path,
          std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "cannot write screenshot " + path;
    return false;
  }
  TmPngFile png;
  if (!png.open(path, width, height, 3, error)) return false;
  std::vector<uint8_t> rgb(size_t(width) * 3);
  const bool read = xf::read_rows(display, window, 0, 0, width, height,
                                  [&](int, const uint32_t* pixels) {
                                    for (int x = 0; x < width; ++x) {
                                      rgb[size_t(x) * 3] = uint8_t(pixels[x] >> 16);
                                      rgb[size_t(x) * 3 + 1] = uint8_t(pixels[x] >> 8);
                                      rgb[size_t(x) * 3 + 2] = uint8_t(pixels[x]);
                                    }
                                    png.add_row(rgb.data());
                                    return true;
                                  });
  const bool written = png.close(error);
  if (read) return written;
  error = "XGetImage failed";
  return false;
}

}  // namespace

bool tm_screenshot_window(Display* display, Window window, int fallback_width, int fallback_height,
                          const std::string& path, std::string& error) {
  int width = fallback_width, height = fallback_height;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    width = attributes.width;
    height = attributes.height;
  }

  Capture capture = Capture::black;
  for (int attempt = 0; attempt < 3 && capture == Capture::black; ++attempt) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture = look(display, window, std::max(width, 0), std::max(height, 0));
  }
  if (capture == Capture::unreadable) {
    error = "XGetImage failed";
    return false;
  }
  if (capture == Capture::black) {
    error = "screenshot is solid black after retries";
    return false;
  }
  return save(display, window, width, height, path, error);
}
