// raster.h: the software rasteriser under the display layer. It reproduces the
// geometry of the classic Windows GDI calls the layer was designed around
// (FillRect, Rectangle, LineTo, Polyline, Ellipse, Arc, Pie, Chord, Polygon,
// SetPixel, BitBlt) on a plain 0x00RRGGBB pixel buffer.
// Every primitive clips to the canvas and to an optional clip region, and
// widens the canvas's damage box by what it may have written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace native {

// Sums of caller coordinates and sizes, held to int's range.
inline int clamp_int(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// Half-open box [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void unite(const Box& other);       // grow to cover other (empty boxes are ignored)
  Box intersect(const Box& other) const;
  bool operator==(const Box& other) const {
    return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
  }
  bool operator!=(const Box& other) const { return !(*this == other); }
};

struct Point {
  int x = 0, y = 0;
};

// A drawable's pixels: stride == width, pixel (x, y) at px[y * width + x].
struct Canvas {
  uint32_t* px = nullptr;
  int width = 0, height = 0;
  Box* damage = nullptr;  // may be null; otherwise widened by every write
};

// Union of boxes in canvas coordinates. `active` false means no clipping;
// active with no boxes means nothing may be drawn.
struct Clip {
  bool active = false;
  std::vector<Box> boxes;
};

// Raster operation for pen strokes and shape interiors (not for fill_rect,
// set_pixel, text or blit, which always copy).
enum class Rop { Copy, Black, White, Nop, Xor, Not };

enum class Cap { Flat, Round, Square };
enum class Join { Miter, Round, Bevel };

struct Pen {
  uint32_t color = 0;
  int width = 1;       // >= 1
  bool dashed = false;
  Cap cap = Cap::Flat;
  Join join = Join::Miter;
};

// What one shape call paints: its outline with the pen, its interior with the
// brush when `fill` is set (the hollow brush otherwise), through `rop` and `clip`.
struct Paint {
  Pen pen;
  bool fill = false;
  uint32_t fill_color = 0;
  Rop rop = Rop::Copy;
  const Clip* clip = nullptr;  // null: no clipping
};

// n words of `color` at memset speed (std::fill_n of 32-bit words is not
// vectorised at -O2); for whole buffers and rows.
void fill_pixels(uint32_t* p, size_t n, uint32_t color);

// SetPixelV: one pixel, always copied.
void set_pixel(Canvas& canvas, const Clip* clip, int x, int y, uint32_t color);

// FillRect: [left, right) x [top, bottom), always copied, no outline.
void fill_rect(Canvas& canvas, const Clip* clip, int left, int top, int right, int bottom,
               uint32_t color);
// Many boxes of one colour through one clip.
void fill_boxes(Canvas& canvas, const Clip* clip, const Box* boxes, size_t count, uint32_t color);

// MoveTo(a) + LineTo(b): the last point is not drawn (GDI's rule).
void line(Canvas& canvas, const Paint& paint, Point a, Point b);

// Polyline through n points (n >= 2); the last point is not drawn.
void polyline(Canvas& canvas, const Paint& paint, const Point* points, int n);

// Rectangle(left, top, right, bottom): with a 1-pixel pen the outline covers
// columns left..right-1 and rows top..bottom-1; the interior is the brush.
void rectangle(Canvas& canvas, const Paint& paint, int left, int top, int right, int bottom);

// Ellipse inscribed in the box (same coverage rule as rectangle).
void ellipse(Canvas& canvas, const Paint& paint, Box box);

// Counter-clockwise (on screen) elliptic arc of the ellipse in `box`, from
// the ray through `start` to the ray through `end`; start == end is the whole
// ellipse.
void arc(Canvas& canvas, const Paint& paint, Box box, Point start, Point end);
void pie(Canvas& canvas, const Paint& paint, Box box, Point start, Point end);
void chord(Canvas& canvas, const Paint& paint, Box box, Point start, Point end);

// Polygon with alternate (even-odd) fill, interior by the brush, outline by the pen.
void polygon(Canvas& canvas, const Paint& paint, const Point* points, int n);

// BitBlt SRCCOPY of a w x h block; src and dst may be the same canvas and overlap.
void blit(Canvas& dst, const Clip* clip, int dst_x, int dst_y, const Canvas& src, int src_x,
          int src_y, int w, int h);

}  // namespace native
