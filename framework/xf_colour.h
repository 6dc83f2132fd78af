// Colour maths of the drawing kit: mixing, contrast as WCAG 2 measures it,
// and the moves that make a colour read on a control's face.
#pragma once

#include "srgb.h"

namespace xf {

constexpr double kTextContrast = 4.5;   // body text on what it is drawn on
constexpr double kShapeContrast = 3.0;  // a shape (a selection) against its surround

// Relative luminance, 0 (black) .. 1 (white).
double relative_luminance(Srgb c);
// (lighter + 0.05) / (darker + 0.05): 1 .. 21.
double contrast_ratio(Srgb a, Srgb b);
// The lowest contrast of `c` on a control face filled with `face`: flat, or
// anywhere on its polished gradient.
double face_contrast(Srgb c, Srgb face);

// Each channel lround(a + (b - a) * t).
Srgb mix(Srgb a, Srgb b, double t);
// Black or white, whichever contrasts more with `c`.
Srgb pole_against(Srgb c);
// The first of the mixes from `from` towards `to`, in steps of 1 %, that
// `ok` accepts (`from` itself first); `to` when none is accepted.
template <class Ok>
Srgb first_mix(Srgb from, Srgb to, Ok ok) {
  for (int step = 0; step < 100; ++step) {
    const Srgb m = mix(from, to, step / 100.0);
    if (ok(m)) return m;
  }
  return to;
}

// `c` when it reads at `ratio` on every shade of the face `face`, else `c`
// moved towards black or white (whichever reads on the face) just far enough.
Srgb readable_on_face(Srgb c, Srgb face, double ratio);
// `c` when it reads at `ratio` on the flat colour `ground`, else moved as above.
Srgb readable_on(Srgb c, Srgb ground, double ratio);
// The text colour `text` as a control draws it on its face `face`.
inline Srgb readable_text(Srgb text, Srgb face) {
  return readable_on_face(text, face, kTextContrast);
}

}  // namespace xf
