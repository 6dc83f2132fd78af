// raster_ellipse.cpp: Ellipse, Arc, Pie and Chord in a box. The filled
// ellipse is computed row by row in exact integer arithmetic; a 1-pixel
// outline is its boundary, arcs keep the part inside the angular sector.
// Dashed and wide pens stroke a flattened path instead.
#include <algorithm>
#include <cmath>

#include "raster_internal.h"

namespace native {
namespace raster_detail {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kExactLimit = int64_t{1} << 31;
}  // namespace

EllipseRows::EllipseRows(const Box& box)
    : l(std::min(box.x0, box.x1)),
      t(std::min(box.y0, box.y1)),
      r(std::max(box.x0, box.x1)),
      b(std::max(box.y0, box.y1)) {
  cx2 = l + r - 1;
  cy2 = t + b - 1;
  a2 = r - 1 - l;
  b2 = b - 1 - t;
}

// A pixel is inside when its centre lies inside the ellipse grown by half a
// pixel (which gives the familiar midpoint-circle shapes). The middle rows
// always reach the box's sides and every row keeps the middle columns, so
// the shape touches all four sides of its box however flat it is.
bool EllipseRows::extent(int64_t y, int64_t& x0, int64_t& x1) const {
  if (y < t || y >= b) return false;
  const int64_t v = 2 * y - cy2;
  int64_t u = a2;
  if (v < -1 || v > 1) {
    const int64_t A = a2 + 1, W = b2 + 1;
    const double estimate = double(A) * std::sqrt(double(W - v) * double(W + v)) / double(W);
    u = std::min(a2, int64_t(estimate));
    if ((u ^ cx2) & 1) --u;  // u has the parity of cx2
    if (A < kExactLimit && W < kExactLimit) {
      const i128 limit = i128(A) * A * (i128(W) * W - i128(v) * v);
      auto inside = [&](int64_t c) { return i128(c) * c * W * W < limit; };
      while (u >= 0 && !inside(u)) u -= 2;
      while (u + 2 <= a2 && inside(u + 2)) u += 2;
    }
    const int64_t middle = cx2 & 1;
    if (u < middle) u = middle;
  }
  x0 = (cx2 - u) / 2;
  x1 = (cx2 + u) / 2;
  return true;
}

std::vector<Vec> ellipse_points(double cx, double cy, double a, double b, double t0, double sweep,
                                bool closed_full) {
  const double radius = std::max(a, b);
  // Segments short enough that the chord stays within a quarter pixel of the curve.
  double full = radius <= 1 ? 8 : std::ceil(kPi / std::acos(1 - 0.25 / radius));
  full = std::clamp(full, 8.0, 4096.0);  // a quarter pixel up to radius 850000
  const int n = std::max(closed_full ? 8 : 2, int(std::ceil(full * sweep / (2 * kPi))));
  auto point = [&](double th) { return Vec{cx + a * std::cos(th), cy - b * std::sin(th)}; };
  std::vector<Vec> out;
  out.reserve(size_t(n) + 3);
  if (closed_full) {
    for (int k = 0; k < n; ++k) out.push_back(point(t0 + sweep * k / n));
    return out;
  }
  // A point a thousandth of a pixel along the exact tangent, so that caps and
  // the joins to a pie's radii are cut square to the curve, not to a chord
  // (an end at 12 o'clock then meets a horizontal line without a gap).
  auto along_tangent = [&](double th, double distance) {
    const Vec p = point(th);
    const double tx = -a * std::sin(th), ty = -b * std::cos(th), len = std::hypot(tx, ty);
    return len > 0 ? Vec{p.x + distance * tx / len, p.y + distance * ty / len} : p;
  };
  const double t1 = t0 + sweep;
  out.push_back(point(t0));
  out.push_back(along_tangent(t0, 1e-3));
  for (int k = 1; k < n; ++k) out.push_back(point(t0 + sweep * k / n));
  out.push_back(along_tangent(t1, -1e-3));
  out.push_back(point(t1));
  return out;
}

namespace {

struct XRange {
  int64_t lo, hi;  // inclusive
};

// Columns x with alpha * x + beta >= 0.
XRange half_plane(i128 alpha, i128 beta) {
  if (alpha == 0) return beta >= 0 ? XRange{-kFar, kFar} : XRange{1, 0};
  if (alpha > 0) return {clamp_far(ceil_div(-beta, alpha)), kFar};
  return {-kFar, clamp_far(floor_div(beta, -alpha))};
}

// Pushes [x0, x1] (inclusive) intersected with the union of the ranges.
void add_within(SpanSink& sink, int64_t y, int64_t x0, int64_t x1, const XRange* ranges, int n) {
  for (int k = 0; k < n; ++k) {
    const int64_t a = std::max(x0, ranges[k].lo), b = std::min(x1, ranges[k].hi);
    if (a <= b) sink.add(y, a, b + 1);
  }
}

int64_t round_px(double v) { return clamp_far(std::floor(v + 0.5)); }

// The angular sector from the ray through `start` counter-clockwise (on
// screen) to the ray through `end`, tested exactly in doubled coordinates.
class Sector {
 public:
  Sector(const EllipseRows& e, Point start, Point end) : cx2_(e.cx2), cy2_(e.cy2) {
    sx_ = 2 * i128(start.x) - e.cx2;
    sy_ = e.cy2 - 2 * i128(start.y);
    ex_ = 2 * i128(end.x) - e.cx2;
    ey_ = e.cy2 - 2 * i128(end.y);
    if (sx_ == 0 && sy_ == 0) sx_ = 1;  // a ray needs a direction: take 3 o'clock
    if (ex_ == 0 && ey_ == 0) ex_ = 1;
    const i128 cross = sx_ * ey_ - sy_ * ex_, dot = sx_ * ex_ + sy_ * ey_;
    full_ = (start.x == end.x && start.y == end.y) || (cross == 0 && dot > 0);
    convex_ = cross > 0 || (cross == 0 && dot < 0);
    // Parametric angles of the rays' crossings with the ellipse.
    const double a2 = double(e.a2), b2 = double(e.b2);
    t0_ = std::atan2(a2 * double(sy_), b2 * double(sx_));
    const double t1 = std::atan2(a2 * double(ey_), b2 * double(ex_));
    sweep_ = t1 - t0_;
    if (sweep_ <= 0 || full_) sweep_ += 2 * kPi;
    if (full_) sweep_ = 2 * kPi;
    start_ = point_at(e, t0_);
    end_ = point_at(e, t1);
  }

  bool full() const { return full_; }
  double t0() const { return t0_; }
  double sweep() const { return sweep_; }
  P64 start_pixel() const { return start_; }
  P64 end_pixel() const { return end_; }

  // The sector's part of row y as up to two ranges; returns how many.
  int row(int64_t y, XRange out[2]) const {
    if (full_) {
      out[0] = {-kFar, kFar};
      return 1;
    }
    const i128 qy = cy2_ - 2 * i128(y);
    const XRange from = half_plane(-2 * sy_, sx_ * qy + sy_ * cx2_);  // ccw of the start ray
    const XRange to = half_plane(2 * ey_, -cx2_ * ey_ - qy * ex_);    // cw of the end ray
    if (convex_) {
      out[0] = {std::max(from.lo, to.lo), std::min(from.hi, to.hi)};
      return 1;
    }
    out[0] = from;
    out[1] = to;
    return 2;
  }

 private:
  static P64 point_at(const EllipseRows& e, double th) {
    return {round_px((double(e.cx2) + double(e.a2) * std::cos(th)) / 2),
            round_px((double(e.cy2) - double(e.b2) * std::sin(th)) / 2)};
  }

  int64_t cx2_, cy2_;
  i128 sx_ = 0, sy_ = 0, ex_ = 0, ey_ = 0;
  bool full_ = false, convex_ = true;
  double t0_ = 0, sweep_ = 0;
  P64 start_{0, 0}, end_{0, 0};
};

enum class Kind { Ellipse, Arc, Pie, Chord };

void draw(Canvas& canvas, const Paint& paint, Box box, Point start, Point end, Kind kind) {
  Painter painter(canvas, paint.clip);
  if (painter.empty() || paint.rop == Rop::Nop) return;
  const EllipseRows e(box);
  if (e.empty()) return;
  if (kind == Kind::Ellipse) end = start;
  const Sector sector(e, start, end);
  const bool full = sector.full();
  const bool filled = paint.fill && kind != Kind::Arc;
  const bool simple_pen = thin_pen(paint.pen) && !paint.pen.dashed;
  const P64 centre{clamp_far(floor_div(e.cx2 + 1, 2)), clamp_far(floor_div(e.cy2 + 1, 2))};
  const P64 ps = sector.start_pixel(), pe = sector.end_pixel();
  const bool chord_line = kind == Kind::Chord && !full && (ps.x != pe.x || ps.y != pe.y);

  Spans pen, fill;
  SpanSink pen_sink(pen, painter.bounds()), fill_sink(fill, painter.bounds());
  const Box& bounds = painter.bounds();
  const int64_t y0 = std::max(e.t, int64_t(bounds.y0)), y1 = std::min(e.b, int64_t(bounds.y1));
  for (int64_t y = y0; y < y1; ++y) {
    int64_t x0 = 0, x1 = 0;
    e.extent(y, x0, x1);
    XRange ranges[2];
    const int n = sector.row(y, ranges);
    if (filled) {
      if (chord_line) {
        // The side of the chord ps -> pe that holds the arc.
        const i128 dx = pe.x - ps.x, dy = pe.y - ps.y;
        const XRange side = half_plane(-dy, dx * (y - ps.y) + dy * ps.x);
        add_within(fill_sink, y, x0, x1, &side, 1);
      } else {
        add_within(fill_sink, y, x0, x1, ranges, n);
      }
    }
    if (!simple_pen) continue;
    // Outline: pixels of the row with a 4-neighbour outside the ellipse.
    int64_t ux0 = 0, ux1 = 0, dx0 = 0, dx1 = 0, lo = 0, hi = -1;
    const bool inner = e.extent(y - 1, ux0, ux1) && e.extent(y + 1, dx0, dx1);
    if (inner) {
      lo = std::max({x0 + 1, ux0, dx0});
      hi = std::min({x1 - 1, ux1, dx1});
    }
    if (inner && lo <= hi) {
      add_within(pen_sink, y, x0, lo - 1, ranges, n);
      add_within(pen_sink, y, hi + 1, x1, ranges, n);
    } else {
      add_within(pen_sink, y, x0, x1, ranges, n);
    }
  }

  if (simple_pen) {
    auto add = [&](int y, int a, int b) { pen_sink.add(y, a, b); };
    if (kind == Kind::Pie && !full) {
      walk_line(centre, ps, true, bounds, -1, add);
      walk_line(centre, pe, true, bounds, -1, add);
    } else if (chord_line) {
      walk_line(ps, pe, true, bounds, -1, add);
    }
  } else {
    const bool open = kind == Kind::Arc && !full;
    std::vector<Vec> path = ellipse_points(double(e.cx2) / 2, double(e.cy2) / 2, double(e.a2) / 2,
                                           double(e.b2) / 2, sector.t0(), sector.sweep(), full);
    if (kind == Kind::Pie && !full) path.push_back({double(centre.x), double(centre.y)});
    if (thin_pen(paint.pen)) {
      std::vector<P64> points;
      points.reserve(path.size());
      for (const Vec& v : path) {
        const P64 p{round_px(v.x), round_px(v.y)};
        if (points.empty() || points.back().x != p.x || points.back().y != p.y) points.push_back(p);
      }
      thin_polyline(points.data(), points.size(), !open, true, pen_sink);
    } else {
      StrokeStyle style = wide_style(paint.pen, canvas, path);
      // Sampling alone already leans an even-width curve up and left exactly
      // as it leans a straight edge, so the curve meets lines drawn beside it.
      style.shift = 0;
      stroke_path(path, !open, style, pen_sink);
    }
  }
  finish_shape(painter, paint, pen, filled ? &fill : nullptr);
}

}  // namespace
}  // namespace raster_detail

using raster_detail::draw;
using raster_detail::Kind;

void ellipse(Canvas& canvas, const Paint& paint, Box box) {
  draw(canvas, paint, box, {}, {}, Kind::Ellipse);
}

void arc(Canvas& canvas, const Paint& paint, Box box, Point start, Point end) {
  draw(canvas, paint, box, start, end, Kind::Arc);
}

void pie(Canvas& canvas, const Paint& paint, Box box, Point start, Point end) {
  draw(canvas, paint, box, start, end, Kind::Pie);
}

void chord(Canvas& canvas, const Paint& paint, Box box, Point start, Point end) {
  draw(canvas, paint, box, start, end, Kind::Chord);
}

}  // namespace native
