// Rounded fills and outlines, the polished control face, the caret and fit_text.
#include "xf_rounded.h"

#include <algorithm>
#include <cmath>

#include "text_editing.h"
#include "xf_caches.h"
#include "xf_card.h"
#include "xf_design.h"
#include "xf_sizes.h"

namespace xf {
namespace {

constexpr int kDeg90 = 90 * 64;

bool polished(const SStyle& style) { return rounded_on() && style.has_rgb; }

int polished_radius(const SStyle& style, int w, int h, double scale) {
  const int base = control_base(font_height(style.font));
  const int r = static_cast<int>(std::lround(base * scale));
  return std::max(std::min(r, std::min(w, h) / 2), 0);
}

int control_radius(const SStyle& style, int w, int h) {
  return polished_radius(style, w, h, design_ref().radius_scale);  // never the large factor
}

void set_line_width(Display* display, GC gc, int width) {
  XGCValues values{};
  values.line_width = width;
  XChangeGC(display, gc, GCLineWidth, &values);
}

// A card of the ring colour casting the shadow, the face card inset by the
// ring's width inside it; false when the ring card cannot be drawn.
bool draw_ringed_card(Display* display, Drawable drawable, GC gc, const SStyle& face,
                      const SStyle& ring, int x1, int y1, int x2, int y2, int radius,
                      double strength) {
  const int width = std::max(ring.line_width, 1);
  const Srgb colour = ring.border;
  if (!draw_card(display, drawable, gc, x1, y1, x2, y2, radius, colour, colour, colour, strength,
                 nullptr))
    return false;
  // The face without a shadow of its own; its border band blends into the ring.
  const CardColors inner = card_colors(face);
  draw_card(display, drawable, gc, x1 + width, y1 + width, x2 - width, y2 - width,
            std::max(radius - width, 0), inner.top, inner.bottom, colour, 0.0, nullptr);
  return true;
}

int text_width(const SStyle& style, const std::string& text) {
  return text_width_cached(style.font, text);  // 8 pixels per byte without a font
}

// The longest prefix ending at a character boundary that fits `width` with
// `mark` after it (the mark alone when none does); without the mark when
// even the mark is too wide.
std::string fit_with_mark(const SStyle& style, const std::string& text, int width,
                          const std::string& mark) {
  if (width <= 0) return std::string();
  if (text_width(style, text) <= width) return text;
  const std::string tail = width >= text_width(style, mark) ? mark : std::string();
  // No prefix wider than `width` fits with a mark after it; the search gives
  // the first such prefix without measuring the ones before it.
  const std::size_t wider = tm_first_wider(style.font, text.data(), text.size(), 1, width);
  for (std::size_t n = std::min(text.size(), wider - 1); n > 0; --n) {
    if (!tm_is_char_start(text.data(), text.size(), n)) continue;
    std::string candidate = text.substr(0, n) + tail;
    if (text_width(style, candidate) <= width) return candidate;
  }
  return tail;
}

}  // namespace

RoundedFillRect& rounded_fill_rect() {
  static RoundedFillRect record;
  return record;
}

CardColors card_colors(const SStyle& style) {
  const Design& design = design_ref();
  auto lighter = [&](int c) { return static_cast<int>(std::lround(c + (255 - c) * design.highlight_mix)); };
  auto darker = [&](int c) { return static_cast<int>(std::lround(c - c * design.shade_mix)); };
  const Srgb& bg = style.bg;
  return {{lighter(bg.r), lighter(bg.g), lighter(bg.b)},
          {darker(bg.r), darker(bg.g), darker(bg.b)},
          style.border};
}

int fill_card_radius(const SStyle& style, int w, int h) {
  const Design& design = design_ref();
  const double scale = (h >= 90 || w >= 300) ? design.radius_scale_large : design.radius_scale;
  return polished_radius(style, w, h, scale);
}

void fill_rounded_rect(Display* display, Drawable drawable, GC gc, const SStyle& style, int x1,
                       int y1, int x2, int y2) {
  const int w = x2 - x1, h = y2 - y1;
  RoundedFillRect& record = rounded_fill_rect();
  if (polished(style)) {
    const CardColors colors = card_colors(style);
    if (draw_card(display, drawable, gc, x1, y1, x2, y2, fill_card_radius(style, w, h),
                  colors.top, colors.bottom, colors.border, 0.5, nullptr)) {
      record = {1, x1, y1, x2, y2};
      return;
    }
  }
  record = {0, x1, y1, x2, y2};
  XSetForeground(display, gc, style.bg_pixel);
  const int r = style.radius;
  if (r > 0 && 2 * r < std::min(w, h)) {
    const unsigned d = side(2 * r);
    // A filled arc is outlined by the pen: an outline's wider pen left in the
    // GC would spill the fill past the corner.
    set_line_width(display, gc, 1);
    XFillRectangle(display, drawable, gc, x1 + r, y1, side(w - 2 * r), side(h));
    XFillRectangle(display, drawable, gc, x1, y1 + r, side(w), side(h - 2 * r));
    XFillArc(display, drawable, gc, x1, y1, d, d, kDeg90, kDeg90);
    XFillArc(display, drawable, gc, x2 - 2 * r, y1, d, d, 0, kDeg90);
    XFillArc(display, drawable, gc, x2 - 2 * r, y2 - 2 * r, d, d, 3 * kDeg90, kDeg90);
    XFillArc(display, drawable, gc, x1, y2 - 2 * r, d, d, 2 * kDeg90, kDeg90);
  } else {
    XFillRectangle(display, drawable, gc, x1, y1, side(w), side(h));
  }
}

void draw_rounded_outline(Display* display, Drawable drawable, GC gc, const SStyle& style, int x1,
                          int y1, int x2, int y2) {
  RoundedFillRect& record = rounded_fill_rect();
  const bool after_card = record.card && record.x1 == x1 && record.y1 == y1 &&
                          record.x2 == x2 && record.y2 == y2;
  record.card = 0;
  if (after_card && style.line_width < 2) return;

  XSetForeground(display, gc, style.border_pixel);
  set_line_width(display, gc, style.line_width);

  const int w = x2 - x1, h = y2 - y1, r = style.radius;
  if (r <= 0) {
    XDrawRectangle(display, drawable, gc, x1, y1, side(w), side(h));
    return;
  }
  const unsigned d = side(2 * r);
  XDrawLine(display, drawable, gc, x1 + r, y1, x2 - r, y1);
  XDrawLine(display, drawable, gc, x2, y1 + r, x2, y2 - r);
  XDrawLine(display, drawable, gc, x1, y1 + r, x1, y2 - r);
  XDrawLine(display, drawable, gc, x1 + r, y2, x2 - r, y2);
  XDrawArc(display, drawable, gc, x1, y1, d, d, kDeg90, kDeg90);
  XDrawArc(display, drawable, gc, x2 - 2 * r, y1, d, d, 0, kDeg90);
  XDrawArc(display, drawable, gc, x2 - 2 * r, y2 - 2 * r, d, d, 3 * kDeg90, kDeg90);
  XDrawArc(display, drawable, gc, x1, y2 - 2 * r, d, d, 2 * kDeg90, kDeg90);
}

void fill_ringed_rect(Display* display, Drawable drawable, GC gc, const SStyle& face,
                      const SStyle& ring, int x1, int y1, int x2, int y2) {
  if (polished(face) && draw_ringed_card(display, drawable, gc, face, ring, x1, y1, x2, y2,
                                         fill_card_radius(face, x2 - x1, y2 - y1), 0.5)) {
    rounded_fill_rect() = {1, x1, y1, x2, y2};
    return;
  }
  fill_rounded_rect(display, drawable, gc, face, x1, y1, x2, y2);
  draw_rounded_outline(display, drawable, gc, ring, x1, y1, x2, y2);
}

bool draw_ringed_control(Display* display, Drawable drawable, GC gc, const SStyle& face,
                         const SStyle& ring, int x1, int y1, int x2, int y2) {
  return polished(face) && draw_ringed_card(display, drawable, gc, face, ring, x1, y1, x2, y2,
                                            control_radius(face, x2 - x1, y2 - y1), 1.0);
}

SStyle shape_style(const SStyle& style) {
  SStyle shaped = style;
  if (!rounded_on()) shaped.radius = 0;
  return shaped;
}

void draw_polished_control(Display* display, Drawable drawable, GC gc, const SStyle& style,
                           int x1, int y1, int x2, int y2) {
  if (polished(style)) {
    const int r = control_radius(style, x2 - x1, y2 - y1);
    const CardColors colors = card_colors(style);
    if (draw_card(display, drawable, gc, x1, y1, x2, y2, r, colors.top, colors.bottom,
                  colors.border, 1.0, nullptr))
      return;
  }
  fill_rounded_rect(display, drawable, gc, style, x1, y1, x2, y2);
  draw_rounded_outline(display, drawable, gc, style, x1, y1, x2, y2);
}

void draw_caret(Display* display, Drawable drawable, GC gc, unsigned long pixel, int x, int top,
                int bottom) {
  XSetForeground(display, gc, pixel);
  set_line_width(display, gc, 1);  // a wider pen would spill onto the glyph before
  XDrawLine(display, drawable, gc, x, top, x, bottom);
}

std::string fit_text(const SStyle& style, const std::string& text, int width) {
  return fit_with_mark(style, text, width, "...");
}

std::string fit_text_ellipsis(const SStyle& style, const std::string& text, int width) {
  return fit_with_mark(style, text, width, "\u2026");
}

}  // namespace xf
