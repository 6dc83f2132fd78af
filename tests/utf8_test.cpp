// utf8_test.cpp: the layers' UTF-8 decoder, decoded and encoded back: valid
// text passes unchanged, each maximal ill-formed subsequence becomes one
// U+FFFD, and the text ends at its first NUL.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "native/utf8.h"

namespace {

// Runs text through decoder and encoder together, so a table row can compare plain bytes; empty
// input gives an empty string.
std::string reencoded(std::string_view text) {
  std::string out;
  uint32_t codepoint = 0;
  // The loop has no step of its own: the decoder must advance pos itself and return false at the
  // end or at a NUL.
  for (size_t pos = 0; native::next_codepoint(text, pos, codepoint);)
    native::append_utf8(out, codepoint);
  return out;
}

// A literal, not a constant, so that it joins its neighbours: R R is six bytes.
#define R "\xef\xbf\xbd"  // U+FFFD

// A truncated but valid prefix counts once, so f0 9f 98 gives one R; in e0 80 af, 80 cannot follow
// e0, so each byte gives its own.
TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    // Rows holding a NUL need the sv suffix, since a plain literal would be cut there before
    // reaching the decoder.
    std::string_view in;
    std::string out;
  } cases[] = {
      {"ASCII", "mivane", "mivane"},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"the extremes", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"stray continuation", "a\x80" "b", "a" R "b"},
      {"bytes that never lead", "\xc0\xc1\xf5\xff", R R R R},
      {"overlong two-byte slash", "\xc0\xaf", R R},
      {"overlong three bytes", "\xe0\x80\xaf", R R R},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", R R R R},
      {"surrogate", "\xed\xa0\x80", R R R},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R R R R},
      {"truncated at the end", "a\xe2\x82", "a" R},
      {"truncated before ASCII", "\xf0\x9f\x98" "a", R "a"},
      {"NUL ends the text", "a\0b"sv, "a"},
      {"NUL inside a sequence", "\xe2\0b"sv, R},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reencoded(c.in), c.out) << c.what;
}

#undef R

}  // namespace
