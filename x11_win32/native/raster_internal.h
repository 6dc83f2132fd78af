// raster_internal.h: what the rasteriser's files share: span lists, the painter
// that clips every write and records damage, 1-pixel line stepping, the wide-pen
// stroker and the ellipse geometry. Start with Painter; raster.cpp implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster.h"

namespace native::raster_detail {

__extension__ typedef __int128 i128;

// Coordinates derived from caller input are kept within +-kFar so that every
// product of two of them fits in 128 bits and every span fits in an int.
constexpr int64_t kFar = int64_t{1} << 40;
int64_t clamp_far(i128 v);
int64_t clamp_far(double v);
i128 floor_div(i128 num, i128 den);  // den > 0
i128 ceil_div(i128 num, i128 den);   // den > 0

// Pixels [x0, x1) of row y.
struct Span {
  int y, x0, x1;
};
using Spans = std::vector<Span>;

// Sorts by row then column and merges overlapping or touching spans, so that
// painting the list touches each pixel once (XOR relies on it).
void normalize(Spans& spans);
// Both lists normalized; the result is normalized.
Spans subtract(const Spans& from, const Spans& cut);

struct P64 {
  int64_t x, y;
};
struct Vec {
  double x, y;
};

// Collects spans clipped to `bounds`; generators may pass any coordinates but
// must limit the rows they visit to the bounds themselves.
class SpanSink {
 public:
  SpanSink(Spans& out, const Box& bounds) : out_(out), bounds_(bounds) {}
  const Box& bounds() const { return bounds_; }
  void add(int64_t y, int64_t x0, int64_t x1);     // [x0, x1)
  void add_real(int64_t y, double xl, double xr);  // pixels x with xl <= x < xr

 private:
  Spans& out_;
  Box bounds_;
};

// The one clip step in front of every write: canvas bounds intersected with
// the clip region (normalised into disjoint bands of disjoint runs). Unites
// the bounding box of everything written into canvas.damage on destruction.
class Painter {
 public:
  Painter(Canvas& canvas, const Clip* clip);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  bool empty() const { return bounds_.empty(); }
  bool banded() const { return banded_; }  // clipped to a region, not just a box
  const Box& bounds() const { return bounds_; }
  Canvas& canvas() { return canvas_; }

  void span(int y, int x0, int x1, uint32_t color, Rop rop);
  void spans(const Spans& list, uint32_t color, Rop rop);
  void fill(Box box, uint32_t color);  // copy, row-wise
  // Calls f(x0, x1) for the visible parts of [x0, x1) on row y, in column
  // order or in reverse.
  template <class F>
  void for_runs(int y, int x0, int x1, bool reverse, F&& f) const;
  void mark(int x0, int y, int x1, int y1);  // widen the written box

 private:
  struct Run {
    int x0, x1;
  };
  struct Band {
    int y0, y1;
    size_t begin, end;  // runs_[begin, end)
  };
  void build_region(const Clip& clip);
  const Band* band_for(int y) const;

  Canvas& canvas_;
  Box bounds_;
  bool banded_ = false;
  std::vector<Band> bands_;
  std::vector<Run> runs_;
  Box written_;
};

template <class F>
void Painter::for_runs(int y, int x0, int x1, bool reverse, F&& f) const {
  if (y < bounds_.y0 || y >= bounds_.y1) return;
  if (!banded_) {
    const int a = x0 > bounds_.x0 ? x0 : bounds_.x0, b = x1 < bounds_.x1 ? x1 : bounds_.x1;
    if (a < b) f(a, b);
    return;
  }
  const Band* band = band_for(y);
  if (!band) return;
  const size_t n = band->end - band->begin;
  for (size_t k = 0; k < n; ++k) {
    const Run& run = runs_[band->begin + (reverse ? n - 1 - k : k)];
    const int a = x0 > run.x0 ? x0 : run.x0, b = x1 < run.x1 ? x1 : run.x1;
    if (a < b) f(a, b);
  }
}

// ---- 1-pixel lines ----------------------------------------------------------

constexpr int kThinDashOn = 18, kThinDashOff = 6;

// The pixel steps of a segment a -> b that fall inside a box, ready to walk.
// Step i (0 <= i < count, count = max(|dx|, |dy|), plus one with the last
// point) lies at major + i along the major axis and advances the minor axis
// when the Bresenham error term overflows.
struct LineWalk {
  bool x_major = true;
  int64_t i = 0, end = 0;  // steps [i, end), already clipped to the box
  int64_t major = 0, minor = 0;
  int sm = 1, sn = 1;
  int64_t rem = 0, dmin2 = 0, dmaj2 = 0;
};
bool begin_walk(P64 a, P64 b, bool with_last, const Box& bounds, LineWalk& w);

// Emits the segment's pixels inside `bounds` as horizontal runs emit(y, x0, x1).
// dash_phase < 0 draws solid; otherwise step i is on when (dash_phase + i) mod
// (on + off) falls in the on part.
template <class Emit>
void walk_line(P64 a, P64 b, bool with_last, const Box& bounds, int64_t dash_phase, Emit&& emit) {
  LineWalk w;
  if (!begin_walk(a, b, with_last, bounds, w)) return;
  constexpr int period = kThinDashOn + kThinDashOff;
  int dash = dash_phase < 0 ? 0 : int((dash_phase + w.i) % period);
  bool have = false;
  int run_y = 0, run_x0 = 0, run_x1 = 0;  // inclusive
  for (; w.i < w.end; ++w.i) {
    const bool on = dash_phase < 0 || dash < kThinDashOn;
    if (++dash == period) dash = 0;
    if (on) {
      const int x = int(w.x_major ? w.major : w.minor), y = int(w.x_major ? w.minor : w.major);
      if (have && y == run_y && x == run_x1 + 1) {
        run_x1 = x;
      } else if (have && y == run_y && x == run_x0 - 1) {
        run_x0 = x;
      } else {
        if (have) emit(run_y, run_x0, run_x1 + 1);
        have = true;
        run_y = y;
        run_x0 = run_x1 = x;
      }
    } else if (have) {
      emit(run_y, run_x0, run_x1 + 1);
      have = false;
    }
    w.major += w.sm;
    w.rem += w.dmin2;
    if (w.rem >= w.dmaj2) {
      w.rem -= w.dmaj2;
      w.minor += w.sn;
    }
  }
  if (have) emit(run_y, run_x0, run_x1 + 1);
}

// GDI Polyline / closed outline with a 1-pixel pen: each segment's last point
// is left to the next segment; the dash pattern runs on across vertices.
void thin_polyline(const P64* points, size_t n, bool closed, bool dashed, SpanSink& sink);

// ---- wide pens ----------------------------------------------------------------

struct StrokeStyle {
  double width = 1;
  Cap cap = Cap::Flat;
  Join join = Join::Miter;
  bool dashed = false;
  double shift = 0;  // even widths are centred half a pixel up and left
};

// Width clamped so that cost stays bounded while the coverage inside the
// canvas is unchanged.
StrokeStyle wide_style(const Pen& pen, const Canvas& canvas, const std::vector<Vec>& path);
// Adds the coverage of the pen along the path (already in pixel coordinates;
// the style's shift is applied here). Pixel (x, y) is covered when the point
// (x, y) lies inside, with the top-left rule on edges.
void stroke_path(std::vector<Vec> path, bool closed, const StrokeStyle& style, SpanSink& sink);

bool thin_pen(const Pen& pen);

// ---- ellipses -------------------------------------------------------------------

// The ellipse inscribed in a half-open box: centre and radii doubled so that
// they stay integers; the curve passes through the centres of the extreme pixels.
struct EllipseRows {
  explicit EllipseRows(const Box& box);
  bool empty() const { return r <= l || b <= t; }
  // Inclusive column range of row y of the filled ellipse.
  bool extent(int64_t y, int64_t& x0, int64_t& x1) const;

  int64_t l = 0, t = 0, r = 0, b = 0;
  int64_t cx2 = 0, cy2 = 0, a2 = 0, b2 = 0;
};

// Points of an ellipse from parametric angle t0 over `sweep` radians,
// counter-clockwise on screen.
std::vector<Vec> ellipse_points(double cx, double cy, double a, double b, double t0, double sweep,
                                bool closed_full);

// Paints pen spans and, when given, fill spans minus the pen (so every pixel
// is written once) through the paint's raster operation.
void finish_shape(Painter& painter, const Paint& paint, Spans& pen, Spans* fill);

}  // namespace native::raster_detail
