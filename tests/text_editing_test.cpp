// The shared editing helpers: the galloping prefix searches give what a plain
// scan over every prefix gives (checked against such a scan on random texts
// with the real font), and the line, clamp and erase helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtk_text_view.h"
#include "text_editing.h"
#include "widget_test_util.h"

namespace {

using widget_test::WidgetWindow;

// Where a UTF-8 character starts (or the text ends).
bool char_start(const std::string& s, std::size_t i) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so any byte outside that form counts as a
  // start. In "\xc3\xa9", index 1 is inside the character and index 2, the end, is a boundary.
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

// The plain scans the searches stand for; carets stand between characters.
std::size_t scan_nearest(XFontStruct* font, const std::string& s, long long rel) {
  std::size_t best = 0;
  // Caret 0 has width 0, so its distance to rel is simply |rel|; a rel left of the text keeps this
  // candidate.
  long long best_distance = std::llabs(rel);
  for (std::size_t i = 1; i <= s.size(); ++i) {
    if (!char_start(s, i)) continue;
    const long long d = std::llabs(tm_prefix_width(font, s.data(), i) - rel);
    // The strict comparison leaves a tie with the earlier caret. At 8 pixels per byte, rel 4 is as
    // far from caret 0 as from caret 1 and gives 0, while rel 5 gives 1.
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

std::size_t scan_first_wider(XFontStruct* font, const std::string& s, long long limit) {
  // Every byte count is tried here, even one that ends inside a character; unlike the nearest
  // caret, the result need not be a boundary.
  for (std::size_t i = 1; i <= s.size(); ++i)
    if (tm_prefix_width(font, s.data(), i) > limit) return i;
  // One past the size means that no prefix is wider, which differs from size(), where the whole
  // text is the first one too wide.
  return s.size() + 1;
}

// build_lines spelled out: measure the whole segment, then scan its prefixes;
// a cut falls between characters, and takes at least one.
std::vector<GtkTextView::Line> scan_lines(XFontStruct* font, const std::string& text, int avail) {
  std::vector<GtkTextView::Line> lines;
  auto width = [&](std::size_t from, std::size_t n) { return tm_prefix_width(font, text.data() + from, n); };
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    while (true) {
      // With avail at 10 or less nothing is wrapped. An empty segment also ends here, so empty
      // text gives the line (0, 0) and "ab\n" gives (0, 2) and (3, 0).
      if (avail <= 10 || width(start, end - start) <= avail) {
        lines.emplace_back(static_cast<int>(start), static_cast<int>(end - start));
        break;
      }
      std::size_t fit = end - start, space = 0;
      for (std::size_t i = 1; i <= end - start; ++i) {
        if (width(start, i) > avail) {
          // The first prefix that is too wide ends the search. The cut backs up to a character
          // boundary; if that leaves nothing, one whole character is taken although it is too
          // wide, so that start still advances.
          fit = i - 1;
          while (fit > 0 && !char_start(text, start + fit)) --fit;
          if (fit == 0)
            for (fit = 1; start + fit < end && !char_start(text, start + fit);) ++fit;
          break;
        }
        // The count includes the space, which therefore stays at the end of its line, and 0 can
        // mean that none was seen. A space that itself overflows is not reached: at 8 pixels per
        // byte and avail 20, "ab cd" becomes "ab", " " and "cd".
        if (text[start + i - 1] == ' ') space = i;
      }
      const std::size_t cut = space ? space : fit;
      lines.emplace_back(static_cast<int>(start), static_cast<int>(cut));
      start += cut;
      // True when the last piece was a single character wider than avail; another turn would add
      // an empty line after it.
      if (start >= end) break;
    }
    if (newline == std::string::npos) break;
    start = newline + 1;
  }
  return lines;
}

class TextEditingTest : public WidgetWindow {
 protected:
  // Picks bytes, not characters, so multi-byte sequences may come out torn. The length may be 0,
  // and the alphabet must not be empty because size() - 1 would wrap around.
  std::string random_text(std::mt19937& rng, std::size_t max, const std::string& alphabet) {
    std::uniform_int_distribution<std::size_t> length(0, max);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(length(rng), ' ');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
  }
};

TEST_F(TextEditingTest, SearchesAgreeWithPlainScansOnRandomTexts) {
  std::mt19937 rng(1234);
  const std::string ascii = "aiMW .,:;|#%0123456789 \t";
  const std::string utf8[] = {"a", "M", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  std::string any_byte;
  for (int c = 1; c < 256; ++c) any_byte.push_back(static_cast<char>(c));
  // The proportional face: a cut multi-byte character there can be wider
  // than the whole one, so prefix widths do not always grow.
  XFontStruct* proportional = xf::load_font_cached(display_, "helvetica");
  // A null font is a case of its own below, so a failed load would go unnoticed and merely test
  // the fallback widths twice.
  ASSERT_NE(proportional, nullptr);
  XFontStruct* fonts[] = {font(), proportional, nullptr};
  for (XFontStruct* f : fonts) {
    for (int round = 0; round < 300; ++round) {
      std::string s = random_text(rng, 80, round % 3 == 1 ? any_byte : ascii);
      // Rounds divisible by 3 replace the random bytes with 0 to 39 whole characters of one to
      // four bytes each; round 0 tries the empty text.
      if (round % 3 == 0) {  // whole UTF-8 characters
        s.clear();
        for (int i = 0; i < round % 40; ++i) s += utf8[rng() % 6];
      }
      const long long total = tm_prefix_width(f, s.data(), s.size());
      for (long long rel : {-5LL, 0LL, 1LL, 3LL, 4LL, 5LL, total / 3, total / 2, total - 1, total,
                            total + 9, static_cast<long long>(rng() % 700)}) {
        ASSERT_EQ(tm_nearest_boundary(f, s.data(), s.size(), rel), scan_nearest(f, s, rel))
            << '"' << s << "\" rel " << rel;
        ASSERT_EQ(tm_first_wider(f, s.data(), s.size(), 1, rel), scan_first_wider(f, s, rel))
            << '"' << s << "\" limit " << rel;
      }
    }
  }
}

TEST_F(TextEditingTest, BuildLinesAgreesWithThePlainScanOnRandomTexts) {
  std::mt19937 rng(99);
  const std::string alphabet = "aaaiiMMW   ..\n\t#\xc3\xa9\xe2\x82";
  GtkTextView view;
  view.bind_gui_globals();
  for (int round = 0; round < 400; ++round) {
    const int avail = static_cast<int>(rng() % 200);
    view.x1 = 20;
    // The view is avail + 16 wide, and build_lines must come back to avail for the two to agree:
    // avail 100 gives x2 = 136.
    view.x2 = 20 + avail + 2 * 6 + 4;
    view.styles = round % 2 ? nullptr : g_styles;  // the real font, or 8 pixels per byte
    view.text = random_text(rng, 300, alphabet);
    std::vector<GtkTextView::Line> lines;
    view.build_lines(lines);
    ASSERT_EQ(lines, scan_lines(round % 2 ? nullptr : font(), view.text, avail))
        << '"' << view.text << "\" avail " << avail;
  }
}

TEST(TextEditingHelpers, LinesClampAndErase) {
  const std::string text = "ab\ncd\n";
  EXPECT_EQ(tm_line_start(text, 0), 0u);
  EXPECT_EQ(tm_line_start(text, 2), 0u);
  // Offset 2 is the newline and still belongs to the line it ends; offset 3 opens the next. Offset
  // 6, behind the last newline, is an empty line of its own, and 99 is treated as 6.
  EXPECT_EQ(tm_line_start(text, 3), 3u);
  EXPECT_EQ(tm_line_start(text, 6), 6u);
  EXPECT_EQ(tm_line_start(text, 99), 6u);
  EXPECT_EQ(tm_line_end(text, 0), 2u);
  EXPECT_EQ(tm_line_end(text, 2), 2u);
  EXPECT_EQ(tm_line_end(text, 6), 6u);
  EXPECT_EQ(tm_line_end(text, 99), 6u);

  // Mode 1 takes half the spare room rounded down, 9 / 2 = 4, and a negative room shifts nothing.
  EXPECT_EQ(tm_align_shift(9, 1), 4);
  EXPECT_EQ(tm_align_shift(9, 2), 9);
  EXPECT_EQ(tm_align_shift(9, -1), 9);
  EXPECT_EQ(tm_align_shift(-3, 1), 0);

  EXPECT_EQ(tm_clamp_pos(-1, 5), 0);
  EXPECT_EQ(tm_clamp_pos(7, 5), 5);
  EXPECT_EQ(tm_clamp_pos(3, 5), 3);

  std::string s = "abcdef";
  // The ends may come in either order: bytes 1 to 3 go and the lower end is returned as the new
  // caret. Below, -3 and 99 are clamped to 0 and 3.
  EXPECT_EQ(tm_erase_between(s, 4, 1), 1);
  EXPECT_EQ(s, "aef");
  EXPECT_EQ(tm_erase_between(s, -3, 99), 0);
  EXPECT_EQ(s, "");
}

}  // namespace
