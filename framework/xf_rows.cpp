// Reading and writing a drawable's pixels in bands of rows through images.
#include "xf_rows.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace xf {
namespace {

// Rows of 32-bit pixels stored least significant byte first are, on a
// little-endian host, rows of machine words: used in place, without a copy.
bool word_rows(const XImage* image) {
  // The stride test keeps each row as well aligned for 32-bit access as the first; otherwise
  // row_words could hand out misaligned pointers.
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && image->bits_per_pixel == 32 &&
         image->byte_order == LSBFirst && image->bytes_per_line % 4 == 0;
}

uint32_t* row_words(XImage* image, int j) {
  return reinterpret_cast<uint32_t*>(image->data + static_cast<std::size_t>(j) * image->bytes_per_line);
}

GC default_gc(Display* display) { return TMXDefaultGC(display, TMXDefaultScreen(display)); }

// Whole rows that fit in kPixelsPerBand, at least one and at most h: w = 1000 gives 65, while w =
// 100000 gives 0, raised to 1. Callers return early for w <= 0 or h <= 0, since w = 0 would divide
// by zero and h < 1 would put clamp's upper bound below its lower one.
int band_rows(int w, int h) { return std::clamp(kPixelsPerBand / w, 1, h); }

}  // namespace

bool read_rows(Display* display, Drawable drawable, int x, int y, int w, int h,
               const std::function<bool(int, const uint32_t*)>& row) {
  if (w <= 0 || h <= 0) return true;
  std::vector<uint32_t> converted;
  const int band = band_rows(w, h);
  for (int top = 0; top < h; top += band) {
    const int rows = std::min(band, h - top);
    // A failure can come after earlier bands have already reached `row`, so a false result does
    // not mean that no rows were delivered.
    XImage* image = XGetImage(display, drawable, x, y + top, static_cast<unsigned>(w),
                              static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const bool words = word_rows(image);
    bool more = true;
    for (int j = 0; j < rows && more; ++j) {
      const uint32_t* pixels = nullptr;
      if (words) {
        pixels = row_words(image, j);  // the buffer's own 0x00RRGGBB words
      } else {
        converted.resize(static_cast<std::size_t>(w));
        for (int i = 0; i < w; ++i) converted[i] = XGetPixel(image, i, j);
        pixels = converted.data();
      }
      // The index counts from the top of the area, not of the drawable. The pointer holds only
      // during the call: the next row may overwrite `converted`, and the image goes after its
      // band.
      more = row(top + j, pixels);
    }
    XDestroyImage(image);
    if (!more) return true;
  }
  return true;
}

bool write_rows(Display* display, Drawable drawable, int x, int y, int w, int h,
                const std::function<void(int, uint32_t*)>& row) {
  if (w <= 0 || h <= 0) return true;
  const int band = band_rows(w, h);
  // From malloc, because XDestroyImage releases the pixel data with free.
  char* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(w) * band * 4));
  if (data == nullptr) return false;
  XImage* image = XCreateImage(display, TMXDefaultVisual(display, TMXDefaultScreen(display)), 24,
                               ZPixmap, 0, data, static_cast<unsigned>(w),
                               static_cast<unsigned>(band), 32, 0);
  // No image has taken over the buffer, so it is freed here.
  if (image == nullptr) {
    std::free(data);
    return false;
  }
  const bool words = word_rows(image);
  std::vector<uint32_t> converted(words ? 0 : static_cast<std::size_t>(w));
  bool put = true;
  for (int top = 0; top < h && put; top += band) {
    // One image serves every band, and the last may use only its top rows: h = 150 with a band of
    // 65 sends 65, 65 and 20.
    const int rows = std::min(band, h - top);
    for (int j = 0; j < rows; ++j) {
      if (words) {
        row(top + j, row_words(image, j));
        continue;
      }
      row(top + j, converted.data());
      for (int i = 0; i < w; ++i) XPutPixel(image, i, j, converted[i]);
    }
    put = XPutImage(display, drawable, default_gc(display), image, 0, 0, x, y + top,
                    static_cast<unsigned>(w), static_cast<unsigned>(rows)) != 0;
  }
  XDestroyImage(image);
  return put;
}

}  // namespace xf
