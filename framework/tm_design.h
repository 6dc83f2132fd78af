// Turning the chosen theme into the drawing kit's design parameters, and the
// colours of a text field that read in every theme.
#pragma once

#include "srgb.h"

struct TmTheme;

// Writes xf::design_ref() from `theme` and activates the polished look; a
// null theme, or TAMSEL_ROUNDED exactly "0" or "off", leaves it untouched.
void tm_apply_design(const TmTheme* theme);

// A text field's colours on its face (the theme's surface), derived from the
// theme's own where its table gives none that reads; every table colour that
// reads is kept.
struct TmFieldColours {
  Srgb text;            // fg, moved until it reads 4.5 : 1 on the face
  Srgb placeholder;     // muted, or moved: 3 : 1 on the face, visibly lighter than text
  Srgb selection;       // selection, or the accent moved: 3 : 1 on the face
  Srgb selection_text;  // text or bg, else text moved: 4.5 : 1 on the selection
};
// For `theme`; null gives the built-in look (white field, near-black text).
TmFieldColours tm_field_colours(const TmTheme* theme);
// For the active theme (g_theme, else tm_theme_active_ref()), or the built-in look.
TmFieldColours tm_field_colours();
