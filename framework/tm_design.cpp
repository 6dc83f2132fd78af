// tm_apply_design: the chosen theme as the drawing kit's design parameters,
// the option parser's last step; tm_field_colours: readable field colours.
#include "tm_design.h"

#include <cstdlib>
#include <cstring>

#include "tm_themes.h"
#include "xf_colour.h"
#include "xf_design.h"

namespace {

// A placeholder this far from its field's text is visibly lighter than it.
constexpr double kWeakerThanText = 1.4;

// The widgets' own colours without a theme.
constexpr TmTheme kBuiltInLook = {
    "", "", "", false,
    {255, 255, 255}, {20, 20, 20}, {255, 255, 255}, {60, 120, 200}, {180, 205, 245},
    {60, 60, 60}, {150, 150, 150}, {}, {}, {}, {}};

Srgb srgb(TmRgb c) { return {c.r, c.g, c.b}; }

Srgb derive_placeholder(Srgb muted, Srgb text, Srgb face) {
  const double text_contrast = xf::face_contrast(text, face);
  auto reads_weaker = [&](Srgb c) {
    const double contrast = xf::face_contrast(c, face);
    return contrast >= xf::kShapeContrast && contrast < text_contrast &&
           xf::contrast_ratio(c, text) >= kWeakerThanText;
  };
  // Too faint: towards the text; too strong: towards the face; else from the text.
  for (const auto& [from, to] : {std::pair{muted, text}, {muted, face}, {text, face}}) {
    const Srgb c = xf::first_mix(from, to, reads_weaker);
    if (reads_weaker(c)) return c;
  }
  return xf::mix(text, face, 0.5);
}

// The text, else the theme's background, when one reads on `selection`.
bool readable_text_on(Srgb selection, Srgb text, Srgb bg, Srgb& found) {
  for (const Srgb c : {text, bg})
    if (xf::contrast_ratio(c, selection) >= xf::kTextContrast) return found = c, true;
  return false;
}

void derive_selection(const TmTheme& theme, Srgb text, Srgb face, TmFieldColours& out) {
  const Srgb bg = srgb(theme.bg);
  Srgb selection = srgb(theme.selection);
  if (xf::face_contrast(selection, face) < xf::kShapeContrast) {
    Srgb unused;
    selection = xf::first_mix(srgb(theme.accent), xf::pole_against(face), [&](Srgb c) {
      return xf::face_contrast(c, face) >= xf::kShapeContrast &&
             readable_text_on(c, text, bg, unused);
    });
  }
  out.selection = selection;
  if (!readable_text_on(selection, text, bg, out.selection_text))
    out.selection_text = xf::readable_on(text, selection, xf::kTextContrast);
}

}  // namespace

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

TmFieldColours tm_field_colours(const TmTheme* theme) {
  const TmTheme& look = theme ? *theme : kBuiltInLook;
  const Srgb face = srgb(look.surface);
  TmFieldColours out;
  out.text = xf::readable_on_face(srgb(look.fg), face, xf::kTextContrast);
  out.placeholder = derive_placeholder(srgb(look.muted), out.text, face);
  derive_selection(look, out.text, face, out);
  return out;
}

TmFieldColours tm_field_colours() {
  return tm_field_colours(g_theme ? g_theme : tm_theme_active_ref());
}
