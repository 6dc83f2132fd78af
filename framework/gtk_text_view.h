// GtkTextView: the multi-line text area. Wraps its text into visual lines,
// shows those that fit from scroll_row on, keeps a caret in sight, places it by
// mouse, scrolls by wheel and, when editable, takes typing. No scroll bar, no
// selection.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gtk_widget.h"

struct GtkTextView : TmWidget {
  using Line = std::pair<int, int>;  // (start, length) in text; never holds the newline

  GtkTextView() { name = "GtkTextView"; }

  int cursor = 0;  // caret, byte index 0 .. length
  bool cursor_visible = true;
  int scroll_row = 0;  // first visual line shown
  bool editable = true;
  bool wrap = true;
  int max_length = 0;  // for key input; 0 or less: unlimited
  int align = 0;       // 0 left, 1 centred, 2+ right-aligned lines
  bool accept_tab = true;
  bool accept_return = true;
  bool caret_on = true;
  int pad = 6;  // inner margin outside rounded mode
  Srgb base_bg = tm_theme_colour(&TmTheme::surface, {255, 255, 255});
  Srgb insensitive_bg = tm_theme_colour(&TmTheme::surface, {235, 235, 235});
  Srgb accent = tm_theme_colour(&TmTheme::accent, {60, 120, 200});
  Srgb muted_fg = tm_theme_colour(&TmTheme::muted, {140, 140, 140});
  Srgb text_fg = tm_theme_colour(&TmTheme::fg, {20, 20, 20});
  std::function<void()> on_change;  // after every edit made by a key

  int pad_px() const;
  // Clears `lines` and fills it with the visual lines, in order; at least one.
  void build_lines(std::vector<Line>& lines) const;
  int visible_rows() const;
  void ensure_cursor_visible();

  // The caret to `pos`, and the view scrolled so that its visual line is the
  // first shown (the rest may be empty, as a terminal after a clear).
  void show_from(int pos);

  bool on_key(unsigned long keysym, const char* text);
  bool on_button_press(int x, int y, unsigned button);
  // A wheel turn (button 4 up, 5 down) over the view: three rows a notch,
  // focus or not; the caret stays. False when nothing scrolled.
  bool on_wheel(int x, int y, unsigned button);
  void draw();

 private:
  void build_lines(std::vector<Line>& lines, XFontStruct* font) const;
  int line_height(const XFontStruct* font) const;
  int visible_rows(const XFontStruct* font) const;
  int line_origin(const Line& line, XFontStruct* font) const;
  int cursor_row(const std::vector<Line>& lines) const;
  bool move_logical_line(bool down);
  // Page Up (-1) or Page Down (+1): the view and the caret a page that way.
  void move_page(int direction);
  // The boundary of `line` nearest to window x.
  int position_at(const Line& line, long long x, XFontStruct* font) const;
  // Window x of the caret on its line `line`.
  long long caret_x(const Line& line, XFontStruct* font) const;
  // The first row shown when the last line is at the bottom (0 when all fit).
  static int last_top(const std::vector<Line>& lines, int rows);
  bool insert_byte(char c);
  void edited();
  void keep_positions_in_text();
};
