// gc.cpp: graphics context records, their setters, and apply_gc, which turns
// a GC into the rasteriser's paint, clip and font for one drawing call.
#include <algorithm>

#include "display_internal.h"

using namespace x11w;

namespace {

// Far enough outside any buffer that clamping cannot change what is visible.
constexpr int64_t kCoordLimit = int64_t{1} << 30;

int clamp_coord(int64_t v) { return int(std::clamp(v, -kCoordLimit, kCoordLimit)); }

// Takes 64-bit edges so that adding the origin cannot overflow. A rectangle at x 32767 with width
// 65535 ends at 98302; with an origin of 2147483647 both edges pass the limit and clamp to
// 1073741824, leaving a box of zero width.
native::Box moved_box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int ox, int oy) {
  return {clamp_coord(x0 + ox), clamp_coord(y0 + oy), clamp_coord(x1 + ox), clamp_coord(y1 + oy)};
}

// The non-zero pixels of a mask as boxes moved by the origin. Runs that repeat
// exactly on the next row extend the box above instead of adding one, which
// keeps the union the same with far fewer boxes for typical masks.
void mask_boxes(const DrawableImpl& mask, int ox, int oy, std::vector<native::Box>& out) {
  // These are indices into out, not pointers, because push_back may move the boxes while a row is
  // being scanned.
  std::vector<size_t> open, next;  // boxes ending at the current row, left to right
  for (int y = 0; y < mask.height; ++y) {
    const uint32_t* row = mask.bits.get() + size_t(y) * mask.width;
    next.clear();
    // Runs and open boxes both go left to right, so k only moves forward and each row is matched
    // in one pass.
    size_t k = 0;
    for (int x = 0; x < mask.width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < mask.width && row[x]) ++x;
      // With the origin at 0, pixels 2 to 4 set on rows 0 and 1 give {2, 0, 5, 1}, then grow it to
      // {2, 0, 5, 2}. If row 2 has pixels 2 to 5, x1 differs and a new box {2, 2, 6, 3} starts.
      const native::Box run = moved_box(x0, y, x, int64_t{y} + 1, ox, oy);
      while (k < open.size() && out[open[k]].x0 < run.x0) ++k;
      if (k < open.size() && out[open[k]].x0 == run.x0 && out[open[k]].x1 == run.x1 &&
          out[open[k]].y1 == run.y0) {
        out[open[k]].y1 = run.y1;
        next.push_back(open[k]);
      } else {
        out.push_back(run);
        next.push_back(out.size() - 1);
      }
    }
    // Boxes that this row did not extend drop out here, so a blank row closes them all and a later
    // run below the gap starts afresh.
    open.swap(next);
  }
}

// Functions without a case of their own, GXand and GXor among them, draw as a plain copy.
native::Rop rop_for(int function) {
  switch (function) {
    case GXclear: return native::Rop::Black;
    case GXnoop: return native::Rop::Nop;
    case GXxor: return native::Rop::Xor;
    case GXinvert: return native::Rop::Not;
    case GXset: return native::Rop::White;
    default: return native::Rop::Copy;
  }
}

// Reads only the fields whose bits are set, so the caller may leave the rest of v unfilled. The
// callers hold g_mu.
void change_gc(_XGC& gc, uint32_t mask, const XGCValues& v) {
  if (mask & GCFunction) gc.function = v.function;
  if (mask & GCForeground) gc.foreground = v.foreground;
  if (mask & GCBackground) gc.background = v.background;
  if (mask & GCLineWidth) gc.line_width = v.line_width;
  if (mask & GCLineStyle) gc.line_style = v.line_style;
  if (mask & GCCapStyle) gc.cap_style = v.cap_style;
  if (mask & GCJoinStyle) gc.join_style = v.join_style;
  if (mask & GCFont) gc.font = v.font;
  if (mask & GCClipXOrigin) gc.clip_x_origin = v.clip_x_origin;
  if (mask & GCClipYOrigin) gc.clip_y_origin = v.clip_y_origin;
  // Mask and rectangles exclude each other: setting a mask, even None, switches the rectangles
  // off. The old list stays stored but apply_gc ignores it.
  if (mask & GCClipMask) {
    gc.clip_mask = v.clip_mask;
    gc.has_clip_rects = false;
  }
  if (mask & GCArcMode) gc.arc_mode = v.arc_mode;
}

}  // namespace

namespace x11w {

// Builds the clip boxes anew on each call, so pixels drawn into the mask pixmap after it was set
// count in the next drawing call.
Applied apply_gc(const _XGC& gc, bool hollow) {
  Applied applied;
  const uint32_t fg = gc.foreground & 0xffffff;
  native::Pen& pen = applied.paint.pen;
  pen.color = fg;
  // X lets a width of 0 stand for the thinnest line; here it becomes one pixel.
  pen.width = std::max(gc.line_width, 1);
  pen.dashed = gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash;
  pen.cap = gc.cap_style == CapRound        ? native::Cap::Round
            : gc.cap_style == CapProjecting ? native::Cap::Square
                                            : native::Cap::Flat;
  pen.join = gc.join_style == JoinRound   ? native::Join::Round
             : gc.join_style == JoinBevel ? native::Join::Bevel
                                          : native::Join::Miter;
  applied.paint.fill = !hollow;
  applied.paint.fill_color = fg;
  applied.paint.rop = rop_for(gc.function);
  applied.font = font_for(gc.font);

  native::Clip& clip = applied.clip;
  if (gc.clip_mask != None) {
    // A mask that names no drawable with pixels clips nothing.
    const DrawableImpl* mask = find_drawable(gc.clip_mask);
    if (mask && mask->bits) {
      // Set even if the mask turns out to have no set pixels: an active clip without boxes is
      // distinct from no clip.
      clip.active = true;
      mask_boxes(*mask, gc.clip_x_origin, gc.clip_y_origin, clip.boxes);
    }
  } else if (gc.has_clip_rects) {
    clip.active = true;
    clip.boxes.reserve(gc.clip_rects.size());
    for (const XRectangle& r : gc.clip_rects)
      clip.boxes.push_back(moved_box(r.x, r.y, int64_t{r.x} + r.width, int64_t{r.y} + r.height,
                                     gc.clip_x_origin, gc.clip_y_origin));
  }
  return applied;
}

}  // namespace x11w

extern "C" {

// g_gcs owns the record and the caller gets a bare pointer, valid until XFreeGC. The record has
// its own allocation, so it stays put as g_gcs grows.
GC XCreateGC(Display*, Drawable, uint32_t valuemask, XGCValues* values) {
  Lock lock(g_mu);
  g_gcs.push_back(std::make_unique<_XGC>());
  GC gc = g_gcs.back().get();
  if (values && valuemask) change_gc(*gc, valuemask, *values);
  return gc;
}

int XChangeGC(Display*, GC gc, uint32_t valuemask, XGCValues* values) {
  Lock lock(g_mu);
  if (!gc || !values) return 0;
  change_gc(*gc, valuemask, *values);
  return 1;
}

int XFreeGC(Display*, GC gc) {
  Lock lock(g_mu);
  // Compares addresses without reading through gc, so a null pointer just finds nothing and
  // returns 0.
  const auto found = std::find_if(g_gcs.begin(), g_gcs.end(),
                                  [gc](const std::unique_ptr<_XGC>& p) { return p.get() == gc; });
  if (found == g_gcs.end()) return 0;
  // Must come before the erase, or the display would keep a pointer to a destroyed record.
  if (g_display && g_display->default_gc == gc) g_display->default_gc = nullptr;
  g_gcs.erase(found);
  return 1;
}

// Like the setters below, ignores a null GC but still returns 1.
int XSetForeground(Display*, GC gc, uint32_t foreground) {
  Lock lock(g_mu);
  if (gc) gc->foreground = foreground;
  return 1;
}

int XSetBackground(Display*, GC gc, uint32_t background) {
  Lock lock(g_mu);
  if (gc) gc->background = background;
  return 1;
}

int XSetFont(Display*, GC gc, Font font) {
  Lock lock(g_mu);
  if (gc) gc->font = font;
  return 1;
}

int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style,
                       int join_style) {
  Lock lock(g_mu);
  if (gc) {
    gc->line_width = native::clamp_int(line_width);
    gc->line_style = line_style;
    gc->cap_style = cap_style;
    gc->join_style = join_style;
  }
  return 1;
}

int XSetFunction(Display*, GC gc, int function) {
  Lock lock(g_mu);
  if (gc) gc->function = function;
  return 1;
}

// The origin is only stored; apply_gc adds it when drawing, so it may be set before or after the
// mask and also moves rectangles already set.
int XSetClipOrigin(Display*, GC gc, int clip_x_origin, int clip_y_origin) {
  Lock lock(g_mu);
  if (gc) {
    gc->clip_x_origin = clip_x_origin;
    gc->clip_y_origin = clip_y_origin;
  }
  return 1;
}

int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
  Lock lock(g_mu);
  if (gc) {
    gc->clip_mask = pixmap;
    gc->has_clip_rects = false;
  }
  return 1;
}

// A negative count, or rectangles missing for a positive one, leaves the GC
// as it was and reports failure.
int XSetClipRectangles(Display*, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int) {
  Lock lock(g_mu);
  if (!gc) return 1;
  if (n < 0 || (n > 0 && !rectangles)) return 0;
  // apply_gc tests the mask first, so one left here would override the new rectangles.
  gc->clip_mask = None;
  gc->clip_x_origin = clip_x_origin;
  gc->clip_y_origin = clip_y_origin;
  gc->clip_rects.assign(rectangles, rectangles + n);
  // Set for n == 0 too, so an empty list gives an active clip without boxes; XSetClipMask with
  // None is what turns clipping off.
  gc->has_clip_rects = true;
  return 1;
}

}  // extern "C"
