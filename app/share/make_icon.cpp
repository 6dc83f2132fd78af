// make_icon.cpp: draws mivane's 48 x 48 icon (the same picture as mivane.svg)
// and writes it with the program's own PNG writer. Run at build time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tm_png.h"

namespace {

constexpr int kSize = 48;

struct Rgb {
  uint8_t r, g, b;
};

struct Rect {
  int x, y, w, h;
  Rgb colour;
};

constexpr Rgb kPage = {255, 255, 255};
constexpr Rgb kCard = {0x22, 0x27, 0x2e};
constexpr Rgb kBar = {0x57, 0xab, 0x5a};
constexpr Rgb kHot = {0xc6, 0x90, 0x26};
constexpr Rgb kAxis = {0xad, 0xba, 0xc7};

const Rect kBars[] = {
    {8, 26, 6, 14, kBar}, {17, 14, 6, 26, kBar}, {26, 20, 6, 20, kBar},
    {35, 9, 6, 31, kHot}, {7, 41, 35, 2, kAxis},
};

// Inside the card: a 44 x 44 square at (2, 2) with corners of radius 7.
bool in_card(int x, int y) {
  const int left = 2, top = 2, right = 45, bottom = 45, r = 7;
  if (x < left || x > right || y < top || y > bottom) return false;
  int cx = x < left + r ? left + r : (x > right - r ? right - r : x);
  int cy = y < top + r ? top + r : (y > bottom - r ? bottom - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
    return 2;
  }
  std::vector<uint8_t> rgb(kSize * kSize * 3);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Rgb c = in_card(x, y) ? kCard : kPage;
      for (const Rect& bar : kBars)
        if (x >= bar.x && x < bar.x + bar.w && y >= bar.y && y < bar.y + bar.h) c = bar.colour;
      uint8_t* p = &rgb[(y * kSize + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  std::string error;
  if (!tm_write_png_rgb(argv[1], kSize, kSize, rgb, error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
