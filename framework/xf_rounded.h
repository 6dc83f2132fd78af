// Rounded shapes for widget backgrounds and frames (a cached card when the
// polished look is on, flat rectangles, arcs and lines otherwise), and the
// caption fitting that shortens a text to the room a widget has; the caret.
// Rectangles are given by corners: x1, y1 top-left, w = x2 - x1, h = y2 - y1.
#pragma once

#include <string>

#include "srgb.h"
#include "styles.h"
#include "x11_win32.h"

namespace xf {

// The last fill_rounded_rect call: drawn as a card, and its rectangle.
struct RoundedFillRect {
  int card = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
RoundedFillRect& rounded_fill_rect();

// The gradient and border of a style's card: bg moved towards white by
// highlight_mix (top) and towards black by shade_mix (bottom); border as is.
struct CardColors {
  Srgb top;
  Srgb bottom;
  Srgb border;
};
CardColors card_colors(const SStyle& style);

// Corner radius of a polished fill of w x h (large factor for h >= 90 or
// w >= 300), clamped to 0 .. min(w, h) / 2.
int fill_card_radius(const SStyle& style, int w, int h);

// The style's background: a card (shadow strength 0.5) when rounded_on() and
// the style has RGB colours, else a flat fill with the style's radius (its
// arcs drawn with a 1-pixel pen, whatever line width the GC was left with).
void fill_rounded_rect(Display* display, Drawable drawable, GC gc, const SStyle& style, int x1,
                       int y1, int x2, int y2);
// The style's outline; skipped right after a card fill of the same rectangle
// when line_width < 2 (the card's border already outlines it). Leaves the
// border pixel and line width set in the GC.
void draw_rounded_outline(Display* display, Drawable drawable, GC gc, const SStyle& style, int x1,
                          int y1, int x2, int y2);
// A field face with a focus ring in `ring`'s border colour and line width.
// Polished: the ring lies on the card's own outline (a card of the ring colour
// with the face card inset by the ring's width inside it); otherwise the flat
// fill of `face` and the flat outline of `ring`.
void fill_ringed_rect(Display* display, Drawable drawable, GC gc, const SStyle& face,
                      const SStyle& ring, int x1, int y1, int x2, int y2);
// A button face: a card with the full shadow, or the flat fill and outline.
void draw_polished_control(Display* display, Drawable drawable, GC gc, const SStyle& style,
                           int x1, int y1, int x2, int y2);
// A focused button face in the polished look: the card of draw_polished_control
// with the ring on its outline, as fill_ringed_rect draws a field's. False,
// with nothing drawn, in the flat look or when no card can be drawn (the
// caller then draws the face and a ring of its own).
bool draw_ringed_control(Display* display, Drawable drawable, GC gc, const SStyle& face,
                         const SStyle& ring, int x1, int y1, int x2, int y2);

// The style as a widget's shapes take it: in the flat look (rounded_on()
// false) every corner is square, whatever radius the style names.
SStyle shape_style(const SStyle& style);

// A caret: the one pixel column x from top to bottom (both included) in
// `pixel`, whatever line width an outline left in the GC.
void draw_caret(Display* display, Drawable drawable, GC gc, unsigned long pixel, int x, int top,
                int bottom);

// `text` if it fits `width` pixels, else the longest prefix + "..." that
// fits, else (too narrow for "...") the longest prefix that fits. Prefixes end
// at character boundaries: a UTF-8 character is kept or dropped whole.
std::string fit_text(const SStyle& style, const std::string& text, int width);
// fit_text with the one character "\u2026" as the mark: how a label shortens a line.
std::string fit_text_ellipsis(const SStyle& style, const std::string& text, int width);

}  // namespace xf
