// color.cpp: colour conversion without a colormap. Every pixel is 0x00RRGGBB,
// so allocation only computes, and the named colours are a fixed table.
#include <cstdint>
#include <map>
#include <string>

#include "display_internal.h"

namespace {

// Built on first use (thread-safe static), never changed afterwards.
const std::map<std::string, uint32_t>& named_colours() {
  static const std::map<std::string, uint32_t> named = {
      {"black", 0x000000}, {"white", 0xffffff},   {"red", 0xff0000},     {"green", 0x00ff00},
      {"blue", 0x0000ff},  {"yellow", 0xffff00},  {"cyan", 0x00ffff},    {"magenta", 0xff00ff},
      {"gray", 0x808080},  {"grey", 0x808080},    {"orange", 0xffa500},  {"purple", 0x800080},
  };
  return named;
}

// A channel byte repeated in both bytes of the 16-bit value.
void set_channels(XColor& colour, uint32_t pixel) {
  colour.red = static_cast<unsigned short>(((pixel >> 16) & 0xff) * 257);
  colour.green = static_cast<unsigned short>(((pixel >> 8) & 0xff) * 257);
  colour.blue = static_cast<unsigned short>((pixel & 0xff) * 257);
}

}  // namespace

extern "C" {

Status XAllocColor(Display*, Colormap, XColor* screen_in_out) {
  if (!screen_in_out) return 0;
  screen_in_out->pixel = (uint32_t{screen_in_out->red} >> 8) << 16 |
                         (uint32_t{screen_in_out->green} >> 8) << 8 |
                         uint32_t{screen_in_out->blue} >> 8;
  return 1;
}

int XQueryColor(Display*, Colormap, XColor* def_in_out) {
  if (!def_in_out) return 0;
  set_channels(*def_in_out, def_in_out->pixel);
  return 1;
}

Status XAllocNamedColor(Display*, Colormap, const char* color_name, XColor* screen_def_return,
                        XColor* exact_def_return) {
  const auto& named = named_colours();
  const auto found = named.find(color_name ? color_name : "");
  const bool known = found != named.end();
  for (XColor* out : {screen_def_return, exact_def_return}) {
    if (!out) continue;
    out->pixel = known ? found->second : 0;
    set_channels(*out, out->pixel);
  }
  return known ? 1 : 0;
}

}  // extern "C"
