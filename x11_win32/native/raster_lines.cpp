// raster_lines.cpp: lines and polylines. 1-pixel pens step Bresenham-style
// from the first point and leave out the last (GDI's LineTo); the range of
// steps is clipped before walking, so far-away end points cost nothing.
#include <algorithm>
#include <cstdlib>

#include "raster_internal.h"

namespace native {
namespace raster_detail {

bool begin_walk(P64 a, P64 b, bool with_last, const Box& bx, LineWalk& w) {
  if (bx.empty()) return false;
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  w.x_major = adx >= ady;
  const int64_t dmaj = std::max(adx, ady), dmin = std::min(adx, ady);
  const int64_t count = dmaj + (with_last ? 1 : 0);
  if (count <= 0) return false;
  const int64_t m0 = w.x_major ? a.x : a.y, n0 = w.x_major ? a.y : a.x;
  w.sm = (w.x_major ? dx : dy) < 0 ? -1 : 1;
  w.sn = (w.x_major ? dy : dx) < 0 ? -1 : 1;
  const int64_t M0 = w.x_major ? bx.x0 : bx.y0, M1 = w.x_major ? bx.x1 : bx.y1;
  const int64_t N0 = w.x_major ? bx.y0 : bx.x0, N1 = w.x_major ? bx.y1 : bx.x1;

  // Steps whose major coordinate lies inside the box.
  i128 lo = 0, hi = count - 1;
  if (w.sm > 0) {
    lo = std::max(lo, i128(M0 - m0));
    hi = std::min(hi, i128(M1 - 1 - m0));
  } else {
    lo = std::max(lo, i128(m0 - (M1 - 1)));
    hi = std::min(hi, i128(m0 - M0));
  }
  if (lo > hi) return false;
  // Minor offset of step i is q(i) = floor((2 i dmin + dmaj) / (2 dmaj)),
  // monotonic in i; keep the steps with q in [qlo, qhi].
  const int64_t qlo = w.sn > 0 ? N0 - n0 : n0 - (N1 - 1);
  const int64_t qhi = w.sn > 0 ? N1 - 1 - n0 : n0 - N0;
  if (qhi < 0) return false;
  if (dmin == 0) {
    if (qlo > 0) return false;
  } else {
    if (qlo > 0) lo = std::max(lo, ceil_div(i128(2 * qlo - 1) * dmaj, i128(2) * dmin));
    hi = std::min(hi, ceil_div(i128(2 * qhi + 1) * dmaj, i128(2) * dmin) - 1);
  }
  if (lo > hi) return false;

  w.i = int64_t(lo);
  w.end = int64_t(hi) + 1;
  w.dmin2 = 2 * dmin;
  w.dmaj2 = 2 * dmaj;
  int64_t q = 0;
  w.rem = 0;
  if (dmaj > 0) {
    const i128 num = i128(2) * w.i * dmin + dmaj;
    q = int64_t(num / w.dmaj2);
    w.rem = int64_t(num - i128(q) * w.dmaj2);
  } else {
    w.dmaj2 = 1;  // a single point never advances
  }
  w.major = m0 + w.sm * w.i;
  w.minor = n0 + w.sn * q;
  return true;
}

void thin_polyline(const P64* points, size_t n, bool closed, bool dashed, SpanSink& sink) {
  if (!points || n == 0 || (n < 2 && !closed)) return;
  if (closed && std::all_of(points, points + n, [&](const P64& p) {
        return p.x == points[0].x && p.y == points[0].y;
      })) {
    sink.add(points[0].y, points[0].x, points[0].x + 1);  // a closed outline of one point
    return;
  }
  constexpr int64_t period = kThinDashOn + kThinDashOff;
  int64_t phase = dashed ? 0 : -1;
  const size_t segments = closed ? n : n - 1;
  for (size_t k = 0; k < segments; ++k) {
    const P64 a = points[k], b = points[(k + 1) % n];
    walk_line(a, b, false, sink.bounds(), phase,
              [&](int y, int x0, int x1) { sink.add(y, x0, x1); });
    if (dashed) phase = (phase + std::max(std::llabs(b.x - a.x), std::llabs(b.y - a.y))) % period;
  }
}

}  // namespace raster_detail

using namespace raster_detail;

void line(Canvas& canvas, const Paint& paint, Point a, Point b) {
  Painter painter(canvas, paint.clip);
  if (painter.empty() || paint.rop == Rop::Nop) return;
  if (thin_pen(paint.pen)) {
    // One segment never visits a pixel twice, so it paints straight through.
    walk_line({a.x, a.y}, {b.x, b.y}, false, painter.bounds(), paint.pen.dashed ? 0 : -1,
              [&](int y, int x0, int x1) { painter.span(y, x0, x1, paint.pen.color, paint.rop); });
    return;
  }
  const std::vector<Vec> path = {{double(a.x), double(a.y)}, {double(b.x), double(b.y)}};
  Spans pen;
  SpanSink sink(pen, painter.bounds());
  stroke_path(path, false, wide_style(paint.pen, canvas, path), sink);
  finish_shape(painter, paint, pen, nullptr);
}

void polyline(Canvas& canvas, const Paint& paint, const Point* points, int n) {
  if (!points || n < 2) return;
  Painter painter(canvas, paint.clip);
  if (painter.empty() || paint.rop == Rop::Nop) return;
  Spans pen;
  SpanSink sink(pen, painter.bounds());
  if (thin_pen(paint.pen)) {
    std::vector<P64> path(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) path[size_t(k)] = {points[k].x, points[k].y};
    thin_polyline(path.data(), path.size(), false, paint.pen.dashed, sink);
  } else {
    std::vector<Vec> path(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) path[size_t(k)] = {double(points[k].x), double(points[k].y)};
    stroke_path(path, false, wide_style(paint.pen, canvas, path), sink);
  }
  finish_shape(painter, paint, pen, nullptr);
}

}  // namespace native
