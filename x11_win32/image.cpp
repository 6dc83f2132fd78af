// image.cpp: client-side images (1-bit and 32-bit layouts) and the copies
// between images and back buffers. The unclipped paths copy rows directly.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display_internal.h"

using namespace x11w;

namespace {

bool inside(const XImage* image, int x, int y) {
  return image && image->data && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

char* row_of(const XImage& image, int64_t y) {
  return image.data + static_cast<ptrdiff_t>(y * image.bytes_per_line);
}

uint32_t read_pixel(const XImage& image, int x, int y) {
  const char* row = row_of(image, y);
  if (image.bits_per_pixel == 1) return (static_cast<unsigned char>(row[x / 8]) >> (x % 8)) & 1u;
  uint32_t word;
  std::memcpy(&word, row + ptrdiff_t{x} * 4, 4);
  return word & 0xffffff;
}

// n 32-bit pixels from unaligned image bytes, top bytes cleared as XGetPixel
// reads them. Blocks of four let the compiler use one vector operation each.
void copy_row_masked(uint32_t* to, const char* from, int n) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    uint32_t block[4];
    std::memcpy(block, from + ptrdiff_t{k} * 4, sizeof block);
    for (uint32_t& word : block) word &= 0xffffff;
    std::memcpy(to + k, block, sizeof block);
  }
  for (; k < n; ++k) {
    uint32_t word;
    std::memcpy(&word, from + ptrdiff_t{k} * 4, 4);
    to[k] = word & 0xffffff;
  }
}

// Fills `out` (stride pixels per row) with the image block whose top-left pixel
// is (src_x, src_y), `width` x `height` pixels; pixels outside the image are 0.
void copy_from_image(const XImage& image, int64_t src_x, int64_t src_y, int width, int height,
                     uint32_t* out, size_t stride) {
  // Columns j of each row for which src_x + j lies inside the image.
  const int j0 = int(std::clamp<int64_t>(-src_x, 0, width));
  const int j1 = int(std::clamp<int64_t>(int64_t{image.width} - src_x, j0, width));
  for (int i = 0; i < height; ++i, out += stride) {
    const int64_t iy = src_y + i;
    if (iy < 0 || iy >= image.height) {
      std::fill(out, out + width, 0u);
      continue;
    }
    std::fill(out, out + j0, 0u);
    std::fill(out + j1, out + width, 0u);
    const char* row = row_of(image, iy);
    if (image.bits_per_pixel == 1) {
      for (int j = j0; j < j1; ++j) {
        const int64_t ix = src_x + j;
        out[j] = (static_cast<unsigned char>(row[ix / 8]) >> (ix % 8)) & 1u;
      }
    } else {
      if (j1 > j0) copy_row_masked(out + j0, row + (src_x + j0) * 4, j1 - j0);
    }
  }
}

}  // namespace

extern "C" {

XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data,
                     unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line) {
  const bool one_bit = depth < 2;
  // Sizes whose row length would not fit the structure's int fields are refused.
  if (width > INT_MAX || height > INT_MAX || (!bytes_per_line && !one_bit && width > INT_MAX / 4))
    return nullptr;
  auto* image = static_cast<XImage*>(std::calloc(1, sizeof(XImage)));
  if (!image) return nullptr;
  image->width = int(width);
  image->height = int(height);
  image->xoffset = offset;
  image->format = format;
  image->data = data;
  image->byte_order = LSBFirst;
  image->bitmap_unit = 32;
  image->bitmap_bit_order = LSBFirst;
  image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
  image->depth = int(depth);
  image->bits_per_pixel = one_bit ? 1 : 32;
  image->bytes_per_line =
      bytes_per_line ? bytes_per_line : one_bit ? int((width + 7) / 8) : int(width * 4);
  image->red_mask = 0xff0000;
  image->green_mask = 0x00ff00;
  image->blue_mask = 0x0000ff;
  return image;
}

int XDestroyImage(XImage* image) {
  if (!image) return 0;
  std::free(image->data);
  std::free(image);
  return 1;
}

uint32_t XGetPixel(XImage* image, int x, int y) {
  return inside(image, x, y) ? read_pixel(*image, x, y) : 0;
}

int XPutPixel(XImage* image, int x, int y, uint32_t pixel) {
  if (!inside(image, x, y)) return 0;
  char* row = row_of(*image, y);
  if (image->bits_per_pixel == 1) {
    auto& byte = reinterpret_cast<unsigned char&>(row[x / 8]);
    const unsigned bit = 1u << (x % 8);
    byte = static_cast<unsigned char>(pixel ? byte | bit : byte & ~bit);
  } else {
    std::memcpy(row + ptrdiff_t{x} * 4, &pixel, 4);
  }
  return 1;
}

int XPutImage(Display*, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(d);
  if (!record || !record->bits || !image || !image->data) return 0;
  // Only the part that lands inside the buffer can receive pixels.
  const native::Box area =
      native::Box{dest_x, dest_y, native::clamp_int(int64_t{dest_x} + width),
                  native::clamp_int(int64_t{dest_y} + height)}
          .intersect({0, 0, record->width, record->height});
  if (area.empty()) return 1;
  const int w = area.x1 - area.x0, h = area.y1 - area.y0;
  const int64_t from_x = int64_t{src_x} + (area.x0 - int64_t{dest_x});
  const int64_t from_y = int64_t{src_y} + (area.y0 - int64_t{dest_y});

  const _XGC* resolved = resolve_gc(gc);
  if (!resolved || (resolved->clip_mask == None && !resolved->has_clip_rects)) {
    copy_from_image(*image, from_x, from_y, w, h,
                    record->bits.get() + size_t(area.y0) * record->width + area.x0,
                    size_t(record->width));
    record->damage.unite(area);
    return 1;
  }

  std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[size_t(w) * size_t(h)]);
  if (!block) return 0;
  copy_from_image(*image, from_x, from_y, w, h, block.get(), size_t(w));
  const Applied applied = apply_gc(*resolved, false);
  native::Canvas canvas = record->canvas();
  const native::Canvas source{block.get(), w, h, nullptr};
  native::blit(canvas, applied.paint.clip, area.x0, area.y0, source, 0, 0, w, h);
  return 1;
}

XImage* XGetImage(Display*, Drawable d, int x, int y, unsigned int width, unsigned int height,
                  uint32_t, int format) {
  Lock lock(g_mu);
  const DrawableImpl* record = find_drawable(d);
  if (!record || !record->bits) return nullptr;
  // Images are held to the size limits of back buffers.
  if (width > unsigned(kMaxBufferSide) || height > unsigned(kMaxBufferSide) ||
      int64_t{width} * height > kMaxBufferPixels)
    return nullptr;
  const int w = int(width), h = int(height);
  char* data = static_cast<char*>(std::malloc(std::max<size_t>(size_t(w) * size_t(h) * 4, 1)));
  if (!data) return nullptr;
  XImage* image = XCreateImage(nullptr, nullptr, 32, format, 0, data, width, height, 32, w * 4);
  if (!image) {
    std::free(data);
    return nullptr;
  }

  // Row by row: zeros left and right of the buffer, the buffer's words between.
  const int64_t c0 = std::clamp<int64_t>(-int64_t{x}, 0, w);
  const int64_t c1 = std::clamp<int64_t>(int64_t{record->width} - x, c0, w);
  auto* out = reinterpret_cast<uint32_t*>(data);
  for (int j = 0; j < h; ++j, out += w) {
    const int64_t row = int64_t{y} + j;
    if (row < 0 || row >= record->height) {
      std::fill(out, out + w, 0u);
      continue;
    }
    std::fill(out, out + c0, 0u);
    std::fill(out + c1, out + w, 0u);
    if (c1 > c0)
      std::memcpy(out + c0, record->bits.get() + row * record->width + x + c0,
                  size_t(c1 - c0) * 4);
  }
  return image;
}

}  // extern "C"
