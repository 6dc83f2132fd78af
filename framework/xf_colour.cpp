// Mixing, WCAG relative luminance and contrast, and readable colours.
#include "xf_colour.h"

#include <algorithm>
#include <cmath>

#include "styles.h"
#include "xf_rounded.h"

namespace xf {
namespace {

// Turns sRGB channels into luminance, luminance into contrast ratios, and searches for a colour
// that reaches a wanted ratio. Both public readable functions pick black or white as the pole,
// then step towards it through first_mix until their own contrast test passes. No state is kept
// between calls.
double linear(int channel) {
  const double v = std::clamp(channel, 0, 255) / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

template <class Contrast>
Srgb readable(Srgb c, double ratio, Srgb pole, Contrast contrast) {
  // When no step passes, the pole comes back untested, so an unreachable ratio still ends in black
  // or white.
  return first_mix(c, pole, [&](Srgb m) { return contrast(m) >= ratio; });
}

}  // namespace

double relative_luminance(Srgb c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast_ratio(Srgb a, Srgb b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double face_contrast(Srgb c, Srgb face) {
  // A gradient's rows lie between its first and last, channel by channel.
  SStyle style;
  style.bg = face;
  const CardColors card = card_colors(style);
  return std::min({contrast_ratio(c, face), contrast_ratio(c, card.top),
                   contrast_ratio(c, card.bottom)});
}

// Halves round away from zero: 10 to 20 at t = 0.25 gives 12.5, stored as 13. t is not clamped
// here.
Srgb mix(Srgb a, Srgb b, double t) {
  return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)),
          static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
          static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}

Srgb pole_against(Srgb c) {
  const Srgb black{0, 0, 0}, white{255, 255, 255};
  return contrast_ratio(black, c) >= contrast_ratio(white, c) ? black : white;
}

// The pole is chosen against the flat face alone, while candidates are also tested on both
// gradient ends.
Srgb readable_on_face(Srgb c, Srgb face, double ratio) {
  return readable(c, ratio, pole_against(face), [&](Srgb m) { return face_contrast(m, face); });
}

Srgb readable_on(Srgb c, Srgb ground, double ratio) {
  return readable(c, ratio, pole_against(ground),
                  [&](Srgb m) { return contrast_ratio(m, ground); });
}

}  // namespace xf
