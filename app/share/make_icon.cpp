// make_icon.cpp: writes mivane's icon at one size as an RGBA PNG, with the
// program's own icon drawing (gui_icon.h) and PNG writer. Run at build time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_icon.h"
#include "tm_png.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size <= 0) {
    std::fprintf(stderr, "usage: make_icon SIZE OUTPUT.png\n");
    return 2;
  }
  std::vector<uint8_t> rgba;
  for (uint32_t p : mivane_icon_argb(size))
    rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
  std::string error;
  if (!tm_write_png_rgba(argv[2], size, size, rgba, error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
