// gui_icon.cpp: the icon's shapes in the 48-unit square of mivane.svg, and
// their rendering by supersampling (each pixel the average of a grid of
// samples, so edges and corners are smooth at every size).
#include "gui_icon.h"

#include <algorithm>

namespace {

struct Shape {
  double x, y, w, h;  // in the 48-unit square
  uint32_t rgb;
};

constexpr double kUnits = 48;
constexpr Shape kCard = {2, 2, 44, 44, 0x22272e};
constexpr double kCardRadius = 7;
constexpr Shape kMarks[] = {
    {8, 26, 6, 14, 0x57ab5a}, {17, 14, 6, 26, 0x57ab5a}, {26, 20, 6, 20, 0x57ab5a},
    {35, 9, 6, 31, 0xc69026}, {7, 41, 35, 2, 0xadbac7},
};
constexpr int kSamples = 8;  // per pixel and direction

bool inside(const Shape& s, double x, double y) {
  return x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
}

bool inside_card(double x, double y) {
  if (!inside(kCard, x, y)) return false;
  const double cx = std::clamp(x, kCard.x + kCardRadius, kCard.x + kCard.w - kCardRadius);
  const double cy = std::clamp(y, kCard.y + kCardRadius, kCard.y + kCard.h - kCardRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCardRadius * kCardRadius;
}

// The colour at a point of the square, or false where the icon is transparent.
bool colour_at(double x, double y, uint32_t& rgb) {
  if (!inside_card(x, y)) return false;
  rgb = kCard.rgb;
  for (const Shape& mark : kMarks)
    if (inside(mark, x, y)) rgb = mark.rgb;
  return true;
}

// Whether a shape's edge runs through the open span (from, to) along x (or y).
bool edge_within(double from, double to, bool along_x) {
  auto within = [&](double e) { return from < e && e < to; };
  auto crosses = [&](const Shape& s) {
    return along_x ? within(s.x) || within(s.x + s.w) : within(s.y) || within(s.y + s.h);
  };
  if (crosses(kCard)) return true;
  for (const Shape& mark : kMarks)
    if (crosses(mark)) return true;
  return false;
}

// Whether the pixel lies in a band where the card's corners are rounded.
bool near_corner(double from, double to) {
  return from < kCard.x + kCardRadius || to > kCard.x + kCard.w - kCardRadius;
}

uint32_t pixel(int px, int py, double scale) {
  const double x0 = px * scale, x1 = (px + 1) * scale, y0 = py * scale, y1 = (py + 1) * scale;
  // No edge runs through the pixel: one colour covers all of it.
  if (!edge_within(x0, x1, true) && !edge_within(y0, y1, false) &&
      !(near_corner(x0, x1) && near_corner(y0, y1))) {
    uint32_t rgb = 0;
    return colour_at((x0 + x1) / 2, (y0 + y1) / 2, rgb) ? 0xff000000u | rgb : 0;
  }
  int covered = 0;
  uint32_t sum[3] = {0, 0, 0};
  for (int j = 0; j < kSamples; ++j)
    for (int i = 0; i < kSamples; ++i) {
      uint32_t rgb = 0;
      if (!colour_at((px + (i + 0.5) / kSamples) * scale, (py + (j + 0.5) / kSamples) * scale, rgb))
        continue;
      ++covered;
      sum[0] += rgb >> 16 & 255;
      sum[1] += rgb >> 8 & 255;
      sum[2] += rgb & 255;
    }
  if (covered == 0) return 0;
  auto average = [covered](uint32_t total) { return (total + covered / 2) / covered; };
  const uint32_t alpha = (255u * covered + kSamples * kSamples / 2) / (kSamples * kSamples);
  return alpha << 24 | average(sum[0]) << 16 | average(sum[1]) << 8 | average(sum[2]);
}

}  // namespace

std::vector<uint32_t> mivane_icon_argb(int size) {
  if (size <= 0) return {};
  std::vector<uint32_t> argb(static_cast<size_t>(size) * size);
  const double scale = kUnits / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) argb[static_cast<size_t>(y) * size + x] = pixel(x, y, scale);
  return argb;
}
