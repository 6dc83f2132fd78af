// JSON strings and fixed-point numbers.
#include "json_text.h"

#include <algorithm>
#include <charconv>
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

// Printable ASCII but the quote and the backslash. DEL is legal in JSON, but
// escaped it cannot upset a terminal either.
bool stands_as_is(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void append_escaped_byte(std::string& out, unsigned char c) {
  struct ShortEscape {
    unsigned char byte;
    const char* text;
  };
  static constexpr ShortEscape kShortEscapes[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"},
                                                  {'\f', "\\f"}, {'\n', "\\n"},  {'\r', "\\r"},
                                                  {'\t', "\\t"}};
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.byte != c) continue;
    out += escape.text;
    return;
  }
  out += fmt("\\u%04x", c);
}

// The usual numbers (percentages, seconds) through integer digits, several
// times faster than the exact conversion: when the scaled value is below 2^40
// its product carries an error under 2^-13, so unless the fraction is that
// close to a half, rounding it gives what the exact value gives. False (and
// nothing written) for every other case.
bool append_fixed_by_integers(std::string& out, double value, int decimals) {
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (decimals < 0 || decimals > 6 || !std::isfinite(value)) return false;
  const double scaled = std::fabs(value) * kPowers[decimals];
  if (!(scaled < 0x1p40)) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-3) return false;
  const auto units = static_cast<unsigned long long>(whole) + (fraction > 0.5 ? 1 : 0);
  // Zeros in front up to one digit before the point: 5 hundredths are "0.05".
  char digits[40];
  char* start = digits + decimals + 1;
  char* const end = std::to_chars(start, digits + sizeof digits, units).ptr;
  while (end - start < decimals + 1) *--start = '0';
  if (value < 0 && units > 0) out += '-';
  out.append(start, end - decimals);
  if (decimals > 0) {
    out += '.';
    out.append(end - decimals, end);
  }
  return true;
}

}  // namespace

void json_append_string(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out += '"';
  for (std::size_t i = 0; i < size;) {
    // A run of bytes that stand as they are goes in at once.
    const std::size_t run_start = i;
    while (i < size && stands_as_is(p[i])) ++i;
    out.append(text, run_start, i - run_start);
    if (i == size) break;
    const std::size_t length = p[i] >= 0x80 ? utf8_length(p + i, size - i) : 0;
    if (length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    if (p[i] >= 0x80)
      out += "\\ufffd";
    else
      append_escaped_byte(out, p[i]);
    ++i;
  }
  out += '"';
}

void json_append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void json_append_fixed(std::string& out, double value, int decimals) {
  if (append_fixed_by_integers(out, value, decimals)) return;
  char number[512];
  const std::to_chars_result written =
      std::isfinite(value)
          ? std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, decimals)
          : std::to_chars_result{number, std::errc::invalid_argument};
  if (written.ec != std::errc()) {
    out += "null";
    return;
  }
  // A negative value that rounds to zero is zero.
  const bool negative_zero = number[0] == '-' && std::all_of(number + 1, written.ptr, [](char c) {
                               return c == '0' || c == '.';
                             });
  out.append(negative_zero ? number + 1 : number, written.ptr);
}

void json_append_hundredths(std::string& out, long long hundredths) {
  const unsigned long long units =
      hundredths < 0 ? 0ULL - static_cast<unsigned long long>(hundredths) : hundredths;
  if (hundredths < 0) out += '-';
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, units / 100).ptr);
  out += '.';
  out += static_cast<char>('0' + units % 100 / 10);
  out += static_cast<char>('0' + units % 10);
}
