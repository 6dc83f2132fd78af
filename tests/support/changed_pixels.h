// changed_pixels.h: where two pictures of one size differ, for tests that
// check that a drawing step touched exactly the pixels it should.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PixelAt {
  int x, y;
};

// The positions, row by row, whose pixels differ in two pictures `width` wide.
inline std::vector<PixelAt> changed_pixels(const std::vector<uint32_t>& before,
                                           const std::vector<uint32_t>& after, int width) {
  std::vector<PixelAt> changed;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i])
      changed.push_back({static_cast<int>(i % width), static_cast<int>(i / width)});
  return changed;
}
