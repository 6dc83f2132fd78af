// tm_screenshot.h: saving a window's picture as a PNG file, in two steps:
// the capture, made while the display is locked, and the writing of the
// file, made without the lock, so that a slow or absent reader of the file
// never stops the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "x11_win32.h"

// A window's picture as RGB rows, 3 bytes per pixel. A row equal to the one
// above it is kept once, so the plain background of a large window costs
// little beside the window's own buffer.
struct TmWindowPicture {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;  // the distinct rows, top to bottom
  std::vector<uint32_t> row_of;            // for each row of the picture, its entry in `rows`

  const uint8_t* row(int y) const { return rows[row_of[size_t(y)]].data(); }
};

// Reads the window back under the display lock, retrying while it is still
// entirely black (as a freshly mapped window that has not painted yet is).
// `fallback_width` x `fallback_height` is used when the window's size cannot
// be queried. On failure returns false with the reason in `error`.
bool tm_capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                       TmWindowPicture& picture, std::string& error);

// Writes the picture as a PNG file at `path` (creating missing parent
// directories), opened without waiting: a FIFO without a reader fails at
// once, and so does a reader that goes away. While a pipe has no room,
// `stop` is asked every few milliseconds; true ends the write as a failure.
bool tm_write_picture(const std::string& path, const TmWindowPicture& picture, std::string& error,
                      const std::function<bool()>& stop = {});

// The capture, then the file.
bool tm_screenshot_window(Display* display, Window window, int fallback_width, int fallback_height,
                          const std::string& path, std::string& error);
