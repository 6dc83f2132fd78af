// gui_text.cpp: trimming, control-sequence cleaning, the summary line and
// the last screen's start.
#include "gui_text.h"

#include <algorithm>

namespace {

// The summary and the last screen's start are both worked out on sanitize_display's output, so
// their positions and this cap count cleaned bytes.
constexpr size_t kSummaryMax = 110;

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  // A non-blank byte exists by now, so the backward search cannot fail.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string sanitize_display(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 27 && i + 1 < s.size() && s[i + 1] == '[') {
      // In "ESC[1;31mOK", j passes "1;31" and stops at "m", and the loop's ++i goes on to "O";
      // without a closing letter the rest of the text is dropped.
      size_t j = i + 2;
      while (j < s.size() && !is_letter(static_cast<unsigned char>(s[j]))) ++j;
      i = j;  // the letter (or the end) closes the sequence
    } else if (c == '\t' || c == '\n' || (c >= 32 && c <= 126)) {
      out += char(c);
    } else {
      // One "?" per byte, so a two-byte UTF-8 character shows as two.
      out += '?';
    }
  }
  return out;
}

std::string summary_of(const std::string& s) {
  std::string t = sanitize_display(s);
  size_t last = t.find_last_not_of('\n');
  if (last == std::string::npos) return "";
  // For "a\nb\n\n", last is 2 and newline 1, which gives "b".
  size_t newline = t.rfind('\n', last);
  size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return t.substr(begin, std::min(last - begin + 1, kSummaryMax));
}

std::size_t last_screen_start(const std::string& s) {
  const std::string clear = "\x1b[2J";
  const std::size_t at = s.rfind(clear);
  // "ab", the clear, then "cd" gives 2.
  return at == std::string::npos ? 0 : sanitize_display(s.substr(0, at + clear.size())).size();
}
