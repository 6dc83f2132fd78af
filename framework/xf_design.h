// The global design parameters of the polished look (rounded, shaded cards)
// and the one test every user of that look goes through.
#pragma once

#include "srgb.h"
#include "x11_win32.h"

namespace xf {

struct Design {
  bool active = false;              // polished look applied (by tm_apply_design)
  double radius_scale_large = 1.1;  // rectangles with h >= 90 or w >= 300
  double radius_scale = 0.5;        // all other rectangles
  double pad_scale = 0.9;           // factor of the widgets' inner margin
  int radius_base = 16;             // base of radii and margins; never used above 40
  int card_border = 1;              // border band of a card, pixels
  int shadow_dy = 6;                // downward offset of a card's shadow
  int shadow_blur = 16;             // width of the shadow's soft edge
  double shadow_alpha = 0.45;       // times the strength a caller passes
  double highlight_mix = 0.07;      // top colour towards white
  double shade_mix = 0.05;          // bottom colour towards black
  Srgb backdrop{13, 17, 23};        // assumed behind a card when a flat one is needed
};

// The single record; only tm_apply_design writes it.
Design& design_ref();

// active, and TAMSEL_ROUNDED neither exactly "0" nor exactly "off" (read anew
// at every call).
bool rounded_on();

// ascent + descent, or 0 without a font.
int font_height(const XFontStruct* font);
// min(max(radius_base, font_height), 40); pass 0 where no font is involved.
int control_base(int font_height);

}  // namespace xf
