// Srgb: the drawing kit's colour, three int channels meant to lie in 0..255.
// Kept apart so the design record, styles and cards can share it.
#pragma once

struct Srgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

inline bool operator==(const Srgb& a, const Srgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline bool operator!=(const Srgb& a, const Srgb& b) { return !(a == b); }
