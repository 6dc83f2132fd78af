// Bulk pixel transfer between a drawable and rows of 0x00RRGGBB words, a band
// of rows per request: the read-back of the window capture and the retained
// scene, and the retained scene's restore.
#pragma once

#include <cstdint>
#include <functional>

#include "x11_win32.h"

namespace xf {

// Pixels per image request: enough to keep requests few, few enough that a
// band stays a quarter of a megabyte.
constexpr int kPixelsPerBand = 1 << 16;

// Reads the w x h area at (x, y) of `drawable` top to bottom and hands each
// row to `row` (its index 0 .. h - 1 and its w pixels, as the drawable holds
// them); `row` returns false to stop early. False only when a read fails.
bool read_rows(Display* display, Drawable drawable, int x, int y, int w, int h,
               const std::function<bool(int index, const uint32_t* pixels)>& row);

// Writes the w x h area at (x, y) of `drawable` from rows that `row` fills
// (index 0 .. h - 1, w pixels each). False when an image cannot be made or put.
bool write_rows(Display* display, Drawable drawable, int x, int y, int w, int h,
                const std::function<void(int index, uint32_t* pixels)>& row);

}  // namespace xf
