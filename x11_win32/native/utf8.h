// utf8.h: the one UTF-8 decoder of the display and platform layers, with the
// rules of the Windows converter the layer was designed around: text ends at
// its first NUL, and each maximal ill-formed subsequence becomes one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace native {

// The next codepoint of the text at pos, advancing pos; false at the end of
// the text or at a NUL byte. A stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF or a truncated sequence decodes as
// U+FFFD, consuming only the bytes up to where it went wrong.
bool next_codepoint(std::string_view text, std::size_t& pos, uint32_t& codepoint);

// Appends the UTF-8 form of a codepoint (a scalar value up to U+10FFFF).
void append_utf8(std::string& out, uint32_t codepoint);

}  // namespace native
