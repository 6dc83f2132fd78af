// Turning the chosen theme into the drawing kit's design parameters.
#pragma once

struct TmTheme;

// Writes xf::design_ref() from `theme` and activates the polished look; a
// null theme, or TAMSEL_ROUNDED exactly "0" or "off", leaves it untouched.
void tm_apply_design(const TmTheme* theme);
