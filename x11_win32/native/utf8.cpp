// utf8.cpp: decoding UTF-8 the way the layer's text calls and window titles
// need it (see utf8.h), and encoding a codepoint back.
#include "utf8.h"

namespace native {

bool next_codepoint(std::string_view text, std::size_t& pos, uint32_t& codepoint) {
  if (pos >= text.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead == 0) return false;
  if (lead < 0x80) {
    codepoint = lead;
    ++pos;
    return true;
  }
  int continuation = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    codepoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    codepoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    codepoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    codepoint = 0xFFFD;
    ++pos;
    return true;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < continuation; ++k, ++i) {
    if (i >= text.size() || byte(i) < low || byte(i) > high) {
      codepoint = 0xFFFD;
      pos = i;  // a NUL here ends the text at the next call
      return true;
    }
    codepoint = (codepoint << 6) | (byte(i) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  pos = i;
  return true;
}

void append_utf8(std::string& out, uint32_t codepoint) {
  if (codepoint < 0x80) {
    out += static_cast<char>(codepoint);
  } else if (codepoint < 0x800) {
    out += static_cast<char>(0xC0 | (codepoint >> 6));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  } else if (codepoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codepoint >> 12));
    out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codepoint >> 18));
    out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  }
}

}  // namespace native
