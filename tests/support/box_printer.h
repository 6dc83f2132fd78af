// box_printer.h: how GoogleTest prints a native::Box in a failed expectation,
// so that EXPECT_EQ on boxes says which corners differ.
#pragma once

#include <ostream>

#include "native/raster.h"

namespace native {

inline void PrintTo(const Box& box, std::ostream* os) {
  *os << "{" << box.x0 << ", " << box.y0 << ", " << box.x1 << ", " << box.y1 << "}";
}

}  // namespace native
