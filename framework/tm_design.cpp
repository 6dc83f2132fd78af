// tm_apply_design: the chosen theme as the drawing kit's design parameters,
// the option parser's last step.
#include "tm_design.h"

#include <cstdlib>
#include <cstring>

#include "tm_themes.h"
#include "xf_design.h"

void tm_apply_design(const TmTheme* theme) {
  if (theme == nullptr) return;
  const char* rounded = std::getenv("TAMSEL_ROUNDED");
  if (rounded != nullptr && (std::strcmp(rounded, "0") == 0 || std::strcmp(rounded, "off") == 0))
    return;
  xf::Design& design = xf::design_ref();
  design.active = true;
  design.radius_scale_large = 1.1;
  design.radius_scale = 0.5;
  design.pad_scale = 0.9;
  design.radius_base = 16;
  design.card_border = 1;
  design.shadow_dy = 6;
  design.shadow_blur = 16;
  design.shadow_alpha = theme->dark ? 0.45 : 0.18;
  design.highlight_mix = 0.07;
  design.shade_mix = 0.05;
  design.backdrop = {theme->bg.r, theme->bg.g, theme->bg.b};
}
