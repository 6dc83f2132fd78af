// The design record and the rounded test.
#include "xf_design.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xf {

// Holds the one design record, built with its defaults on first use, and derives from it whether
// the polished look applies and the base size for controls.
Design& design_ref() {
  static Design design;
  return design;
}

bool rounded_on() {
  if (!design_ref().active) return false;
  const char* value = std::getenv("TAMSEL_ROUNDED");
  if (value == nullptr) return true;
  return std::strcmp(value, "0") != 0 && std::strcmp(value, "off") != 0;
}

int font_height(const XFontStruct* font) { return font ? font->ascent + font->descent : 0; }

int control_base(int font_height) {
  // With radius_base 16, a font height of 20 gives 20 and one of 60 gives 40.
  return std::min(std::max(design_ref().radius_base, font_height), 40);
}

}  // namespace xf
