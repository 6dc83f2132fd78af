// draw.cpp: the drawing primitives. Each resolves the drawable and the GC,
// applies the GC for one rasteriser call and adjusts the coordinates to X's
// conventions (outlines cover width + 1 by height + 1, lines include both ends).
#include <algorithm>
#include <climits>
#include <cmath>

#include "display_internal.h"

using namespace x11w;
using native::clamp_int;

namespace {

// Points made absolute (CoordModePrevious: each relative to the one before).
std::vector<native::Point> absolute_points(const XPoint* points, int n, int mode) {
  std::vector<native::Point> out;
  if (!points || n <= 0) return out;
  out.reserve(size_t(n));
  int64_t x = 0, y = 0;
  for (int i = 0; i < n; ++i) {
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    out.push_back({clamp_int(x), clamp_int(y)});
  }
  return out;
}

// The outline box of a rectangle or arc: width + 1 by height + 1 pixels.
native::Box outline_box(int x, int y, unsigned width, unsigned height) {
  return {x, y, clamp_int(int64_t{x} + width + 1), clamp_int(int64_t{y} + height + 1)};
}

// End points of an arc on its ellipse; angles in 1/64 degree, counter-clockwise.
void arc_points(int x, int y, unsigned width, unsigned height, int angle1, int angle2,
                native::Point& start, native::Point& end) {
  const double rx = width * 0.5, ry = height * 0.5, cx = x + rx, cy = y + ry;
  const double pi = 3.14159265358979323846;
  const double a = angle1 / 64.0 * pi / 180.0;
  const double b = (double(angle1) + double(angle2)) / 64.0 * pi / 180.0;
  auto round_to_int = [](double v) {
    return clamp_int(std::lround(std::clamp(v, double(INT_MIN), double(INT_MAX))));
  };
  start = {round_to_int(cx + rx * std::cos(a)), round_to_int(cy - ry * std::sin(a))};
  end = {round_to_int(cx + rx * std::cos(b)), round_to_int(cy - ry * std::sin(b))};
  // A very short arc must not be taken for the full ellipse: move the end one
  // pixel on along the arc (not always to the right, which in most directions
  // would turn it into an almost full ellipse).
  if (end.x == start.x && end.y == start.y && angle2 != 0) {
    const double turn = angle2 > 0 ? 1.0 : -1.0;
    const double tx = -std::sin(b) * turn, ty = -std::cos(b) * turn;  // on screen, y down
    if (std::abs(tx) >= std::abs(ty))
      end.x = clamp_int(int64_t{end.x} + (tx > 0 ? 1 : -1));
    else
      end.y = clamp_int(int64_t{end.y} + (ty > 0 ? 1 : -1));
  }
}

enum class ArcKind { Outline, Filled };

int draw_arc(Drawable d, GC gc, int x, int y, unsigned width, unsigned height, int angle1,
             int angle2, ArcKind kind) {
  const bool filled = kind == ArcKind::Filled;
  return draw_on(d, gc, !filled, [&](native::Canvas& canvas, const Applied& applied) {
    const native::Box box = outline_box(x, y, width, height);
    if (std::abs(int64_t{angle2}) >= 360 * 64) {
      native::ellipse(canvas, applied.paint, box);
      return;
    }
    native::Point start, end;
    arc_points(x, y, width, height, angle1, angle2, start, end);
    if (angle2 < 0) std::swap(start, end);  // the rasteriser runs counter-clockwise
    if (!filled)
      native::arc(canvas, applied.paint, box, start, end);
    else if (resolve_gc(gc)->arc_mode != ArcChord)
      native::pie(canvas, applied.paint, box, start, end);
    else
      native::chord(canvas, applied.paint, box, start, end);
  });
}

}  // namespace

extern "C" {

int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
  return draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::set_pixel(canvas, applied.paint.clip, x, y, applied.paint.pen.color);
  });
}

int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  for (const native::Point& p : absolute_points(points, npoints, mode))
    XDrawPoint(display, d, gc, p.x, p.y);
  return 1;
}

int XDrawLine(Display*, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
  return draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::line(canvas, applied.paint, {x1, y1}, {x2, y2});
    native::set_pixel(canvas, applied.paint.clip, x2, y2, applied.paint.pen.color);
  });
}

int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  if (npoints <= 1 || !points) return 0;
  const std::vector<native::Point> absolute = absolute_points(points, npoints, mode);
  return draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::polyline(canvas, applied.paint, absolute.data(), int(absolute.size()));
    native::set_pixel(canvas, applied.paint.clip, absolute.back().x, absolute.back().y,
                      applied.paint.pen.color);
  });
}

int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  return draw_on(d, gc, true, [&](native::Canvas& canvas, const Applied& applied) {
    const native::Box box = outline_box(x, y, width, height);
    native::rectangle(canvas, applied.paint, box.x0, box.y0, box.x1, box.y1);
  });
}

int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles,
                    int nrectangles) {
  for (int i = 0; rectangles && i < nrectangles; ++i)
    XDrawRectangle(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
                   rectangles[i].height);
  return 1;
}

int XFillRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  return draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::fill_rect(canvas, applied.paint.clip, x, y, clamp_int(int64_t{x} + width),
                      clamp_int(int64_t{y} + height), applied.paint.fill_color);
  });
}

// One lock and one GC for all of them: what makes many small fills cheap.
int XFillRectangles(Display*, Drawable d, GC gc, XRectangle* rectangles, int nrectangles) {
  if (!rectangles || nrectangles <= 0) return 1;
  std::vector<native::Box> boxes(static_cast<size_t>(nrectangles));
  for (int i = 0; i < nrectangles; ++i) {
    const XRectangle& r = rectangles[i];
    boxes[size_t(i)] = {r.x, r.y, r.x + r.width, r.y + r.height};
  }
  draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::fill_boxes(canvas, applied.paint.clip, boxes.data(), boxes.size(),
                       applied.paint.fill_color);
  });
  return 1;
}

int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return draw_arc(d, gc, x, y, width, height, angle1, angle2, ArcKind::Outline);
}

int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return draw_arc(d, gc, x, y, width, height, angle1, angle2, ArcKind::Filled);
}

int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
  if (npoints <= 2 || !points) return 0;
  const std::vector<native::Point> absolute = absolute_points(points, npoints, mode);
  return draw_on(d, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    native::polygon(canvas, applied.paint, absolute.data(), int(absolute.size()));
  });
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y) {
  // The source is looked up under draw_on's lock: copies of a few glyphs come
  // by the hundred, and a second lock is a good part of what each costs.
  int copied = 0;
  draw_on(dest, gc, false, [&](native::Canvas& canvas, const Applied& applied) {
    DrawableImpl* from = find_drawable(src);
    if (!from || !from->bits) return;
    copied = 1;
    native::blit(canvas, applied.paint.clip, dest_x, dest_y, from->canvas(), src_x, src_y,
                 clamp_int(width), clamp_int(height));
  });
  return copied;
}

}  // extern "C"
