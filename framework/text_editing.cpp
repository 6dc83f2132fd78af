// Shared editing helpers of the entry and the text view.
#include "text_editing.h"

#include <algorithm>
#include <climits>

#include "xf_caches.h"

int tm_prefix_width(XFontStruct* font, const char* bytes, std::size_t n) {
  if (n == 0) return 0;
  return xf::text_width_cached(font, std::string(bytes, n));
}

namespace {

bool all_ascii(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

// Smallest i in from .. n with width(i) > limit, or n + 1: probes from, +1, +2,
// +4, ... and halves the last gap. Exact when widths never shrink as the
// prefix grows, which holds for ASCII (kerning-free sums of advances).
std::size_t gallop_first_wider(XFontStruct* font, const char* bytes, std::size_t n,
                               std::size_t from, long long limit) {
  auto wider = [&](std::size_t i) { return tm_prefix_width(font, bytes, i) > limit; };
  if (wider(from)) return from;
  std::size_t fits = from, over = n + 1, step = 1;
  while (fits < n) {
    const std::size_t probe = n - fits > step ? fits + step : n;
    if (wider(probe)) {
      over = probe;
      break;
    }
    fits = probe;
    step *= 2;
  }
  if (over > n) return n + 1;
  while (over - fits > 1) {
    const std::size_t mid = fits + (over - fits) / 2;
    (wider(mid) ? over : fits) = mid;
  }
  return over;
}

}  // namespace

std::size_t tm_first_wider(XFontStruct* font, const char* bytes, std::size_t n, std::size_t from,
                           long long limit) {
  if (from > n) return n + 1;
  // Cut multi-byte characters can make a longer prefix narrower; there every
  // prefix is measured in turn, as far as kTmExactScanBytes reach.
  const std::size_t exact_end = n - from > kTmExactScanBytes ? from + kTmExactScanBytes : n;
  if (!all_ascii(bytes, exact_end)) {
    for (std::size_t i = from; i <= exact_end; ++i)
      if (tm_prefix_width(font, bytes, i) > limit) return i;
    if (exact_end == n) return n + 1;
    from = exact_end + 1;
  }
  return gallop_first_wider(font, bytes, n, from, limit);
}

std::size_t tm_char_floor(const char* bytes, std::size_t n, std::size_t pos) {
  pos = std::min(pos, n);
  while (!tm_is_char_start(bytes, n, pos)) --pos;
  return pos;
}

std::size_t tm_prev_char(const char* bytes, std::size_t n, std::size_t pos) {
  pos = std::min(pos, n);
  return pos == 0 ? 0 : tm_char_floor(bytes, n, pos - 1);
}

std::size_t tm_next_char(const char* bytes, std::size_t n, std::size_t pos) {
  if (pos >= n) return n;
  do ++pos;
  while (!tm_is_char_start(bytes, n, pos));
  return pos;
}

std::size_t tm_nearest_boundary(XFontStruct* font, const char* bytes, std::size_t n,
                                long long rel) {
  if (n <= kTmExactScanBytes) {
    std::size_t best = 0;
    long long best_distance = rel < 0 ? -rel : rel;
    for (std::size_t i = 1; i <= n; ++i) {
      if (!tm_is_char_start(bytes, n, i)) continue;
      const long long d = tm_prefix_width(font, bytes, i) - rel;
      if ((d < 0 ? -d : d) < best_distance) best = i, best_distance = d < 0 ? -d : d;
    }
    return best;
  }
  // Long texts: the boundaries on either side of rel, found by search.
  // Prefix 0 has width 0 and no prefix is narrower, so nothing beats 0 from the left.
  if (rel <= 0) return 0;
  rel = std::min<long long>(rel, INT_MAX);
  const std::size_t above = tm_first_wider(font, bytes, n, 0, rel - 1);  // first width >= rel
  const std::size_t last_below = above > n ? n : above - 1;
  const int below_width = tm_prefix_width(font, bytes, last_below);
  // Several boundaries can share a width (zero-width bytes): the lowest wins.
  const std::size_t below = tm_first_wider(font, bytes, n, 0, below_width - 1LL);
  if (above > n) return tm_char_floor(bytes, n, below);
  const long long above_width = tm_prefix_width(font, bytes, above);
  return tm_char_floor(bytes, n, rel - below_width <= above_width - rel ? below : above);
}

std::size_t tm_line_start(const std::string& text, std::size_t pos) {
  if (pos == 0 || text.empty()) return 0;
  const std::size_t newline = text.rfind('\n', std::min(pos, text.size()) - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

std::size_t tm_line_end(const std::string& text, std::size_t pos) {
  const std::size_t newline = text.find('\n', pos);
  return newline == std::string::npos ? text.size() : newline;
}

int tm_align_shift(int free, int align) {
  if (free <= 0) return 0;
  return align == 1 ? free >> 1 : free;
}

int tm_clamp_pos(long long pos, std::size_t size) {
  const long long top = static_cast<long long>(std::min<std::size_t>(size, INT_MAX));
  return static_cast<int>(std::clamp(pos, 0LL, top));
}

int tm_erase_between(std::string& text, int a, int b) {
  const int lo = tm_clamp_pos(std::min(a, b), text.size());
  const int hi = tm_clamp_pos(std::max(a, b), text.size());
  text.erase(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
  return lo;
}

void tm_insert_typed(std::string& text, int& cursor, const char* typed, int max_length,
                     int (*map)(unsigned char c, const void* context), const void* context) {
  if (typed == nullptr) return;
  cursor = tm_clamp_pos(cursor, text.size());
  std::string accepted;
  for (const char* p = typed; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!tm_is_printable(c)) continue;
    const int mapped = map ? map(c, context) : c;
    if (mapped < 0) continue;
    if (max_length > 0 && text.size() + accepted.size() >= static_cast<std::size_t>(max_length))
      break;
    accepted.push_back(static_cast<char>(mapped));
  }
  text.insert(static_cast<std::size_t>(cursor), accepted);
  cursor += static_cast<int>(accepted.size());
}
