// The entry: geometry (char_x, text_x), the nearest-boundary rule, scrolling,
// set_text, the key table, drag selection, drawing, and very long texts.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>

#include "changed_pixels.h"
#include "gtk_entry.h"
#include "widget_test_util.h"

namespace {

using namespace widget_test;

// Holds one entry inside the test window and counts its callback runs. Tests mostly set the
// entry's fields directly, send it one event or one draw(), then check fields or read pixels back
// from the window.
class EntryTest : public WidgetWindow {
 protected:
  // The base window is set up before the entry is made and torn down after it is deleted, so the
  // entry never outlives the display and window it draws on.
  void SetUp() override {
    WidgetWindow::SetUp();
    make();
  }
  void TearDown() override {
    delete entry_;
    WidgetWindow::TearDown();
  }
  // Replaces the entry with a fresh one, which also drops flags such as digits_only that a test
  // has set. Tests call it after use_theme when they need colours picked under the new theme. It
  // does not reset the two counters.
  void make() {
    delete entry_;
    entry_ = make_entry("seconds between samples", 12);
    entry_->on_change = [this] { ++changes_; };
    entry_->on_activate = [this] { ++activations_; };
  }
  // Window x of the boundary before byte i.
  int boundary_x(int i) const { return entry_->text_x() + entry_->char_x(i) - entry_->scroll_x; }

  // Owned by the fixture. It starts null so that the delete in the first make() does nothing.
  GtkEntry* entry_ = nullptr;
  // Counts on_change runs. It carries on across make() and across loop cases, so a test that loops
  // sets it back to 0 itself.
  int changes_ = 0;
  int activations_ = 0;
};

TEST_F(EntryTest, FactoryMakesAnEmptyFieldWithTheHint) {
  EXPECT_EQ(entry_->name, "GtkEntry");
  EXPECT_EQ(entry_->text, "");
  EXPECT_EQ(entry_->placeholder, "seconds between samples");
  EXPECT_EQ(entry_->x1, 145);
  EXPECT_EQ(entry_->x2, 740);
  EXPECT_EQ(entry_->y1, 12);
  EXPECT_EQ(entry_->y2, 44);
  EXPECT_EQ(entry_->cursor, 0);
  EXPECT_EQ(entry_->anchor, 0);
  EXPECT_EQ(entry_->scroll_x, 0);
  EXPECT_FALSE(entry_->has_focus);
  EXPECT_TRUE(entry_->editable);
  EXPECT_EQ(entry_->base_bg, (Srgb{255, 255, 255}));
  // Colours that read on the white field: a blue 4 : 1 on it under white
  // text, and a grey placeholder 3 : 1.
  EXPECT_EQ(entry_->selection_bg, (Srgb{59, 119, 198}));
  EXPECT_EQ(entry_->selection_fg, (Srgb{255, 255, 255}));
  EXPECT_EQ(entry_->placeholder_fg, (Srgb{140, 140, 140}));
  EXPECT_EQ(changes_, 0);

  use_theme(theme_named("nord"));
  // The entry's colours are checked on a new entry, since the one above was made with no theme
  // active.
  make();
  const TmTheme* nord = theme_named("nord");
  // Nord's own selection colour hardly differs from its surface: the accent
  // stands in, under the dark background colour.
  EXPECT_EQ(entry_->selection_bg, (Srgb{nord->accent.r, nord->accent.g, nord->accent.b}));
  EXPECT_EQ(entry_->selection_fg, (Srgb{nord->bg.r, nord->bg.g, nord->bg.b}));
  EXPECT_EQ(entry_->accent, (Srgb{nord->accent.r, nord->accent.g, nord->accent.b}));
}

TEST_F(EntryTest, CharXMeasuresPrefixesAndTextXFollowsMarginAndAlign) {
  // Assigning text directly bypasses set_text, so the caret and scroll_x stay at 0 and no filter
  // runs.
  entry_->text = "12.5";
  // Positions outside the text are clamped: -3 measures like 0, and 99 like 4, the length of
  // "12.5".
  EXPECT_EQ(entry_->char_x(-3), 0);
  EXPECT_EQ(entry_->char_x(0), 0);
  EXPECT_EQ(entry_->char_x(2), width_of("12"));
  EXPECT_EQ(entry_->char_x(99), width_of("12.5"));
  EXPECT_EQ(entry_->text_x(), 145 + 8);

  // The field is 740 - 145 = 595 wide. A margin of 8 on both sides leaves 579, and what the text
  // does not fill is free. Align 1 puts half of that left of the text, align 2 puts it all there.
  const int free = 595 - 16 - width_of("12.5");
  entry_->align = 1;
  EXPECT_EQ(entry_->text_x(), 153 + (free >> 1));
  entry_->align = 2;
  EXPECT_EQ(entry_->text_x(), 153 + free);
  entry_->text = "";
  EXPECT_EQ(entry_->text_x(), 153);  // an empty text stays at the margin

  // The entry is not remade here, so the wider margin shows that text_x looks the inset up when
  // called rather than keeping the value from construction.
  use_theme(theme_named("nord"));
  entry_->align = 0;
  EXPECT_EQ(entry_->text_x(), 145 + 14);  // lround(16 * 0.9)
}

TEST_F(EntryTest, PressPutsTheCaretOnTheNearestBoundaryWithTiesToTheLeft) {
  entry_->text = "abcdef";
  // The two boundaries around "c". They can be computed once because this short text fits the
  // field, so no press scrolls it.
  const int a = boundary_x(2), b = boundary_x(3);
  struct Case {
    int x, expected;
  } cases[] = {
      {146, 0}, {boundary_x(0), 0}, {a, 2}, {a + 1, 2}, {b - 1, 3}, {b, 3},
      {boundary_x(6) + 300, 6},
  };
  for (const Case& c : cases) {
    // No release comes between these presses. Each press starts afresh and puts the anchor on the
    // caret, so no selection is left over from the case before.
    ASSERT_TRUE(entry_->on_button_press(c.x, 28, 1)) << c.x;
    EXPECT_EQ(entry_->cursor, c.expected) << c.x;
    EXPECT_EQ(entry_->anchor, c.expected);
  }
  // Halfway (or just left of it): the left boundary wins, just right: the right one.
  entry_->on_button_press((a + b) / 2, 28, 1);
  // If the glyph is 7 pixels wide, the halved sum is a + 3, which is 3 from a and 4 from b, so 2
  // wins. One pixel further is 4 from a and 3 from b, so 3 wins. With a width of 6, a + 3 is an
  // exact tie and goes left.
  EXPECT_EQ(entry_->cursor, 2);
  entry_->on_button_press((a + b) / 2 + 1, 28, 1);
  EXPECT_EQ(entry_->cursor, 3);
}

TEST_F(EntryTest, PressesThatAreNotTaken) {
  entry_->text = "abc";
  EXPECT_FALSE(entry_->on_button_press(300, 28, 3));
  // One row below y2 = 44. The next press is one column left of x1 = 145.
  EXPECT_FALSE(entry_->on_button_press(300, 45, 1));
  EXPECT_FALSE(entry_->on_button_press(144, 28, 1));
  entry_->sensitive = false;
  EXPECT_FALSE(entry_->on_button_press(300, 28, 1));
  entry_->sensitive = true;
  entry_->visible = false;
  EXPECT_FALSE(entry_->on_button_press(300, 28, 1));
  // A refused press must leave no trace: taking focus or starting a drag here would misdirect
  // later keys and motion.
  EXPECT_FALSE(entry_->has_focus);
  EXPECT_FALSE(entry_->dragging);

  // GeometryTest's table gives a 595 x 32 control the radius 16. At the corner dx = dy = -16, and
  // 512 > 256 is outside the arc. At the middle of the left edge dy = 0, and 256 <= 256 is still
  // inside.
  use_theme(theme_named("nord"));
  entry_->visible = true;
  EXPECT_FALSE(entry_->on_button_press(145, 12, 1));  // outside the rounded corner
  EXPECT_TRUE(entry_->on_button_press(145, 28, 1));   // the middle of the left edge
}

TEST_F(EntryTest, DragSelectsAndTypingReplacesTheSelection) {
  entry_->set_text("0123456789");
  // The press fixes the anchor at 2. Until the final key, the motions below move the cursor alone,
  // including back past the anchor.
  ASSERT_TRUE(entry_->on_button_press(boundary_x(2), 28, 1));
  EXPECT_TRUE(entry_->has_focus);
  EXPECT_TRUE(entry_->dragging);
  EXPECT_TRUE(entry_->on_motion(boundary_x(7), 400));  // only x matters
  EXPECT_EQ(entry_->anchor, 2);
  EXPECT_EQ(entry_->cursor, 7);
  EXPECT_TRUE(entry_->on_motion(boundary_x(4), -5));
  EXPECT_EQ(entry_->cursor, 4);
  EXPECT_TRUE(entry_->on_motion(-100000, 0));
  EXPECT_EQ(entry_->cursor, 0);
  // The extreme coordinates check that turning a window x into a text position does not overflow:
  // they must land on the ends of the text, 10 and 0.
  EXPECT_TRUE(entry_->on_motion(INT_MAX, INT_MIN));
  EXPECT_EQ(entry_->cursor, 10);
  EXPECT_TRUE(entry_->on_motion(INT_MIN, INT_MAX));
  EXPECT_EQ(entry_->cursor, 0);
  // Leaves bytes 2 to 4, "234", selected for the key below.
  entry_->on_motion(boundary_x(5), 0);
  EXPECT_EQ(entry_->anchor, 2);

  // "234" is removed and "x" goes in at 2, giving "01" + "x" + "56789" with the caret at 3.
  // Removal and insertion together count as one change.
  EXPECT_TRUE(entry_->on_key('x', "x"));
  EXPECT_EQ(entry_->text, "01x56789");
  EXPECT_EQ(entry_->cursor, 3);
  EXPECT_EQ(entry_->anchor, 3);
  EXPECT_EQ(changes_, 1);
}

TEST_F(EntryTest, SelectAllOnClick) {
  entry_->set_text("abc");
  entry_->select_all_on_click = true;
  // Without the flag this press would put both ends at 1. With it the place of the press does not
  // matter, and the cursor ends up behind the last byte.
  ASSERT_TRUE(entry_->on_button_press(boundary_x(1), 28, 1));
  EXPECT_EQ(entry_->anchor, 0);
  EXPECT_EQ(entry_->cursor, 3);
}

// One row of the key table: the state before, the key event, then the state expected after it.
struct KeyCase {
  // Becomes the test's name, so it must stay distinct from the other rows once spaces and hyphens
  // have turned into underscores.
  const char* what;
  const char* text;
  // The two ends of the selection in either order; equal values mean no selection. The last row
  // puts both outside the text on purpose.
  int cursor, anchor;
  unsigned long keysym;
  // The bytes the key produced, separate from the keysym. It may be null or empty.
  const char* typed;
  // The result of on_key: false leaves the key for someone else, as with Tab and Escape.
  bool handled;
  const char* after;
  int cursor_after, anchor_after;
  // Expected on_change runs. A key can be handled without one, as Backspace at the start is.
  int changes;
};

// Every row runs as its own test with its own SetUp, so it begins with a new entry and changes_ at
// 0.
class EntryKeyTest : public EntryTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EntryKeyTest, KeyTable) {
  const KeyCase& c = GetParam();
  // on_key refuses every key without focus.
  entry_->has_focus = true;
  entry_->text = c.text;
  entry_->cursor = c.cursor;
  entry_->anchor = c.anchor;
  // Cleared first so that the last check proves on_key turned it on, which must hold even for rows
  // where the key is not handled.
  entry_->caret_on = false;
  EXPECT_EQ(entry_->on_key(c.keysym, c.typed), c.handled);
  EXPECT_EQ(entry_->text, c.after);
  EXPECT_EQ(entry_->cursor, c.cursor_after);
  EXPECT_EQ(entry_->anchor, c.anchor_after);
  EXPECT_EQ(changes_, c.changes);
  EXPECT_EQ(activations_, 0);
  EXPECT_TRUE(entry_->caret_on);  // every key event shows the caret
}

// With a selection, Left and Right go to its near end instead of moving one step. The first typed
// byte decides whether the key is taken: "\xc3\xa9" is refused, while "a\xc3\xa9z" is taken and
// loses the two middle bytes. In the last row 99 and -4 clamp to 3 and 0, which selects
// everything, so Right ends at 3. The literal "a\x01" "b\x7f" is split because a hex escape would
// otherwise swallow the "b" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, EntryKeyTest,
    ::testing::Values(
        KeyCase{"left", "abc", 2, 2, kLeft, "", true, "abc", 1, 1, 0},
        KeyCase{"left at start", "abc", 0, 0, kLeft, "", true, "abc", 0, 0, 0},
        KeyCase{"left to selection start", "abcdef", 4, 1, kLeft, "", true, "abcdef", 1, 1, 0},
        KeyCase{"right", "abc", 1, 1, kRight, "", true, "abc", 2, 2, 0},
        KeyCase{"right at end", "abc", 3, 3, kRight, "", true, "abc", 3, 3, 0},
        KeyCase{"right to selection end", "abcdef", 1, 4, kRight, "", true, "abcdef", 4, 4, 0},
        KeyCase{"home", "abc", 2, 1, kHome, "", true, "abc", 0, 0, 0},
        KeyCase{"end", "abc", 0, 1, kEnd, "", true, "abc", 3, 3, 0},
        KeyCase{"backspace", "abc", 2, 2, kBackSpace, "\b", true, "ac", 1, 1, 1},
        KeyCase{"backspace at start", "abc", 0, 0, kBackSpace, "\b", true, "abc", 0, 0, 0},
        KeyCase{"backspace selection", "abcdef", 4, 1, kBackSpace, "\b", true, "aef", 1, 1, 1},
        KeyCase{"delete", "abc", 1, 1, kDelete, "", true, "ac", 1, 1, 1},
        KeyCase{"delete at end", "abc", 3, 3, kDelete, "", true, "abc", 3, 3, 0},
        KeyCase{"delete selection", "abcdef", 1, 4, kDelete, "", true, "aef", 1, 1, 1},
        KeyCase{"type", "ac", 1, 1, 'b', "b", true, "abc", 2, 2, 1},
        KeyCase{"type several bytes", "ad", 1, 1, 'b', "bc", true, "abcd", 3, 3, 1},
        KeyCase{"type skips controls", "", 0, 0, 'a', "a\x01" "b\x7f", true, "ab", 2, 2, 1},
        KeyCase{"type over selection", "abcdef", 5, 1, 'x', "x", true, "axf", 2, 2, 1},
        KeyCase{"space", "ab", 1, 1, kSpace, " ", true, "a b", 2, 2, 1},
        KeyCase{"tab goes on", "ab", 1, 1, kTab, "\t", false, "ab", 1, 1, 0},
        KeyCase{"escape", "ab", 1, 1, kEscape, "\x1b", false, "ab", 1, 1, 0},
        KeyCase{"no text", "ab", 1, 1, 'a', nullptr, false, "ab", 1, 1, 0},
        KeyCase{"empty text", "ab", 1, 1, kF1, "", false, "ab", 1, 1, 0},
        KeyCase{"non-ascii first byte", "ab", 1, 1, 0xe9, "\xc3\xa9", false, "ab", 1, 1, 0},
        KeyCase{"non-ascii after ascii", "", 0, 0, 'a', "a\xc3\xa9z", true, "az", 2, 2, 1},
        KeyCase{"unknown keysym with text", "", 0, 0, 0x12345678, "q", true, "q", 1, 1, 1},
        KeyCase{"positions out of range", "abc", 99, -4, kRight, "", true, "abc", 3, 3, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      std::string name = info.param.what;
      // GoogleTest accepts letters, digits and underscores in these names. The cast matters
      // because isalnum is undefined for negative char values.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(EntryTest, ReturnAndKeypadEnterActivateEvenWhenNotEditable) {
  entry_->has_focus = true;
  entry_->editable = false;
  // Activation must be decided before the editable check, or a read-only field could not confirm a
  // dialog.
  for (unsigned long keysym : {kReturn, kKpEnter}) EXPECT_TRUE(entry_->on_key(keysym, "\r"));
  EXPECT_EQ(activations_, 2);
  // A missing callback does not change the result: the key still counts as handled.
  entry_->on_activate = nullptr;
  EXPECT_TRUE(entry_->on_key(kReturn, "\r"));
}

TEST_F(EntryTest, NotEditableKeepsOnlyCaretMovement) {
  entry_->has_focus = true;
  entry_->editable = false;
  entry_->text = "abc";
  entry_->cursor = entry_->anchor = 1;
  // Moves the caret from 1 to 2, where there is a byte on both sides, so Backspace and Delete
  // below would each have something to remove.
  EXPECT_TRUE(entry_->on_key(kRight, ""));
  // The cast gives the braced list a single element type, which the loop needs to deduce it.
  for (unsigned long keysym : {kBackSpace, kDelete, static_cast<unsigned long>('x')})
    EXPECT_FALSE(entry_->on_key(keysym, "x"));
  EXPECT_EQ(entry_->text, "abc");
  EXPECT_EQ(changes_, 0);
}

TEST_F(EntryTest, KeysNeedFocusAndSensitivity) {
  entry_->text = "abc";
  // A new entry has no focus, so both keys are refused although it is sensitive.
  EXPECT_FALSE(entry_->on_key(kLeft, ""));
  EXPECT_FALSE(entry_->on_key(kReturn, "\r"));
  entry_->has_focus = true;
  entry_->sensitive = false;
  EXPECT_FALSE(entry_->on_key('x', "x"));
  EXPECT_EQ(entry_->text, "abc");
  EXPECT_EQ(activations_, 0);
}

TEST_F(EntryTest, TypingFiltersAndStopsAtMaxLength) {
  entry_->has_focus = true;
  struct Case {
    bool digits;
    // case_mode 1 makes letters upper case, 2 lower case, and 0 leaves them. A max_length of 0
    // means no limit.
    int case_mode, max_length;
    const char* typed;
    const char* after;
  } cases[] = {
      {true, 0, 0, "1a2.3", "123"},  {false, 1, 0, "aBc1", "ABC1"},
      {false, 2, 0, "aBc1", "abc1"}, {false, 0, 3, "abcdef", "abc"},
      {true, 0, 0, "x", ""},  // every byte filtered: on_change still runs
  };
  for (const Case& c : cases) {
    entry_->text.clear();
    // Clearing text directly does not move the caret, which still stands where the previous case
    // left it.
    entry_->cursor = entry_->anchor = 0;
    entry_->digits_only = c.digits;
    entry_->case_mode = c.case_mode;
    entry_->max_length = c.max_length;
    changes_ = 0;
    // The whole string arrives as one key event and is filtered byte by byte: "1a2.3" keeps 1, 2
    // and 3.
    EXPECT_TRUE(entry_->on_key('a', c.typed));
    EXPECT_EQ(entry_->text, c.after) << c.typed;
    EXPECT_EQ(entry_->cursor, static_cast<int>(std::string(c.after).size()));
    EXPECT_EQ(changes_, 1);
  }
  entry_->text = "abc";  // at the limit: nothing inserted, still handled
  entry_->cursor = entry_->anchor = 3;
  entry_->max_length = 3;
  entry_->digits_only = false;
  changes_ = 0;
  EXPECT_TRUE(entry_->on_key('z', "z"));
  EXPECT_EQ(entry_->text, "abc");
  // For typed text on_change reports a key that was taken, not a difference in the text, so a
  // listener cannot assume that the text changed.
  EXPECT_EQ(changes_, 1);
}

TEST_F(EntryTest, SetTextFiltersCutsAndMovesTheCaretToTheEnd) {
  entry_->digits_only = true;
  entry_->max_length = 4;
  // The filter runs before the cut: the digits are "12345", cut to "1234". Cutting to four bytes
  // first would leave "a1b2" and then only "12".
  entry_->set_text("a1b2c3d4e5\t");
  EXPECT_EQ(entry_->text, "1234");
  EXPECT_EQ(entry_->cursor, 4);
  EXPECT_EQ(entry_->anchor, 4);
  EXPECT_EQ(changes_, 0);  // not an edit by a key

  make();
  entry_->case_mode = 2;
  // Typing would drop both odd bytes, but set_text keeps them: without digits_only it applies just
  // the case rule here.
  entry_->set_text("MiXed\x01\xff");  // no other filtering
  EXPECT_EQ(entry_->text, "mixed\x01\xff");
}

TEST_F(EntryTest, ScrollKeepsTheCaretVisibleAndHomeReturnsToZero) {
  entry_->has_focus = true;
  const std::string longer(200, 'w');
  entry_->set_text(longer);
  const int avail = 595 - 16;
  // This scroll puts the end of the text, where the caret is, exactly on the right margin. At 7
  // pixels a glyph it would be 1400 - 579 = 821.
  EXPECT_EQ(entry_->scroll_x, width_of(longer) - avail);
  EXPECT_TRUE(entry_->on_key(kHome, ""));
  EXPECT_EQ(entry_->scroll_x, 0);
  EXPECT_TRUE(entry_->on_key(kEnd, ""));
  EXPECT_EQ(entry_->scroll_x, width_of(longer) - avail);
  // Walking left inside the view does not scroll; past its left edge it does.
  for (int i = 0; i < 5; ++i) entry_->on_key(kLeft, "");
  EXPECT_EQ(entry_->scroll_x, width_of(longer) - avail);
  entry_->cursor = entry_->anchor = 0;
  // Sets a value that scrolling itself should not produce, to check that ensure_cursor_visible
  // corrects it.
  entry_->scroll_x = -7;
  entry_->ensure_cursor_visible();
  EXPECT_EQ(entry_->scroll_x, 0);  // never negative

  entry_->set_text("short");
  EXPECT_EQ(entry_->scroll_x, 0);
}

TEST_F(EntryTest, FocusedEmptyEntryShowsPlaceholderAndCaretAtTheOrigin) {
  const uint32_t placeholder = rgb_pixel(entry_->placeholder_fg);
  entry_->draw();
  EXPECT_GT(count(placeholder, 145, 12, 596, 33), 0);
  // Gives the focus. The text is empty, so the caret belongs at the margin and not at x = 400.
  ASSERT_TRUE(entry_->on_button_press(400, 28, 1));
  clear_window();
  entry_->draw();
  EXPECT_GT(count(placeholder, 145, 12, 596, 33), 0);
  const int u = entry_->text_x();
  // Rows 17 to 39. The caret is drawn over the placeholder, so no row of it may show the grey.
  for (int y = 12 + 5; y <= 44 - 5; ++y) EXPECT_EQ(pixel(u, y), rgb_pixel(entry_->text_fg)) << y;

  entry_->set_text("2");
  clear_window();
  entry_->draw();
  EXPECT_EQ(count(placeholder, 145, 12, 596, 33), 0);
  EXPECT_EQ(pixel(u + width_of("2"), 28), rgb_pixel(entry_->text_fg));
}

TEST_F(EntryTest, FaceOutlineAndSelectionColours) {
  entry_->set_text("0123456789");
  entry_->draw();
  // Column 600 lies far to the right of the ten digits, so it shows the bare face.
  EXPECT_EQ(pixel(600, 28), 0xffffffu);  // base_bg
  EXPECT_EQ(pixel(145, 28), 0x3c3c3cu);  // the style's border
  entry_->has_focus = true;
  entry_->anchor = 2;
  entry_->cursor = 6;
  entry_->draw();
  EXPECT_EQ(pixel(145, 28), rgb_pixel(entry_->accent));  // focus ring
  const uint32_t selection = rgb_pixel(entry_->selection_bg);
  // y1 + 4 .. y2 - 5 from boundary 2 to boundary 6 (the caret stands at 6).
  EXPECT_EQ(pixel(boundary_x(2), 12 + 4), selection);
  // The band covers rows 16 to 39. The checks after this one step just outside it: one column
  // left, row 15 above, row 40 below, and two columns past boundary 6 to clear the caret.
  EXPECT_EQ(pixel(boundary_x(5), 44 - 5), selection);
  EXPECT_NE(pixel(boundary_x(2) - 1, 12 + 4), selection);
  EXPECT_NE(pixel(boundary_x(2), 12 + 3), selection);
  EXPECT_NE(pixel(boundary_x(4), 44 - 4), selection);
  EXPECT_NE(pixel(boundary_x(6) + 2, 44 - 5), selection);

  entry_->has_focus = false;
  // Affects drawing alone; anchor and cursor still stand at 2 and 6.
  entry_->hide_selection_unfocused = true;
  clear_window();
  entry_->draw();
  EXPECT_EQ(count(selection, 145, 12, 596, 33), 0);

  entry_->sensitive = false;
  clear_window();
  entry_->draw();
  EXPECT_EQ(pixel(600, 28), 0xebebebu);  // insensitive_bg
}

TEST_F(EntryTest, MaskedTextDrawsAsterisksAtTheCharacterPositions) {
  // Real asterisks, drawn unmasked, serve as the reference picture.
  entry_->set_text("***");
  entry_->draw();
  const auto stars = pixels(145, 12, 596, 33);
  entry_->set_text("pwd");
  entry_->masked = true;
  clear_window();
  entry_->draw();
  // Equal pictures need the asterisks to sit where "p", "w" and "d" would start, so this relies on
  // a test font that gives these characters the same width as "*".
  EXPECT_EQ(pixels(145, 12, 596, 33), stars);
  // reveal overrides masked, which stays set.
  entry_->reveal = true;
  clear_window();
  entry_->draw();
  EXPECT_NE(pixels(145, 12, 596, 33), stars);
}

TEST_F(EntryTest, GlyphsOutsideTheFieldAreNotDrawn) {
  entry_->set_text(std::string(300, 'M'));
  entry_->draw();
  // Scrolled to the end: only glyphs reaching into x1 + 3 .. x2 - 3 are drawn,
  // so no ink lies a glyph or more outside that span.
  const int cw = width_of("M");
  // The span starts at 145 + 3 = 148, and a glyph cut by it may reach up to one width further
  // left. With a width of 7 the columns 0 to 140 must hold no text colour.
  EXPECT_EQ(count(0x141414, 0, 12, 148 - cw, 33), 0);
  EXPECT_EQ(count(0x141414, 737 + cw, 12, 760 - 737 - cw, 33), 0);
  // Without this the two checks above would also pass if no text were drawn at all.
  EXPECT_GT(count(0x141414, 145, 12, 596, 33), 0);
}

TEST_F(EntryTest, ScrolledTextAndSelectionStayInsideTheMargins) {
  for (const char* theme : {"", "dracula"}) {
    SCOPED_TRACE(theme);
    use_theme(*theme ? theme_named(theme) : nullptr);
    make();
    // The placeholder and caret would lie inside the margins. Without them the reference frame
    // holds just the face and its focus ring.
    entry_->placeholder = "";
    entry_->has_focus = true;
    entry_->caret_on = false;
    entry_->draw();
    const std::vector<uint32_t> frame = pixels();

    // Scrolled to the end with everything selected: the first glyphs shown are
    // cut by the left margin.
    entry_->set_text(std::string(90, '7'));
    // set_text left the cursor at the end, so moving the anchor to 0 selects everything.
    entry_->anchor = 0;
    // If the text fitted the field, no glyph would be cut and the comparison below would prove
    // nothing.
    ASSERT_GT(entry_->scroll_x, 0);
    clear_window();
    entry_->draw();
    const std::vector<uint32_t> filled = pixels();
    // Align is 0, so this distance is the margin itself. Without a theme it is 8, and the columns
    // 153 to 731 may differ from the frame.
    const int pad = entry_->text_x() - entry_->x1;
    bool differs_inside = false;
    for (int y = 0; y < kWindowHeight; ++y)
      for (int x = 0; x < kWindowWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWindowWidth + x;
        if (x >= entry_->x1 + pad && x < entry_->x2 - pad) {
          differs_inside |= filled[i] != frame[i];
          continue;
        }
        // An assertion, not an expectation, so that a wrong margin reports its first pixel instead
        // of thousands.
        ASSERT_EQ(filled[i], frame[i]) << "drawn over the margin at " << x << "," << y;
      }
    EXPECT_TRUE(differs_inside);
  }
}

TEST_F(EntryTest, FocusShownOnlyWhileShowsFocusIsSet) {
  entry_->set_text("0.5");
  entry_->draw();
  const std::vector<uint32_t> unfocused = pixels();
  entry_->has_focus = true;
  entry_->shows_focus = false;  // keys go to another entry
  clear_window();
  entry_->draw();
  EXPECT_EQ(pixels(), unfocused);
  entry_->shows_focus = true;
  clear_window();
  entry_->draw();
  EXPECT_EQ(pixel(145, 28), rgb_pixel(entry_->accent));
  // set_text put the caret behind the third byte, so that is where it must show.
  EXPECT_EQ(pixel(boundary_x(3), 28), rgb_pixel(entry_->text_fg));  // the caret
  EXPECT_TRUE(entry_->on_key(kLeft, ""));  // keys are not gated by it
}

// The caret is one column at its boundary, y1 + 5 .. y2 - 5: it leaves the
// glyph before it alone, whatever line width the focus ring left in the GC.
TEST_F(EntryTest, CaretIsOneColumnAtItsBoundary) {
  for (const char* theme : {"", "nord"}) {
    SCOPED_TRACE(theme);
    use_theme(*theme ? theme_named(theme) : nullptr);
    make();
    entry_->set_text("0.5");
    entry_->has_focus = true;
    entry_->cursor = entry_->anchor = 2;  // between "." and "5"
    // The two pictures differ in caret_on alone, so every changed pixel comes from the caret.
    entry_->caret_on = false;
    entry_->draw();
    const std::vector<uint32_t> without = pixels();
    entry_->caret_on = true;
    clear_window();
    entry_->draw();
    const int x = boundary_x(2);
    for (const PixelAt& p : changed_pixels(without, pixels(), kWindowWidth)) {
      EXPECT_EQ(p.x, x) << "changed at " << p.x << "," << p.y;
      EXPECT_TRUE(p.y >= 12 + 5 && p.y <= 44 - 5) << "changed at " << p.x << "," << p.y;
    }
    // The loop above would pass if nothing had changed; this one requires the column to be filled
    // from row 17 to row 39.
    for (int y = 12 + 5; y <= 44 - 5; ++y) EXPECT_EQ(pixel(x, y), rgb_pixel(entry_->text_fg)) << y;
  }
}

// Very long texts: positions stay inside the text and every operation returns.
TEST_F(EntryTest, HundredThousandByteTextStaysWorkable) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  entry_->set_text(big);
  entry_->has_focus = true;
  EXPECT_EQ(entry_->cursor, 100000);
  entry_->draw();
  // The boundary hit depends on the font and the scroll, so the checks below ask only for a
  // position inside the text.
  EXPECT_TRUE(entry_->on_button_press(700, 28, 1));
  EXPECT_GE(entry_->cursor, 0);
  EXPECT_LE(entry_->cursor, 100000);
  // The press above was never released, so this motion still counts as dragging.
  EXPECT_TRUE(entry_->on_motion(-1000000, 0));
  // Collapses the selection to 0. Otherwise the typed bytes would replace the selected text and
  // the final size would be wrong.
  EXPECT_TRUE(entry_->on_key(kHome, ""));
  EXPECT_EQ(entry_->scroll_x, 0);
  entry_->draw();
  // The typed bytes are inserted, not the keysym, so one key event adds three bytes.
  EXPECT_TRUE(entry_->on_key('x', "xyz"));
  EXPECT_EQ(entry_->text.size(), 100003u);
}

}  // namespace
