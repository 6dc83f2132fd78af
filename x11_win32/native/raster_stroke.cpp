// raster_stroke.cpp: wide (geometric) pens: the union of one quadrilateral per
// segment, joins (miter, round, bevel) and caps (flat, round, square), each a
// convex piece or a disc sampled at pixel points, optionally cut into dashes.
#include <algorithm>
#include <cmath>

#include "raster_internal.h"

namespace native {
namespace raster_detail {
namespace {

constexpr double kMiterLimit = 10.0;  // GDI's default
constexpr double kMaxWidth = double(1 << 30);

// The pieces of one stroke go into the sink until one of them covers the whole
// bounds (a huge pen does that at once); the rest then cannot add anything.
class Pieces {
 public:
  explicit Pieces(SpanSink& sink) : sink_(sink) {}
  const Box& bounds() const { return sink_.bounds(); }
  bool full() const { return full_; }

  // Rows y with min.y <= y < max.y, columns by the same rule: the top-left
  // rule for pieces sampled at integer points.
  void convex(const Vec* p, int n) {
    if (full_) return;
    double xmin = p[0].x, xmax = p[0].x, ymin = p[0].y, ymax = p[0].y;
    for (int k = 1; k < n; ++k) {
      xmin = std::min(xmin, p[k].x);
      xmax = std::max(xmax, p[k].x);
      ymin = std::min(ymin, p[k].y);
      ymax = std::max(ymax, p[k].y);
    }
    const Box& b = bounds();
    if (!(xmax >= b.x0 - 1 && xmin <= b.x1 + 1)) return;  // beside the bounds (or NaN)
    if (convex_covers(p, n)) return cover();
    const int64_t y0 = std::max(int64_t(b.y0), clamp_far(std::ceil(ymin)));
    const int64_t y1 = std::min(int64_t(b.y1), clamp_far(std::ceil(ymax)));
    for (int64_t y = y0; y < y1; ++y) {
      const double fy = double(y);
      double xl = HUGE_VAL, xr = -HUGE_VAL;
      for (int k = 0; k < n; ++k) {
        const Vec& u = p[k];
        const Vec& v = p[(k + 1) % n];
        if (u.y == v.y) continue;
        const double lo = std::min(u.y, v.y), hi = std::max(u.y, v.y);
        if (fy < lo || fy >= hi) continue;
        const double x = u.x + (fy - u.y) * (v.x - u.x) / (v.y - u.y);
        xl = std::min(xl, x);
        xr = std::max(xr, x);
      }
      if (xl < xr) sink_.add_real(y, xl, xr);
    }
  }

  void disc(Vec c, double r) {
    if (full_ || !(r > 0)) return;
    const Box& b = bounds();
    if (!(c.x + r >= b.x0 - 1 && c.x - r <= b.x1 + 1)) return;
    bool covers = true;
    for_corners([&](double x, double y) { covers &= std::hypot(x - c.x, y - c.y) < r - 0.5; });
    if (covers) return cover();
    const int64_t y0 = std::max(int64_t(b.y0), clamp_far(std::ceil(c.y - r)));
    const int64_t y1 = std::min(int64_t(b.y1), clamp_far(std::ceil(c.y + r)));
    for (int64_t y = y0; y < y1; ++y) {
      const double dy = double(y) - c.y, h = r * r - dy * dy;
      if (h <= 0) continue;
      const double hw = std::sqrt(h);
      sink_.add_real(y, c.x - hw, c.x + hw);
    }
  }

 private:
  template <class F>
  void for_corners(F&& f) const {
    const Box& b = bounds();
    f(b.x0, b.y0);
    f(b.x1 - 1, b.y0);
    f(b.x0, b.y1 - 1);
    f(b.x1 - 1, b.y1 - 1);
  }

  // Every corner sample of the bounds at least half a pixel inside.
  bool convex_covers(const Vec* p, int n) const {
    double area = 0;
    for (int k = 0; k < n; ++k) {
      const Vec& u = p[k];
      const Vec& v = p[(k + 1) % n];
      area += u.x * v.y - v.x * u.y;
    }
    if (!(std::fabs(area) > 0)) return false;
    const double orient = area > 0 ? 1 : -1;
    bool covers = true;
    for (int k = 0; k < n && covers; ++k) {
      const Vec& u = p[k];
      const Vec& v = p[(k + 1) % n];
      const double len = std::hypot(v.x - u.x, v.y - u.y);
      if (len == 0) continue;
      for_corners([&](double x, double y) {
        const double side = ((v.x - u.x) * (y - u.y) - (v.y - u.y) * (x - u.x)) * orient / len;
        covers &= side >= 0.5;
      });
    }
    return covers;
  }

  void cover() {
    const Box& b = bounds();
    for (int y = b.y0; y < b.y1; ++y) sink_.add(y, b.x0, b.x1);
    full_ = true;
  }

  SpanSink& sink_;
  bool full_ = false;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }

Vec unit(Vec a, Vec b) {
  const Vec d = b - a;
  const double len = std::hypot(d.x, d.y);
  return {d.x / len, d.y / len};
}
Vec normal(Vec d) { return {-d.y, d.x}; }

struct Stroker {
  double hw;
  Cap cap;
  Join join;
  Pieces& pieces;

  void segment(Vec a, Vec b) {
    const Vec n = normal(unit(a, b)) * hw;
    const Vec quad[4] = {a + n, b + n, b - n, a - n};
    pieces.convex(quad, 4);
  }

  // d1 arrives at v, d2 leaves it (unit vectors).
  void join_at(Vec v, Vec d1, Vec d2) {
    const double cross = d1.x * d2.y - d1.y * d2.x, dot = d1.x * d2.x + d1.y * d2.y;
    if (std::fabs(cross) < 1e-12 && dot > 0) return;  // straight on
    if (join == Join::Round) {
      pieces.disc(v, hw);
      return;
    }
    const double side = cross > 0 ? -1.0 : 1.0;  // the outer side of the turn
    const Vec n1 = normal(d1) * (side * hw), n2 = normal(d2) * (side * hw);
    if (join == Join::Miter) {
      const Vec u = (n1 + n2) * (1.0 / hw);
      const double len2 = u.x * u.x + u.y * u.y;
      if (len2 > 1e-12 && 2.0 / std::sqrt(len2) <= kMiterLimit) {
        const Vec tip = v + u * (2.0 * hw / len2);
        const Vec piece[4] = {v, v + n1, tip, v + n2};
        pieces.convex(piece, 4);
        return;
      }
    }
    const Vec piece[3] = {v, v + n1, v + n2};
    pieces.convex(piece, 3);
  }

  // d points out of the path at its end v.
  void cap_at(Vec v, Vec d) {
    if (cap == Cap::Round) {
      pieces.disc(v, hw);
    } else if (cap == Cap::Square) {
      const Vec n = normal(d) * hw, e = d * hw;
      const Vec quad[4] = {v + n, v + n + e, v - n + e, v - n};
      pieces.convex(quad, 4);
    }
  }

  void dot(Vec v, bool round) {
    if (round) {
      pieces.disc(v, hw);
      return;
    }
    const Vec square[4] = {{v.x - hw, v.y - hw}, {v.x + hw, v.y - hw}, {v.x + hw, v.y + hw},
                           {v.x - hw, v.y + hw}};
    pieces.convex(square, 4);
  }

  void open_path(const Vec* p, size_t n) {
    if (n == 1) {
      if (cap != Cap::Flat) dot(p[0], cap == Cap::Round);
      return;
    }
    for (size_t k = 0; k + 1 < n; ++k) segment(p[k], p[k + 1]);
    for (size_t k = 1; k + 1 < n; ++k) join_at(p[k], unit(p[k - 1], p[k]), unit(p[k], p[k + 1]));
    cap_at(p[0], unit(p[1], p[0]));
    cap_at(p[n - 1], unit(p[n - 2], p[n - 1]));
  }

  void closed_path(const Vec* p, size_t n) {
    if (n == 1) {
      dot(p[0], join == Join::Round);
      return;
    }
    for (size_t k = 0; k < n; ++k) {
      const Vec& prev = p[(k + n - 1) % n];
      const Vec& next = p[(k + 1) % n];
      segment(p[k], next);
      join_at(p[k], unit(prev, p[k]), unit(p[k], next));
    }
  }
};

// The dash pattern scales with the width; caps that reach past a dash's ends
// get their length added to the gap so the gaps stay visible.
void dash_lengths(const StrokeStyle& s, double& on, double& off) {
  on = std::max(18.0, 3 * s.width);
  off = std::max(6.0, s.width) + (s.cap == Cap::Flat ? 0.0 : s.width);
}

// Parameter range [t0, t1] of the segment a + t d (unit d, length len) inside box.
bool visible_range(Vec a, Vec d, double len, double x0, double y0, double x1, double y1,
                   double& t0, double& t1) {
  t0 = 0;
  t1 = len;
  const double dir[2] = {d.x, d.y}, start[2] = {a.x, a.y}, lo[2] = {x0, y0}, hi[2] = {x1, y1};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::fabs(dir[axis]) < 1e-15) {
      if (start[axis] < lo[axis] || start[axis] > hi[axis]) return false;
      continue;
    }
    double ta = (lo[axis] - start[axis]) / dir[axis], tb = (hi[axis] - start[axis]) / dir[axis];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  return t0 <= t1;
}

// Cuts the path into dashes and strokes each as an open path. Only the parts
// of segments near the bounds are walked, so a far-reaching path costs as
// much as its visible part.
void stroke_dashed(const std::vector<Vec>& p, bool closed, const StrokeStyle& s, Stroker& st) {
  double on = 0, off = 0;
  dash_lengths(s, on, off);
  const double period = on + off;
  const Box& b = st.pieces.bounds();
  const double margin = st.hw * (s.join == Join::Miter ? kMiterLimit : 1.0) + 2;
  std::vector<Vec> piece;
  auto flush = [&] {
    if (!piece.empty()) st.open_path(piece.data(), piece.size());
    piece.clear();
  };
  auto add_point = [&](Vec v) {
    if (piece.empty() || piece.back().x != v.x || piece.back().y != v.y) piece.push_back(v);
  };
  const size_t segments = closed ? p.size() : p.size() - 1;
  double pos = 0;  // arc length at the segment's start
  for (size_t k = 0; k < segments && !st.pieces.full(); ++k) {
    const Vec a = p[k], c = p[(k + 1) % p.size()];
    const double len = std::hypot(c.x - a.x, c.y - a.y);
    const Vec d = unit(a, c);
    double t0 = 0, t1 = 0;
    if (!visible_range(a, d, len, b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin, t0,
                       t1)) {
      flush();
      pos += len;
      continue;
    }
    if (t0 > 0) flush();
    double t = t0;
    // Rounding near huge arc lengths may stall t; the cap keeps the walk finite.
    double budget = 2 * (t1 - t0) / period + 8;
    while (t < t1 && budget-- > 0) {
      const double phase = std::fmod(pos + t, period);
      if (phase < on) {
        const double dash_end = t + (on - phase);
        const double stop = std::min(t1, dash_end);
        if (piece.empty()) add_point(a + d * t);
        add_point(a + d * stop);
        // Keep the dash open across the vertex when it goes on past it.
        if (!(stop >= len && dash_end > len)) flush();
        t = stop;
      } else {
        flush();
        t += period - phase;
      }
    }
    if (t1 < len) flush();
    pos += len;
  }
  flush();
}

}  // namespace

StrokeStyle wide_style(const Pen& pen, const Canvas& canvas, const std::vector<Vec>& path) {
  // A pen wider than twice (farthest vertex distance + canvas diagonal) covers
  // the same canvas pixels as any wider one.
  const double w = canvas.width, h = canvas.height;
  double far = 0;
  for (const Vec& v : path) {
    const double dx = std::max({0.0, -v.x, v.x - w}), dy = std::max({0.0, -v.y, v.y - h});
    far = std::max(far, std::hypot(dx, dy));
  }
  const double limit = std::min(kMaxWidth, std::floor(2 * (far + std::hypot(w, h)) + 4));
  StrokeStyle s;
  s.width = std::min(double(std::max(pen.width, 1)), limit);
  s.cap = pen.cap;
  s.join = pen.join;
  s.dashed = pen.dashed;
  s.shift = std::fmod(s.width, 2.0) == 0 ? -0.5 : 0.0;
  return s;
}

void stroke_path(std::vector<Vec> path, bool closed, const StrokeStyle& style, SpanSink& sink) {
  if (path.empty() || sink.bounds().empty()) return;
  for (Vec& v : path) v = {v.x + style.shift, v.y + style.shift};
  size_t out = 0;
  for (size_t k = 1; k < path.size(); ++k) {
    if (path[k].x != path[out].x || path[k].y != path[out].y) path[++out] = path[k];
  }
  path.resize(out + 1);
  if (closed && path.size() > 1 && path.back().x == path.front().x &&
      path.back().y == path.front().y)
    path.pop_back();
  Pieces pieces(sink);
  Stroker st{style.width / 2, style.cap, style.join, pieces};
  if (style.dashed && path.size() > 1) {
    stroke_dashed(path, closed, style, st);
  } else if (closed) {
    st.closed_path(path.data(), path.size());
  } else {
    st.open_path(path.data(), path.size());
  }
}

}  // namespace raster_detail
}  // namespace native
