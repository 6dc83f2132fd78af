// The widgets' shared fields and geometry (rounded mode, corner radius, text
// inset, the rounded hit test) and the window globals they bind to.
#include "gtk_widget.h"

#include <algorithm>
#include <cmath>

#include "xf_caches.h"
#include "xf_design.h"
#include "xf_rounded.h"

// Supplies what the widgets share: their drawing context, style lookup, geometry, field frame and
// clipping. bind_gui_globals() copies the globals into a widget, so they must be set before it
// runs, and later changes reach the widget only by binding again. Colours and frames are then
// drawn from those copies. Rounded mode is read at each use, so hit tests follow a switch of look
// without rebinding.
Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;

void TmWidget::bind_gui_globals() {
  display = g_display;
  screen = g_display ? TMXDefaultScreen(g_display) : 0;
  window = g_window;
  gc = g_gc;
  styles = g_styles;
}

SStyle TmWidget::resolve_style() const { return styles ? styles->resolve(style_name) : SStyle{}; }

uint32_t TmWidget::pixel_of(Srgb colour) const {
  return xf::alloc_color_cached(display, screen, colour.r, colour.g, colour.b);
}

bool TmWidget::rounded() { return xf::rounded_on(); }

// Large widgets, at least 90 high or 300 wide, use their own scale. The radius is capped at half
// the shorter side, so a height of 30 allows at most 15 and opposite arcs never overlap.
int TmWidget::corner_radius(int w, int h) {
  const xf::Design& design = xf::design_ref();
  const int r0 = xf::control_base(0);
  const double scale = (h >= 90 || w >= 300) ? design.radius_scale_large : design.radius_scale;
  const int r = static_cast<int>(std::lround(r0 * scale));
  return std::max(std::min(r, std::min(w, h) / 2), 0);
}

int TmWidget::text_inset(const XFontStruct* font) {
  if (!rounded()) return 2;
  const int base = xf::control_base(xf::font_height(font));
  return std::max(2, static_cast<int>(std::lround(base * xf::design_ref().pad_scale)));
}

int TmWidget::design_pad() {
  return static_cast<int>(std::lround(xf::control_base(0) * xf::design_ref().pad_scale));
}

bool TmWidget::hit_rounded(int x, int y) const {
  if (x < x1 || x > x2 || y < y1 || y > y2) return false;
  if (!rounded()) return true;
  const int r = corner_radius(x2 - x1, y2 - y1);
  if (r <= 0) return true;
  // (cx, cy) is the nearest point of the rectangle inset by r, so only corner points are offset in
  // both directions. For a 100 x 40 widget at the origin with r = 10, (1, 1) gives 81 + 81 > 100
  // and misses, while (50, 0) gives 100 and hits.
  const int cx = x < x1 + r ? x1 + r : std::min(x, x2 - r);
  const int cy = y < y1 + r ? y1 + r : std::min(y, y2 - r);
  const long long dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= static_cast<long long>(r) * r;
}

// The widgets call this in their member initialisers, so a colour is picked at construction and
// does not follow a later theme change by itself.
Srgb tm_theme_colour(TmRgb TmTheme::*member, Srgb fallback) {
  const TmTheme* theme = g_theme ? g_theme : tm_theme_active_ref();
  if (theme == nullptr) return fallback;
  const TmRgb& c = theme->*member;
  return Srgb{c.r, c.g, c.b};
}

void TmWidget::draw_field_frame(const SStyle& style, Srgb fill, Srgb focus_ring,
                                bool ringed) const {
  // Works on copies, so the caller's style keeps its colours. The RGB value and the pixel are set
  // together because the style carries both forms.
  SStyle face = style;
  face.bg = fill;
  face.bg_pixel = pixel_of(fill);
  face.has_rgb = true;
  if (!ringed) {
    xf::fill_rounded_rect(display, window, gc, face, x1, y1, x2, y2);
    xf::draw_rounded_outline(display, window, gc, style, x1, y1, x2, y2);
    return;
  }
  SStyle ring = style;
  ring.border = focus_ring;
  ring.border_pixel = pixel_of(focus_ring);
  ring.line_width = 2;
  xf::fill_ringed_rect(display, window, gc, face, ring, x1, y1, x2, y2);
}

TmClip::TmClip(Display* display, GC gc, int x1, int y1, int x2, int y2)
    : display_(display), gc_(gc) {
  // XRectangle holds 16-bit corners and sizes; widget rectangles fit easily.
  const int left = std::clamp(x1, -32768, 32767), top = std::clamp(y1, -32768, 32767);
  // The differences are taken in 64 bits so that extreme corners cannot overflow. A reversed
  // rectangle gets size 0, which clips everything away.
  XRectangle box{static_cast<short>(left), static_cast<short>(top),
                 static_cast<unsigned short>(std::clamp<int64_t>(int64_t{x2} - left, 0, 65535)),
                 static_cast<unsigned short>(std::clamp<int64_t>(int64_t{y2} - top, 0, 65535))};
  XSetClipRectangles(display_, gc_, 0, 0, &box, 1, Unsorted);
}

// Removes the clip instead of restoring an earlier one, so ending an inner TmClip also ends an
// outer one on the same GC.
TmClip::~TmClip() { XSetClipMask(display_, gc_, None); }

SStyle TmWidget::resolve_style(Srgb disabled_fg) const {
  SStyle style = resolve_style();
  if (!sensitive) {
    style.fg_pixel = pixel_of(disabled_fg);
    style.fg = disabled_fg;
    style.has_rgb = true;
  }
  return style;
}
