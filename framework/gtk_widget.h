// The block of fields every widget starts with, the geometry rules all widgets
// share (rounded mode, corner radius, text inset, rounded hit test) and the GUI
// globals the widget factories bind to. Start here before gtk_button.h.
#pragma once

#include <cstdint>
#include <string>

#include "srgb.h"
#include "styles.h"
#include "tm_themes.h"
#include "x11_win32.h"

// The window the widgets draw into, set once by the application's window
// set-up; g_styles, the fourth of them, lives with the style manager.
extern Display* g_display;
extern Window g_window;
extern GC g_gc;

// Common leading fields of GtkButton, GtkLabel, GtkEntry and GtkTextView.
// A plain base: no virtual functions, the widgets never own what they point at.
struct TmWidget {
  Display* display = nullptr;
  int screen = 0;
  Window window = 0;
  GC gc = nullptr;
  SStyle_Manager* styles = nullptr;
  int x1 = 0, y1 = 0;  // top-left, inclusive
  int x2 = 0, y2 = 0;  // x1 + width, y1 + height; inclusive in hit tests
  std::string name;
  std::string text;
  std::string style_name;  // empty: the manager's current style
  bool visible = true;
  bool sensitive = true;
  // Set by a press; a window with several widgets keeps it on one of them
  // at a time, its focus owner.
  bool has_focus = false;
  // With has_focus, whether the focus ring (and a caret) shows: a press on a
  // button leaves none, focus that came by the keyboard does.
  bool shows_focus = true;

  // display, screen, window, gc and styles from g_display, g_window, g_gc, g_styles.
  void bind_gui_globals();

  // The widget's style, resolved anew (the empty style without a manager).
  SStyle resolve_style() const;
  // resolve_style(), with `disabled_fg` as the text colour while not sensitive.
  SStyle resolve_style(Srgb disabled_fg) const;
  // Pixel of `colour` through the colour cache.
  uint32_t pixel_of(Srgb colour) const;

  // The polished look: xf::rounded_on(), evaluated afresh at every use.
  static bool rounded();
  // Corner radius of a w x h widget in rounded mode.
  static int corner_radius(int w, int h);
  // Inner margin of text: grows with the design and the font in rounded mode, else 2.
  static int text_inset(const XFontStruct* font);
  // lround(clamp(radius_base, 0, 40) * pad_scale): the rounded inner margin of
  // the entry and the text view.
  static int design_pad();
  // Inside the rectangle (edges included) and, in rounded mode, inside the arcs.
  bool hit_rounded(int x, int y) const;

  // The face of an entry or a text view: filled with `fill`, outlined by a
  // 2-pixel `focus_ring` when `ringed`, else by the style's outline.
  void draw_field_frame(const SStyle& style, Srgb fill, Srgb focus_ring, bool ringed) const;
};

// Clips drawing through `gc` to the rectangle x1 .. x2 - 1, y1 .. y2 - 1
// while it lives; the shared GC is left unclipped again afterwards.
class TmClip {
 public:
  TmClip(Display* display, GC gc, int x1, int y1, int x2, int y2);
  ~TmClip();
  TmClip(const TmClip&) = delete;
  TmClip& operator=(const TmClip&) = delete;

 private:
  Display* display_;
  GC gc_;
};

// `member` of the active theme (g_theme, else tm_theme_active_ref()) as Srgb,
// or `fallback` without a theme.
Srgb tm_theme_colour(TmRgb TmTheme::*member, Srgb fallback);
