// Turning the chosen theme into the drawing kit's design parameters.
#pragma once

struct TmTheme;

// Activates the rounded design for `theme` (null: leaves it untouched).
void tm_apply_design(const TmTheme* theme);
