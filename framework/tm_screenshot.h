// tm_screenshot.h: saving a window's picture as a PNG file.
#pragma once

#include <string>

#include "x11_win32.h"

// Reads the window back (retrying while it is still entirely black, as a
// freshly mapped window that has not painted yet is) and writes it to `path`.
// `fallback_width` x `fallback_height` is used when the window's size cannot
// be queried. On failure returns false with the reason in `error`.
bool tm_screenshot_window(Display* display, Window window, int fallback_width, int fallback_height,
                          const std::string& path, std::string& error);
