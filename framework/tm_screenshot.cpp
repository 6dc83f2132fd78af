// tm_screenshot.cpp: window capture through the display layer, three tries.
#include "tm_screenshot.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tm_png.h"

bool tm_screenshot_window(Display* display, Window window, int fallback_width, int fallback_height,
                          const std::string& path, std::string& error) {
  int width = fallback_width, height = fallback_height;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    width = attributes.width;
    height = attributes.height;
  }

  std::vector<uint8_t> rgb;
  for (int attempt = 0; attempt < 3; ++attempt) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XImage* image = XGetImage(display, window, 0, 0, unsigned(std::max(width, 0)),
                              unsigned(std::max(height, 0)), AllPlanes, ZPixmap);
    if (!image) {
      error = "XGetImage failed";
      return false;
    }
    rgb.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 3, 0);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t value = XGetPixel(image, x, y);
        rgb[at++] = uint8_t(value >> 16);
        rgb[at++] = uint8_t(value >> 8);
        rgb[at++] = uint8_t(value);
      }
    }
    XDestroyImage(image);
    if (std::any_of(rgb.begin(), rgb.end(), [](uint8_t byte) { return byte != 0; })) break;
  }
  if (std::all_of(rgb.begin(), rgb.end(), [](uint8_t byte) { return byte == 0; })) {
    error = "screenshot is solid black after retries";
    return false;
  }
  return tm_write_png_rgb(path, width, height, rgb, error);
}
