// GtkLabel: one or more lines of static text with mnemonic stripping, optional
// word wrapping and a selection highlight. Paints no background and nothing
// outside its rectangle; no events.
#pragma once

#include <string>
#include <vector>

#include "gtk_widget.h"

struct GtkLabel : TmWidget {
  GtkLabel() {
    name = "GtkLabel";
    text = "Label";
  }

  double xalign = 0.0;  // placement of each line in the free width
  double yalign = 0.5;  // placement of the block of lines in the free height
  bool wrap = false;    // break at spaces to fit the width
  bool selectable = false;
  bool use_mnemonic = true;  // strip "&" markers before drawing
  int sel_start = -1;        // selected byte range of text, end exclusive
  int sel_end = -1;
  Srgb disabled_fg = tm_theme_colour(&TmTheme::muted, {140, 140, 140});
  Srgb selection_bg = tm_theme_colour(&TmTheme::surface, {160, 190, 230});

  // The lines to draw: the text stripped of mnemonics, wrapped when `wrap`.
  std::vector<std::string> wrap_lines(const SStyle& style) const;
  void draw();
};

// "&&" gives "&", a single "&" is dropped (also at the end).
std::string tm_strip_mnemonics(const std::string& text);

// A label covering (x, y) .. (x + width, y + height).
GtkLabel* make_label(const std::string& text, int x, int y, int width, int height);
