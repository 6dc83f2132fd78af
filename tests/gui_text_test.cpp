// The window's text cleaning: trim, sanitize_display and the summary line.
#include <gtest/gtest.h>

#include "gui_text.h"

namespace {

TEST(GuiText, Trim) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"", ""}, Case{" \t\r\n", ""}, Case{"  0.5 ", "0.5"},
                        Case{"\t3x\n", "3x"}, Case{"a b", "a b"}, Case{"\v1\v", "\v1\v"}})
    EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(GuiText, SanitizeDisplay) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\x1b[H\x1b[2Jframe\n", "frame\n"},    // the console's screen clear
      {"a\x1b[1;31mred\x1b[0m", "ared"},      // parameters up to the letter
      {"a\x1b[12;", "a"},                     // no letter: the rest goes
      {"a\x1bXb", "a?Xb"},                    // a lone ESC
      {"\x1b", "?"},
      {"tab\there\n", "tab\there\n"},
      {"cr\r\n", "cr?\n"},
      {std::string("\0\x7f\x80\xff", 4), "????"},
      {"caf\xc3\xa9", "caf??"},               // each byte of a multi-byte character
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_display(c.in), c.out) << c.in;
}

TEST(GuiText, SummaryIsTheLastLineWithContent) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"\n\n\n", ""},
      {"one\ntwo\n\n", "two"},
      {"one\n   \n", "   "},  // spaces count as content
      {"only", "only"},
      {"x\n\x1b[2Jlast\x07", "last?"},
      {std::string(150, 'a') + "\n", std::string(110, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_of(c.in), c.out) << c.in;
}

}  // namespace
