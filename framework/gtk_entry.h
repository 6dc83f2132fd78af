// GtkEntry: the single-line text field with a placeholder, a caret, a mouse
// drag selection and horizontal scrolling that keeps the caret in view.
// Positions are byte indices 0 .. text length; widths are prefix widths.
#pragma once

#include <functional>
#include <string>

#include "gtk_widget.h"
#include "tm_design.h"

struct GtkEntry : TmWidget {
  GtkEntry() {
    name = "GtkEntry";
    text = "Sample text";
  }

  std::string placeholder = "Type here...";  // shown while text is empty
  int cursor = 0;
  int anchor = 0;      // other end of the selection; none when equal to cursor
  int scroll_x = 0;    // pixels scrolled out at the left, never negative
  int max_length = 0;  // bytes; 0 or less: unlimited
  bool editable = true;
  bool masked = false;  // "*" for every character
  bool reveal = false;  // with masked, the real characters anyway
  int align = 0;        // 0 left, 1 centred, 2+ right while the text is narrower
  int case_mode = 0;    // 0 keep, 1 upper-case a-z, 2 lower-case A-Z on input
  bool digits_only = false;
  bool hide_selection_unfocused = false;
  bool select_all_on_click = false;
  bool dragging = false;  // a button-1 drag that started here; the loop clears it
  bool caret_on = true;
  Srgb base_bg = tm_theme_colour(&TmTheme::surface, {255, 255, 255});
  Srgb insensitive_bg = tm_theme_colour(&TmTheme::surface, {235, 235, 235});
  Srgb accent = tm_theme_colour(&TmTheme::accent, {60, 120, 200});
  // Where the theme's own selection or muted colour does not read, colours
  // derived from its palette (tm_field_colours).
  Srgb selection_bg = tm_field_colours().selection;
  Srgb selection_fg = tm_field_colours().selection_text;  // text inside the selection
  Srgb placeholder_fg = tm_field_colours().placeholder;
  Srgb disabled_fg = tm_theme_colour(&TmTheme::muted, {140, 140, 140});
  Srgb text_fg = tm_theme_colour(&TmTheme::fg, {20, 20, 20});
  std::function<void()> on_change;    // after every edit made by a key
  std::function<void()> on_activate;  // Return or keypad Enter

  // Width of the first min(i, length) bytes; 0 for i <= 0.
  int char_x(int i) const;
  // x of the text origin: inside the margin, moved by `align` when narrower.
  int text_x() const;
  void ensure_cursor_visible();
  // Replaces the text (filtered by digits_only and case_mode, cut to
  // max_length); the caret goes to the end; on_change is not run.
  void set_text(const std::string& s);

  // `text` is what the key typed; may be null or empty.
  bool on_key(unsigned long keysym, const char* text);
  bool on_button_press(int x, int y, unsigned button);
  // Called while dragging; only x matters.
  bool on_motion(int x, int y);
  void draw();

 private:
  int pad() const;  // inner margin
  int nearest_boundary(int x) const;
  bool has_selection() const { return anchor != cursor; }
  bool delete_selection();
  void edited();  // ensure visible, then on_change
  void keep_positions_in_text();
  // The text (or the placeholder while empty) from `origin`, the window x of
  // prefix width 0; the placeholder starts at the text origin `u`.
  // Selected glyphs in selection_fg while `selection_shown`.
  void draw_text(const SStyle& style, long long origin, long long u, bool selection_shown) const;
};

// An entry from x 145 to 740 and y .. y + 32, empty, with the hint shown.
GtkEntry* make_entry(const std::string& hint, int y);
