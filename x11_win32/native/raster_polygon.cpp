// raster_polygon.cpp: Rectangle and Polygon: a closed outline by the pen and
// an interior sampled at pixel points with the top-left rule (even-odd for
// polygons), painted where the pen did not.
#include <algorithm>

#include "raster_internal.h"

namespace native {
namespace raster_detail {
namespace {

// Alternate fill: pixel (x, y) is inside when an odd number of edges cross
// row y at or left of x. Crossings are exact: ceil(x0 + (y - y0) dx / dy).
void even_odd_fill(const std::vector<P64>& p, SpanSink& sink) {
  struct Edge {
    int64_t x0, y0, x1, y1;  // y0 < y1
  };
  std::vector<Edge> edges;
  int64_t ymin = p[0].y, ymax = p[0].y;
  for (size_t k = 0; k < p.size(); ++k) {
    const P64 a = p[k], b = p[(k + 1) % p.size()];
    ymin = std::min(ymin, a.y);
    ymax = std::max(ymax, a.y);
    if (a.y == b.y) continue;
    edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y});
  }
  const Box& bounds = sink.bounds();
  const int64_t y0 = std::max(ymin, int64_t(bounds.y0)), y1 = std::min(ymax, int64_t(bounds.y1));
  if (y0 >= y1) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<const Edge*> active;
  std::vector<int64_t> crossings;
  size_t next = 0;
  for (int64_t y = y0; y < y1; ++y) {
    while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [y](const Edge* e) { return e->y1 <= y; }),
                 active.end());
    crossings.clear();
    for (const Edge* e : active) {
      crossings.push_back(clamp_far(
          e->x0 + ceil_div(i128(y - e->y0) * (e->x1 - e->x0), i128(e->y1 - e->y0))));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2)
      sink.add(y, crossings[k], crossings[k + 1]);
  }
}

void outline(const std::vector<P64>& points, Canvas& canvas, const Pen& pen, SpanSink& sink) {
  if (thin_pen(pen)) {
    thin_polyline(points.data(), points.size(), true, pen.dashed, sink);
    return;
  }
  std::vector<Vec> path;
  path.reserve(points.size());
  for (const P64& p : points) path.push_back({double(p.x), double(p.y)});
  stroke_path(path, true, wide_style(pen, canvas, path), sink);
}

}  // namespace
}  // namespace raster_detail

using namespace raster_detail;

// The pen runs through the centres of the outermost pixels, so a 1-pixel pen
// covers columns left..right-1 and rows top..bottom-1.
void rectangle(Canvas& canvas, const Paint& paint, int left, int top, int right, int bottom) {
  Painter painter(canvas, paint.clip);
  if (painter.empty() || paint.rop == Rop::Nop) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return;
  const int64_t l = left, t = top, r = int64_t{right} - 1, b = int64_t{bottom} - 1;
  Spans pen, fill;
  SpanSink pen_sink(pen, painter.bounds()), fill_sink(fill, painter.bounds());
  outline({{l, t}, {r, t}, {r, b}, {l, b}}, canvas, paint.pen, pen_sink);
  if (paint.fill) {
    const Box& bounds = painter.bounds();
    for (int64_t y = std::max(t, int64_t(bounds.y0)); y < std::min(b, int64_t(bounds.y1)); ++y)
      fill_sink.add(y, l, r);
  }
  finish_shape(painter, paint, pen, paint.fill ? &fill : nullptr);
}

void polygon(Canvas& canvas, const Paint& paint, const Point* points, int n) {
  if (!points || n < 2) return;
  Painter painter(canvas, paint.clip);
  if (painter.empty() || paint.rop == Rop::Nop) return;
  std::vector<P64> path(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) path[size_t(k)] = {points[k].x, points[k].y};
  Spans pen, fill;
  SpanSink pen_sink(pen, painter.bounds()), fill_sink(fill, painter.bounds());
  outline(path, canvas, paint.pen, pen_sink);
  const bool filled = paint.fill && n >= 3;
  if (filled) even_odd_fill(path, fill_sink);
  finish_shape(painter, paint, pen, filled ? &fill : nullptr);
}

}  // namespace native
