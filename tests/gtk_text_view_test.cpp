// The text view: visual lines, rows and scrolling, the key table with logical
// Up/Down and Page Up/Down, the wheel, press placement, showing a position
// at the top, drawing, and very large texts.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "changed_pixels.h"
#include "gtk_text_view.h"
#include "widget_test_util.h"

namespace {

using namespace widget_test;
using Lines = std::vector<GtkTextView::Line>;

// Without a style manager the view has no font: 8 pixels per byte, 16-pixel
// rows. 100 pixels wide with the 6-pixel margin leaves 84 pixels (10 bytes)
// per line; 60 pixels high gives 3 rows.
class TextViewTest : public WidgetWindow {
 protected:
  void SetUp() override {
    WidgetWindow::SetUp();
    view_.bind_gui_globals();
    view_.styles = nullptr;
    view_.x1 = 0, view_.y1 = 0, view_.x2 = 100, view_.y2 = 60;
    view_.on_change = [this] { ++changes_; };
  }
  Lines lines_of(const std::string& text) {
    view_.text = text;
    Lines lines{{7, 7}};  // build_lines clears what was there
    view_.build_lines(lines);
    return lines;
  }
  // The application's view: 720 x 348 at (20, 164), with the "default" style.
  void use_application_view() {
    view_ = GtkTextView();
    view_.bind_gui_globals();
    view_.x1 = 20, view_.y1 = 164, view_.x2 = 740, view_.y2 = 512;
    view_.editable = false;
  }

  GtkTextView view_;
  int changes_ = 0;
};

TEST_F(TextViewTest, ClassDefaults) {
  GtkTextView v;
  EXPECT_EQ(v.name, "GtkTextView");
  EXPECT_EQ(v.cursor, 0);
  EXPECT_TRUE(v.cursor_visible);
  EXPECT_EQ(v.scroll_row, 0);
  EXPECT_TRUE(v.editable);
  EXPECT_TRUE(v.wrap);
  EXPECT_EQ(v.pad, 6);
  EXPECT_EQ(v.base_bg, (Srgb{255, 255, 255}));
  EXPECT_EQ(v.insensitive_bg, (Srgb{235, 235, 235}));
  EXPECT_EQ(v.text_fg, (Srgb{20, 20, 20}));
  EXPECT_EQ(v.pad_px(), 6);
  use_theme(theme_named("nord"));
  EXPECT_EQ(v.pad_px(), 14);  // max(6, lround(16 * 0.9))
  v.pad = 20;
  EXPECT_EQ(v.pad_px(), 20);
  setenv("TAMSEL_ROUNDED", "0", 1);
  EXPECT_EQ(v.pad_px(), 20);
  v.pad = 6;
  EXPECT_EQ(v.pad_px(), 6);
}

TEST_F(TextViewTest, BuildLinesTable) {
  struct Case {
    const char* text;
    Lines lines;
  } cases[] = {
      {"", {{0, 0}}},
      {"abc", {{0, 3}}},
      {"abc\n", {{0, 3}, {4, 0}}},  // a final newline gives an empty last line
      {"\n", {{0, 0}, {1, 0}}},
      {"a\n\nb", {{0, 1}, {2, 0}, {3, 1}}},
      {"abcdefghij", {{0, 10}}},            // exactly 80 of 84 pixels
      {"abcdefghijk", {{0, 10}, {10, 1}}},  // one byte over: cut at the last that fits
      {"abcdefghijklmnopqrstuvwxy", {{0, 10}, {10, 10}, {20, 5}}},
      {"aaaa bbbb cccc", {{0, 10}, {10, 4}}},  // the space stays on the upper line
      {"aa bb cc dd ee", {{0, 9}, {9, 5}}},
      {"abcdefghij k", {{0, 10}, {10, 2}}},  // a space just past the edge is no break
      {"ab\ncdefghijklmn", {{0, 2}, {3, 10}, {13, 2}}},
      {"a          b", {{0, 10}, {10, 2}}},  // spaces count like any byte
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << '"' << c.text << '"';
}

TEST_F(TextViewTest, NoWrapAndNarrowViewsKeepLogicalLines) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz\nshort";
  const Lines logical = {{0, 26}, {27, 5}};
  view_.wrap = false;
  EXPECT_EQ(lines_of(text), logical);
  view_.wrap = true;
  view_.x2 = 26;  // avail = 26 - 12 - 4 = 10: too narrow to wrap
  EXPECT_EQ(lines_of(text), logical);
  view_.x2 = 27;  // 11 pixels: wraps one byte per line
  EXPECT_EQ(lines_of("abc"), (Lines{{0, 1}, {1, 1}, {2, 1}}));
}

TEST_F(TextViewTest, BuildLinesMeasuresWithTheStyleFont) {
  use_application_view();
  const int avail = 720 - 12 - 4;
  std::string text;
  while (width_of(text + "word ") <= avail) text += "word ";
  const std::string first = text;
  text += "tails";  // as wide as the "word " that no longer fitted
  view_.text = text;
  Lines lines;
  view_.build_lines(lines);
  EXPECT_EQ(lines, (Lines{{0, static_cast<int>(first.size())},
                          {static_cast<int>(first.size()), 5}}));
}

TEST_F(TextViewTest, VisibleRows) {
  EXPECT_EQ(view_.visible_rows(), 3);  // (60 - 12) / 16
  view_.y2 = 10;
  EXPECT_EQ(view_.visible_rows(), 1);  // at least one
  use_application_view();
  const int lh = font()->ascent + font()->descent + 4;
  EXPECT_EQ(view_.visible_rows(), (348 - 12) / lh);
}

TEST_F(TextViewTest, CaretAtAWrapPointBelongsToTheUpperLine) {
  view_.y2 = 30;  // one row
  ASSERT_EQ(view_.visible_rows(), 1);
  view_.text = "aaaa bbbb cccc";  // (0, 10), (10, 4)
  view_.scroll_row = 1;
  view_.cursor = 10;
  view_.ensure_cursor_visible();
  EXPECT_EQ(view_.scroll_row, 0);
  view_.cursor = 11;
  view_.ensure_cursor_visible();
  EXPECT_EQ(view_.scroll_row, 1);
}

struct ViewKeyCase {
  const char* what;
  const char* text;
  int cursor;
  unsigned long keysym;
  const char* typed;
  bool handled;
  const char* after;
  int cursor_after;
  int changes;
};

class TextViewKeyTest : public TextViewTest, public ::testing::WithParamInterface<ViewKeyCase> {};

TEST_P(TextViewKeyTest, KeyTable) {
  const ViewKeyCase& c = GetParam();
  view_.has_focus = true;
  view_.caret_on = false;
  view_.text = c.text;
  view_.cursor = c.cursor;
  EXPECT_EQ(view_.on_key(c.keysym, c.typed), c.handled);
  EXPECT_EQ(view_.text, c.after);
  EXPECT_EQ(view_.cursor, c.cursor_after);
  EXPECT_EQ(changes_, c.changes);
  EXPECT_TRUE(view_.caret_on);
}

// "abcdef\nxy\nlmnopq": line 0 is 0..6, line 1 is 7..9, line 2 is 10..16.
INSTANTIATE_TEST_SUITE_P(
    Keys, TextViewKeyTest,
    ::testing::Values(
        ViewKeyCase{"left", "abc", 2, kLeft, "", true, "abc", 1, 0},
        ViewKeyCase{"left at start", "abc", 0, kLeft, "", true, "abc", 0, 0},
        ViewKeyCase{"right over newline", "ab\ncd", 2, kRight, "", true, "ab\ncd", 3, 0},
        ViewKeyCase{"right at end", "abc", 3, kRight, "", true, "abc", 3, 0},
        ViewKeyCase{"home", "ab\ncdef", 5, kHome, "", true, "ab\ncdef", 3, 0},
        ViewKeyCase{"home at line start", "ab\ncd", 3, kHome, "", true, "ab\ncd", 3, 0},
        ViewKeyCase{"end", "ab\ncd\nef", 3, kEnd, "", true, "ab\ncd\nef", 5, 0},
        ViewKeyCase{"end of last line", "ab\ncd", 3, kEnd, "", true, "ab\ncd", 5, 0},
        ViewKeyCase{"end after final newline", "ab\n", 3, kEnd, "", true, "ab\n", 3, 0},
        ViewKeyCase{"down keeps the column", "abcdef\nxy\nlmnopq", 1, kDown, "", true,
                    "abcdef\nxy\nlmnopq", 8, 0},
        ViewKeyCase{"down to a shorter line", "abcdef\nxy\nlmnopq", 5, kDown, "", true,
                    "abcdef\nxy\nlmnopq", 9, 0},
        ViewKeyCase{"down from the last line", "abcdef\nxy\nlmnopq", 12, kDown, "", true,
                    "abcdef\nxy\nlmnopq", 12, 0},
        ViewKeyCase{"up keeps the column", "abcdef\nxy\nlmnopq", 12, kUp, "", true,
                    "abcdef\nxy\nlmnopq", 9, 0},
        ViewKeyCase{"up from line 1", "abcdef\nxy\nlmnopq", 8, kUp, "", true,
                    "abcdef\nxy\nlmnopq", 1, 0},
        ViewKeyCase{"up from the first line", "abcdef\nxy", 3, kUp, "", true, "abcdef\nxy", 3, 0},
        ViewKeyCase{"up at zero", "abc", 0, kUp, "", true, "abc", 0, 0},
        ViewKeyCase{"down onto an empty last line", "ab\n", 1, kDown, "", true, "ab\n", 3, 0},
        // Logical lines, not visual ones: caret in the second visual row of line 0.
        ViewKeyCase{"up inside a wrapped line", "aaaaaaaaaaaaaaaaaaaa\nb", 15, kUp, "", true,
                    "aaaaaaaaaaaaaaaaaaaa\nb", 15, 0},
        ViewKeyCase{"down from a wrapped line", "aaaaaaaaaaaaaaaaaaaa\nb", 15, kDown, "", true,
                    "aaaaaaaaaaaaaaaaaaaa\nb", 22, 0},
        ViewKeyCase{"return", "ab", 1, kReturn, "\r", true, "a\nb", 2, 1},
        ViewKeyCase{"keypad enter", "ab", 2, kKpEnter, "\r", true, "ab\n", 3, 1},
        ViewKeyCase{"tab", "ab", 1, kTab, "\t", true, "a\tb", 2, 1},
        ViewKeyCase{"backspace", "ab\ncd", 3, kBackSpace, "\b", true, "abcd", 2, 1},
        ViewKeyCase{"backspace at start", "ab", 0, kBackSpace, "\b", true, "ab", 0, 0},
        ViewKeyCase{"delete", "ab\ncd", 2, kDelete, "", true, "abcd", 2, 1},
        ViewKeyCase{"delete at end", "ab", 2, kDelete, "", true, "ab", 2, 0},
        ViewKeyCase{"type", "ac", 1, 'b', "b", true, "abc", 2, 1},
        ViewKeyCase{"type skips other bytes", "", 0, 'x', "x\ty\xc3\xa9z\n", true, "xyz", 3, 1},
        ViewKeyCase{"control text", "ab", 1, 0x63, "\x03", false, "ab", 1, 0},
        ViewKeyCase{"non-ascii text", "ab", 1, 0xe9, "\xc3\xa9", false, "ab", 1, 0},
        ViewKeyCase{"no text", "ab", 1, 'a', nullptr, false, "ab", 1, 0},
        ViewKeyCase{"escape", "ab", 1, kEscape, "\x1b", false, "ab", 1, 0},
        ViewKeyCase{"caret beyond the text", "ab", 50, kLeft, "", true, "ab", 1, 0},
        // "\xe2\x96\x81" is one character (U+2581): the caret steps over it whole.
        ViewKeyCase{"left over a character", "a\xe2\x96\x81" "b", 4, kLeft, "", true,
                    "a\xe2\x96\x81" "b", 1, 0},
        ViewKeyCase{"right over a character", "a\xe2\x96\x81" "b", 1, kRight, "", true,
                    "a\xe2\x96\x81" "b", 4, 0},
        ViewKeyCase{"caret inside a character", "a\xe2\x96\x81" "b", 2, kRight, "", true,
                    "a\xe2\x96\x81" "b", 4, 0},
        ViewKeyCase{"down into a character", "abcd\n\xe2\x96\x81\xe2\x96\x82", 2, kDown, "",
                    true, "abcd\n\xe2\x96\x81\xe2\x96\x82", 5, 0},
        ViewKeyCase{"backspace a character", "a\xe2\x96\x81" "b", 4, kBackSpace, "\b", true,
                    "ab", 1, 1},
        ViewKeyCase{"delete a character", "a\xe2\x96\x81" "b", 1, kDelete, "", true, "ab", 1,
                    1}),
    [](const ::testing::TestParamInfo<ViewKeyCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(TextViewTest, ReadOnlyViewOnlyMovesTheCaret) {
  view_.has_focus = true;
  view_.editable = false;
  view_.text = "ab\ncd";
  view_.cursor = 1;
  for (unsigned long keysym : {kReturn, kKpEnter, kTab, kBackSpace, kDelete})
    EXPECT_FALSE(view_.on_key(keysym, "")) << std::hex << keysym;
  EXPECT_FALSE(view_.on_key('x', "x"));
  EXPECT_TRUE(view_.on_key(kDown, ""));
  EXPECT_EQ(view_.text, "ab\ncd");
  EXPECT_EQ(view_.cursor, 4);
  EXPECT_EQ(changes_, 0);
}

TEST_F(TextViewTest, KeysNeedFocusAndSensitivity) {
  view_.text = "abc";
  view_.cursor = 1;
  EXPECT_FALSE(view_.on_key(kRight, ""));
  view_.has_focus = true;
  view_.sensitive = false;
  EXPECT_FALSE(view_.on_key(kRight, ""));
  EXPECT_EQ(view_.cursor, 1);
}

TEST_F(TextViewTest, ReturnTabAndTypingRespectTheirSwitchesAndMaxLength) {
  view_.has_focus = true;
  view_.text = "ab";
  view_.cursor = 2;
  view_.accept_return = false;
  view_.accept_tab = false;
  EXPECT_FALSE(view_.on_key(kReturn, "\r"));
  EXPECT_FALSE(view_.on_key(kTab, "\t"));
  view_.accept_return = view_.accept_tab = true;

  view_.max_length = 4;
  EXPECT_TRUE(view_.on_key('x', "xyz"));  // typing stops at the limit
  EXPECT_EQ(view_.text, "abxy");
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(view_.on_key(kReturn, "\r"));  // at the limit: handled, no edit
  EXPECT_TRUE(view_.on_key(kTab, "\t"));
  EXPECT_EQ(view_.text, "abxy");
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(view_.on_key(kBackSpace, "\b"));
  EXPECT_TRUE(view_.on_key(kTab, "\t"));
  EXPECT_EQ(view_.text, "abx\t");
  EXPECT_EQ(changes_, 3);
}

TEST_F(TextViewTest, CaretKeysScrollTheCaretIntoView) {
  view_.has_focus = true;
  view_.text = "0\n1\n2\n3\n4\n5";
  for (int i = 0; i < 4; ++i) view_.on_key(kDown, "");
  EXPECT_EQ(view_.cursor, 8);
  EXPECT_EQ(view_.scroll_row, 2);  // row 4 is the last of three shown
  view_.on_key(kEnd, "");
  view_.on_key(kDown, "");
  EXPECT_EQ(view_.scroll_row, 3);
  for (int i = 0; i < 5; ++i) view_.on_key(kUp, "");
  EXPECT_EQ(view_.scroll_row, 0);
}

// The caret goes a page with the view, at its x, and stays in sight: the
// next caret key does not jump the view back. Past the first or last line it
// goes to the start or the end of the text.
TEST_F(TextViewTest, PageUpAndDownMoveTheCaretWithTheView) {
  view_.has_focus = true;
  view_.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";  // 10 lines (line i at 2 * i), 3 rows
  view_.cursor = 2;
  struct Step {
    unsigned long key;
    int scroll_row, cursor;
  } steps[] = {
      {kPageDown, 3, 8}, {kPageDown, 6, 14}, {kPageDown, 7, 20},  // no page below: the end
      {kPageDown, 7, 20}, {kPageUp, 4, 13},  {kPageUp, 1, 7},     // the caret's x is kept
      {kPageUp, 0, 1},    {kPageUp, 0, 0},                        // no page above: the start
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(view_.on_key(step.key, ""));
    EXPECT_EQ(view_.scroll_row, step.scroll_row);
    EXPECT_EQ(view_.cursor, step.cursor);
  }
  view_.on_key(kPageDown, "");
  view_.on_key(kDown, "");
  EXPECT_EQ(view_.scroll_row, 3);  // the caret was in sight: the view stays

  view_.text = "abcd\nabcd\nabcd\nabcd\nabcd";  // the column is kept
  view_.cursor = 2;
  view_.scroll_row = 0;
  EXPECT_TRUE(view_.on_key(kPageDown, ""));
  EXPECT_EQ(view_.cursor, 3 * 5 + 2);
  EXPECT_EQ(view_.scroll_row, 2);

  view_.text = "fits";  // nothing to scroll: the caret goes to the end and back
  view_.cursor = 1;
  view_.scroll_row = 0;
  EXPECT_TRUE(view_.on_key(kPageDown, ""));
  EXPECT_EQ(view_.scroll_row, 0);
  EXPECT_EQ(view_.cursor, 4);
  EXPECT_TRUE(view_.on_key(kPageUp, ""));
  EXPECT_EQ(view_.cursor, 0);
  view_.editable = false;  // page keys work on a read-only view too
  view_.text = "1\n2\n3\n4";
  EXPECT_TRUE(view_.on_key(kPageDown, ""));
  EXPECT_EQ(view_.scroll_row, 1);
  EXPECT_EQ(view_.cursor, 6);
}

// Buttons 4 and 5 over the view scroll it three rows a notch, within the
// text, with or without focus; the caret stays. Elsewhere, or at an end,
// nothing changes and the turn is not taken.
TEST_F(TextViewTest, TheWheelScrollsTheView) {
  view_.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  view_.cursor = 2;
  struct Turn {
    int x, y;
    unsigned button;
    bool taken;
    int scroll_row;
  } turns[] = {
      {50, 30, 5, true, 3},  {50, 30, 5, true, 6}, {50, 30, 5, true, 7}, {50, 30, 5, false, 7},
      {50, 30, 4, true, 4},  {150, 30, 4, false, 4}, {50, 30, 1, false, 4}, {50, 30, 3, false, 4},
      {50, 30, 4, true, 1},  {50, 30, 4, true, 0},  {50, 30, 4, false, 0},
  };
  for (const Turn& t : turns) {
    EXPECT_EQ(view_.on_wheel(t.x, t.y, t.button), t.taken) << t.button << " to " << t.scroll_row;
    EXPECT_EQ(view_.scroll_row, t.scroll_row);
  }
  EXPECT_EQ(view_.cursor, 2);
  EXPECT_FALSE(view_.has_focus);
  view_.sensitive = false;
  EXPECT_FALSE(view_.on_wheel(50, 30, 5));
  view_.sensitive = true;
  view_.text = "fits";
  EXPECT_FALSE(view_.on_wheel(50, 30, 5));
}

// show_from: the caret at a position and its visual line the first shown,
// even when the text below it is shorter than the view, as a terminal shows
// a frame drawn after a clear.
TEST_F(TextViewTest, ShowFromPutsAPositionsLineAtTheTop) {
  view_.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  view_.show_from(16);
  EXPECT_EQ(view_.cursor, 16);
  EXPECT_EQ(view_.scroll_row, 8);
  view_.show_from(0);
  EXPECT_EQ(view_.scroll_row, 0);
  view_.show_from(1000);  // held to the text
  EXPECT_EQ(view_.cursor, 20);
  EXPECT_EQ(view_.scroll_row, 9);
}

TEST_F(TextViewTest, PressPlacesTheCaretOnTheNearestBoundaryOfTheRow) {
  view_.text = "hello world\nfoo";  // (0, 6) "hello ", (6, 5) "world", (12, 3)
  struct Case {
    int x, y, cursor;
  } cases[] = {
      {6 + 8 * 3 + 3, 6 + 2, 3},   // nearer to boundary 3 than to 4
      {6 + 8 * 3 + 4, 6 + 2, 3},   // halfway: the left boundary
      {6 + 8 * 3 + 5, 6 + 2, 4},
      {0, 6 + 2, 0},               // left of the text: the line start
      {99, 6 + 2, 6},              // right of the text: the line end
      {6 + 8, 6 + 16 + 3, 7},      // second visual row
      {6 + 8, 59, 13},             // below the last line: the last visual line
      {6 + 8, 1, 1},               // in the top margin: the first row
  };
  for (const Case& c : cases) {
    view_.has_focus = false;
    EXPECT_TRUE(view_.on_button_press(c.x, c.y, 1)) << c.x << "," << c.y;
    EXPECT_EQ(view_.cursor, c.cursor) << c.x << "," << c.y;
    EXPECT_TRUE(view_.has_focus);
  }
  view_.scroll_row = 1;  // rows count from the scroll position, and the press does not scroll
  EXPECT_TRUE(view_.on_button_press(6 + 8, 6 + 2, 1));
  EXPECT_EQ(view_.cursor, 7);
  EXPECT_EQ(view_.scroll_row, 1);
}

TEST_F(TextViewTest, PressesThatAreNotTaken) {
  view_.text = "abc";
  EXPECT_FALSE(view_.on_button_press(50, 30, 3));
  EXPECT_FALSE(view_.on_button_press(101, 30, 1));
  EXPECT_FALSE(view_.on_button_press(INT_MIN, INT_MAX, 1));
  view_.sensitive = false;
  EXPECT_FALSE(view_.on_button_press(50, 30, 1));
  view_.sensitive = true;
  view_.visible = false;
  EXPECT_FALSE(view_.on_button_press(50, 30, 1));
  EXPECT_FALSE(view_.has_focus);
}

TEST_F(TextViewTest, EmptyFocusedViewDrawsTheCaretAtTheFirstLineOrigin) {
  use_application_view();
  view_.text = "";
  view_.has_focus = true;
  view_.draw();
  const int lh = font()->ascent + font()->descent + 4;
  const uint32_t caret = rgb_pixel(view_.text_fg);
  const int x = 20 + 6, top = 164 + 6;
  EXPECT_EQ(pixel(x, top + 1), caret);
  EXPECT_EQ(pixel(x, top + lh - 3), caret);
  EXPECT_NE(pixel(x, top + lh + 1), caret);
  EXPECT_EQ(pixel(400, 300), 0xffffffu);  // base_bg
  EXPECT_EQ(pixel(20, 300), rgb_pixel(view_.accent));  // focus ring

  view_.cursor_visible = false;
  clear_window();
  view_.draw();
  EXPECT_NE(pixel(x, top + 1), caret);

  view_.cursor_visible = true;  // focus that does not show: neither caret nor ring
  view_.shows_focus = false;
  clear_window();
  view_.draw();
  EXPECT_NE(pixel(x, top + 1), caret);
  EXPECT_NE(pixel(20, 300), rgb_pixel(view_.accent));
}

// The caret is one column at its boundary, top + 1 .. top + lh - 3 of its row,
// whatever line width the focus ring left in the GC.
TEST_F(TextViewTest, CaretIsOneColumnAtItsBoundary) {
  for (const char* theme : {"", "nord"}) {
    SCOPED_TRACE(theme);
    use_theme(*theme ? theme_named(theme) : nullptr);
    use_application_view();
    view_.text = "0.5";
    view_.has_focus = true;
    view_.cursor = 2;
    view_.caret_on = false;
    view_.draw();
    const std::vector<uint32_t> without = pixels();
    view_.caret_on = true;
    clear_window();
    view_.draw();
    const int lh = font()->ascent + font()->descent + 4;
    const int x = 20 + view_.pad_px() + width_of("0."), top = 164 + view_.pad_px();
    for (const PixelAt& p : changed_pixels(without, pixels(), kWindowWidth)) {
      EXPECT_EQ(p.x, x) << "changed at " << p.x << "," << p.y;
      EXPECT_TRUE(p.y >= top + 1 && p.y <= top + lh - 3) << "changed at " << p.x << "," << p.y;
    }
    for (int y = top + 1; y <= top + lh - 3; ++y) EXPECT_EQ(pixel(x, y), rgb_pixel(view_.text_fg));
  }
}

TEST_F(TextViewTest, DrawsTheRowsFromTheScrollPosition) {
  use_application_view();
  view_.text = "line 0\nline 1\nline 2";
  view_.draw();
  const int lh = font()->ascent + font()->descent + 4;
  const int row0 = 164 + 6, row1 = row0 + lh;
  auto ink = [&](int top) { return 200 * lh - count(0xffffff, 26, top, 200, lh); };
  EXPECT_GT(ink(row0), 0);
  const auto second_row = pixels(26, row1, 200, lh);
  view_.scroll_row = 1;
  clear_window();
  view_.draw();
  EXPECT_EQ(pixels(26, row0, 200, lh), second_row);  // line 1 now on the first row
  view_.scroll_row = 3;
  clear_window();
  view_.draw();
  EXPECT_EQ(ink(row0), 0);
  view_.scroll_row = -2;  // set from outside: nothing to show, nothing breaks
  view_.draw();
}

TEST_F(TextViewTest, AlignedLinesStartFurtherRight) {
  view_.text = "ab\nabcd";
  view_.has_focus = true;
  view_.align = 2;
  // Right-aligned: the line origin is x2 - pad - width, the caret sits there.
  EXPECT_TRUE(view_.on_button_press(100 - 6 - 16, 8, 1));
  EXPECT_EQ(view_.cursor, 0);
  EXPECT_TRUE(view_.on_button_press(100 - 6, 8, 1));
  EXPECT_EQ(view_.cursor, 2);
  view_.align = 1;  // centred: half the free width (88 - 16 = 72, shifted: 36)
  EXPECT_TRUE(view_.on_button_press(6 + 36, 8, 1));
  EXPECT_EQ(view_.cursor, 0);
}

// Block characters (3 bytes each, as in the live view's histories): lines
// break between characters, a press never puts the caret inside one, and the
// application's face draws them (the full block inks far more than the lowest).
TEST_F(TextViewTest, MultiByteCharactersStayWholeInLinesAndUnderTheCaret) {
  use_application_view();
  view_.has_focus = true;
  std::string blocks;
  for (int i = 0; i < 150; ++i) blocks += i % 2 ? "\xe2\x96\x88" : "\xe2\x96\x84";
  view_.text = blocks;
  Lines lines;
  view_.build_lines(lines);
  ASSERT_GT(lines.size(), 1u);
  for (const GtkTextView::Line& line : lines) {
    EXPECT_EQ(line.first % 3, 0);
    EXPECT_EQ(line.second % 3, 0);
  }
  for (int x = 20; x < 740; x += 3) {
    ASSERT_TRUE(view_.on_button_press(x, 164 + 10, 1));
    EXPECT_EQ(view_.cursor % 3, 0) << "x " << x;
  }
  const int lh = font()->ascent + font()->descent + 4;
  auto ink_of = [&](const char* block) {
    view_.text = std::string(20, ' ') + block;
    view_.has_focus = false;
    clear_window();
    view_.draw();
    return 300 * lh - count(0xffffff, 26, 170, 300, lh);
  };
  const int lowest = ink_of("\xe2\x96\x81"), full = ink_of("\xe2\x96\x88");
  EXPECT_GT(lowest, 0);
  EXPECT_GT(full, 4 * lowest);
}

// Huge texts: every operation returns, positions stay inside the text.
TEST_F(TextViewTest, MegabyteTextsStayWorkable) {
  use_application_view();
  view_.has_focus = true;
  std::string frames;
  while (frames.size() < (1u << 20)) frames += "cpu0 [#########################               ]  61.3%\n";
  std::string one_line;
  while (one_line.size() < (1u << 20)) one_line += "lorem ipsum dolor sit amet ";
  const std::string nul_led = std::string(1, '\0') + std::string(1 << 20, 'x');

  const std::string* texts[] = {&frames, &one_line, &nul_led};
  for (const std::string* text : texts) {
    view_.text = *text;
    view_.cursor = 0;
    view_.scroll_row = 0;
    Lines lines;
    view_.build_lines(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().first + lines.back().second, static_cast<int>(text->size()));
    view_.draw();
    EXPECT_TRUE(view_.on_key(kPageDown, ""));
    EXPECT_TRUE(view_.on_key(kEnd, ""));
    EXPECT_TRUE(view_.on_key(kDown, ""));
    EXPECT_TRUE(view_.on_button_press(700, 500, 1));
    EXPECT_GE(view_.cursor, 0);
    EXPECT_LE(view_.cursor, static_cast<int>(text->size()));
    view_.draw();
  }
  EXPECT_EQ(view_.text.size(), nul_led.size());
}

}  // namespace
