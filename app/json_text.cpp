// JSON strings and fixed-point numbers.
#include "json_text.h"

#include <cmath>

#include "result.h"

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `p` (of
// `left` bytes), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  struct Lead {
    unsigned char first_min, first_max, second_min, second_max;
    std::size_t length;
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Lead& lead : kLeads) {
    if (p[0] < lead.first_min || p[0] > lead.first_max) continue;
    if (left < lead.length || p[1] < lead.second_min || p[1] > lead.second_max) return 0;
    for (std::size_t i = 2; i < lead.length; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    return lead.length;
  }
  return 0;
}

void append_escaped_byte(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt("\\u%04x", c);
  }
}

}  // namespace

void json_append_string(std::string& out, const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out += '"';
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t length = utf8_length(p + i, size - i);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\\ufffd";
        ++i;
      }
      continue;
    }
    // DEL is legal in JSON, but escaped it cannot upset a terminal either.
    if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F)
      append_escaped_byte(out, c);
    else
      out += static_cast<char>(c);
    ++i;
  }
  out += '"';
}

void json_append_key(std::string& out, const std::string& key) {
  json_append_string(out, key);
  out += ':';
}

void json_append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::string number = fmt("%.*f", decimals, value);
  // A negative value that rounds to zero is zero.
  if (number[0] == '-' && number.find_first_not_of("0.", 1) == std::string::npos) number.erase(0, 1);
  out += number;
}
