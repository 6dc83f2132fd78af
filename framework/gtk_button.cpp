// The push button: press arms it, the release inside activates it, a focused
// button also answers Return and space; drawn as a polished control face,
// with a focus ring when its focus shows.
#include "gtk_button.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "xf_caches.h"
#include "xf_colour.h"
#include "xf_rounded.h"
#include "xf_sizes.h"

GtkButton* make_button(const std::string& label, int x, int width) {
  GtkButton* button = new GtkButton();
  button->bind_gui_globals();
  button->x1 = x;
  button->x2 = x + width;
  button->y1 = 94;
  button->y2 = 128;
  button->text = label;
  return button;
}

void GtkButton::activate() {
  if (on_click) on_click();
}

bool GtkButton::on_key(unsigned long keysym, const char*) {
  if (!has_focus || !sensitive) return false;
  if (keysym != XK_Return && keysym != XK_space) return false;
  activate();
  return true;
}

bool GtkButton::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit_rounded(x, y)) return false;
  if (!sensitive || button != 1) return false;
  has_focus = true;
  shows_focus = false;  // a click needs no ring; Return and space still press it
  pressed = true;
  return true;
}

bool GtkButton::on_button_release(int x, int y, unsigned button) {
  if (!pressed || button != 1) return false;
  pressed = false;
  if (!visible) return true;
  if (!hit_rounded(x, y)) return true;  // left the button: no activation
  activate();
  return true;
}

void GtkButton::draw() {
  if (!visible || display == nullptr) return;
  SStyle style = resolve_style(disabled_fg);
  if (pressed) {
    std::swap(style.bg_pixel, style.bg_alt_pixel);
    style.bg = style.bg_alt;
  }
  const int w = x2 - x1, h = y2 - y1;
  // Polished, the focus ring is the face's own outline, two pixels wide as an
  // entry's; the flat look draws its ring inside the face below.
  SStyle ring = style;
  ring.line_width = 2;
  const bool ring_shown = has_focus && shows_focus;
  const bool ringed =
      ring_shown && xf::draw_ringed_control(display, window, gc, style, ring, x1, y1, x2, y2);
  if (!ringed)
    xf::draw_polished_control(display, window, gc, xf::shape_style(style), x1, y1, x2, y2);

  if (inner_frame) {
    XSetForeground(display, gc, style.border_pixel);
    XDrawRectangle(display, window, gc, x1 + 1, y1 + 1, xf::side(w - 2), xf::side(h - 2));
  }

  if (style.font != nullptr && !text.empty()) {
    const int inset = text_inset(style.font);
    const std::string shown = xf::fit_text(style, text, w - 2 * inset);
    if (!shown.empty()) {
      XSetFont(display, gc, style.font->fid);
      // The text colour, made to read on the face (bg_alt while pressed).
      XSetForeground(display, gc,
                     sensitive ? pixel_of(xf::readable_text(style.fg, style.bg)) : style.fg_pixel);
      const int tw = xf::text_width_cached(style.font, shown);
      int x = (w >= tw && (w - tw) / 2 >= inset) ? x1 + (w - tw) / 2 : x1 + inset;
      if (x2 - inset - tw >= x1 + inset) x = std::min(x, x2 - inset - tw);
      const int baseline = y1 + static_cast<int>(std::floor(
                                    (h + style.font->ascent - style.font->descent) / 2.0));
      XDrawString(display, window, gc, x, baseline, shown.data(), xf::length_as_int(shown.size()));
    }
  }

  if (ring_shown && !ringed) {
    XSetForeground(display, gc, style.border_pixel);
    XDrawRectangle(display, window, gc, x1 + 3, y1 + 3, xf::side(w - 6), xf::side(h - 6));
  }
  XFlush(display);
}
