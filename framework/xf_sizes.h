// Sizes handed to the display layer: Xlib takes rectangle sides as unsigned
// and byte counts as int, so the shapes and widgets convert through these two.
#pragma once

#include <climits>
#include <cstddef>

namespace xf {

// A rectangle side: 0 for an empty or inverted rectangle (which then draws
// nothing rather than wrapping to a huge size), at most INT_MAX.
inline unsigned side(long long length) {
  return length > 0 ? static_cast<unsigned>(length < INT_MAX ? length : INT_MAX) : 0u;
}

// A byte count as the int the text calls take, capped at INT_MAX.
inline int length_as_int(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace xf
