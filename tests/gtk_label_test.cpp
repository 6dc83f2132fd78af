// The label: mnemonic stripping, wrapping at spaces, dropped lines and the
// selection highlight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_label.h"
#include "widget_test_util.h"

namespace {

using widget_test::WidgetWindow;
using Lines = std::vector<std::string>;

TEST(MnemonicTest, AmpersandMarkersAreStripped) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"&Draw", "Draw"},  {"Fish && chips", "Fish & chips"}, {"end&", "end"},
      {"a&&&b", "a&b"},   {"&&&&", "&&"},                      {"&", ""},
      {"", ""},           {"no marks", "no marks"},            {"&&&", "&"},
  };
  for (const Case& c : cases) EXPECT_EQ(tm_strip_mnemonics(c.text), c.shown) << c.text;
}

class LabelTest : public WidgetWindow {
 protected:
  void SetUp() override {
    WidgetWindow::SetUp();
    label_ = make_label("Interval:", 20, 17, 115, 22);
  }
  void TearDown() override {
    delete label_;
    WidgetWindow::TearDown();
  }
  GtkLabel* label_ = nullptr;
};

TEST_F(LabelTest, FactoryAndDefaults) {
  EXPECT_EQ(label_->name, "GtkLabel");
  EXPECT_EQ(label_->text, "Interval:");
  EXPECT_EQ(label_->x2, 135);
  EXPECT_EQ(label_->y2, 39);
  EXPECT_EQ(label_->xalign, 0.0);
  EXPECT_EQ(label_->yalign, 0.5);
  EXPECT_FALSE(label_->wrap);
  EXPECT_FALSE(label_->selectable);
  EXPECT_TRUE(label_->use_mnemonic);
  EXPECT_EQ(label_->sel_start, -1);
  EXPECT_EQ(label_->sel_end, -1);
  EXPECT_EQ(label_->disabled_fg, (Srgb{140, 140, 140}));
  EXPECT_EQ(label_->selection_bg, (Srgb{160, 190, 230}));

  use_theme(widget_test::theme_named("nord"));
  GtkLabel themed;
  const TmTheme* nord = widget_test::theme_named("nord");
  EXPECT_EQ(themed.disabled_fg, (Srgb{nord->muted.r, nord->muted.g, nord->muted.b}));
  EXPECT_EQ(themed.selection_bg, (Srgb{nord->surface.r, nord->surface.g, nord->surface.b}));
}

// Without a font every byte is 8 pixels; a 100-pixel label outside rounded
// mode has 96 pixels for text (12 bytes).
TEST_F(LabelTest, WrapLinesBreaksAtSpacesToFitTheWidth) {
  const SStyle no_font;
  label_->x2 = label_->x1 + 100;
  label_->wrap = true;
  struct Case {
    const char* text;
    Lines lines;
  } cases[] = {
      {"aaa bbb ccc dddd", {"aaa bbb ccc", "dddd"}},
      {"aaaaa bbbbbb", {"aaaaa bbbbbb"}},  // exactly 96 pixels still fits
      {"aaaaa bbbbbbb", {"aaaaa", "bbbbbbb"}},
      {"abcdefghijklmnop q", {"abcdefghijklmnop", "q"}},  // a long word is never broken
      {"a  b", {"a  b"}},                                 // empty words between spaces
      {"", {""}},
      {"&File &&more text here", {"File &more", "text here"}},  // stripped before wrapping
      {"line\nbreak", {"line\nbreak"}},                         // newlines are not split
  };
  for (const Case& c : cases) {
    label_->text = c.text;
    EXPECT_EQ(label_->wrap_lines(no_font), c.lines) << c.text;
  }
  label_->wrap = false;
  label_->text = "aaa bbb ccc dddd &x";
  EXPECT_EQ(label_->wrap_lines(no_font), Lines{"aaa bbb ccc dddd x"});
  label_->use_mnemonic = false;
  EXPECT_EQ(label_->wrap_lines(no_font), Lines{"aaa bbb ccc dddd &x"});
}

TEST_F(LabelTest, WrapMeasuresWithTheStyleFontAndTheRoundedInset) {
  const SStyle style = styles_->resolve("");
  label_->wrap = true;
  label_->text = "one two three four five six";
  const int inset = 2;
  label_->x2 = label_->x1 + 2 * inset + width_of("one two three");
  EXPECT_EQ(label_->wrap_lines(style), (Lines{"one two three", "four five six"}));

  use_theme(widget_test::theme_named("nord"));
  const SStyle themed = styles_->resolve("");
  // The wider rounded inset no longer leaves room for "one two three".
  EXPECT_EQ(label_->wrap_lines(themed)[0], "one two");
}

TEST_F(LabelTest, DrawsTextWithoutBackgroundAndDropsLinesThatDoNotFit) {
  label_->draw();
  const int ink = 115 * 22 - count(0xffffff, 20, 17, 115, 22);
  EXPECT_GT(ink, 0);
  EXPECT_GT(count(0x141414, 20, 17, 115, 22), 0);  // the style's fg

  clear_window();
  label_->text = "";
  label_->draw();
  EXPECT_EQ(count(0xffffff, 0, 0, 200, 60), 200 * 60);  // an empty label draws nothing

  // Two wrapped lines in a 22-pixel label: the second is dropped, not clipped.
  clear_window();
  label_->wrap = true;
  label_->text = "aaaa bbbb";
  label_->x2 = label_->x1 + width_of("aaaa") + 6;
  ASSERT_EQ(label_->wrap_lines(styles_->resolve("")).size(), 2u);
  label_->draw();
  const int lh = font()->ascent + font()->descent + 2;
  const int top1 = 17 + (22 - 2 * lh) / 2 + lh;  // where the second line would start
  EXPECT_LT(count(0xffffff, 0, 0, 200, top1), 200 * top1);  // the first line has ink
  EXPECT_EQ(count(0xffffff, 0, top1, 200, 60), 200 * 60);
}

TEST_F(LabelTest, InsensitiveLabelUsesTheDisabledColour) {
  label_->sensitive = false;
  label_->draw();
  EXPECT_EQ(count(0x141414, 20, 17, 115, 22), 0);
  EXPECT_GT(count(0x8c8c8c, 20, 17, 115, 22), 0);
}

TEST_F(LabelTest, SelectionHighlightCoversTheSelectedBytesOfASingleLine) {
  const uint32_t highlight = rgb_pixel(label_->selection_bg);
  label_->x2 = 400;
  label_->text = "selected text";
  label_->selectable = true;
  label_->sel_start = 0;
  label_->sel_end = 8;
  label_->draw();
  const int lh = font()->ascent + font()->descent + 2;
  const int top = 17 + (22 - lh) / 2;
  const int hx = 20 + 2;  // inset outside rounded mode
  EXPECT_EQ(pixel(hx, top + 1), highlight);
  EXPECT_EQ(pixel(hx, top), 0xffffffu);
  EXPECT_EQ(pixel(hx + width_of("selected") - 1, top + lh - 2), highlight);
  EXPECT_EQ(pixel(hx + width_of("selected"), top + lh - 2), 0xffffffu);

  struct Case {
    int start, end;
    bool shown;
  } cases[] = {{-1, 5, false}, {3, 3, false}, {5, 2, false}, {14, 20, false},
               {13, 20, false}, {2, 100, true}};  // the end is cut to the text
  for (const Case& c : cases) {
    clear_window();
    label_->sel_start = c.start;
    label_->sel_end = c.end;
    label_->draw();
    EXPECT_EQ(count(highlight, 0, 0, 420, 60) > 0, c.shown) << c.start << ".." << c.end;
  }
}

TEST_F(LabelTest, ALongLineIsCutAtTheLabelsSides) {
  label_->text = std::string(40, 'H');  // far wider than the 115-pixel label
  label_->selectable = true;
  label_->sel_start = 0;
  label_->sel_end = 40;
  label_->draw();
  EXPECT_EQ(count(0xffffff, 135, 0, 625, 60), 625 * 60);
  EXPECT_GT(count(0x141414, 20, 17, 115, 22), 0);
  EXPECT_GT(count(rgb_pixel(label_->selection_bg), 130, 17, 5, 22), 0);
}

// A line wider than the label ends in "\u2026" after the last whole character
// that leaves room for it, inside the inset (the font is monospaced, so the
// expected cut is counted in characters); the label keeps its whole text.
TEST_F(LabelTest, ALineTooWideEndsInAnEllipsisAtACharacterBoundary) {
  const std::string message =
      "mivane: GUI interval must be over 0 to 2 seconds and frames 1 to 5 (empty = 1.0s / 1 "
      "frame)";
  std::string umlauts;
  for (int i = 0; i < 120; ++i) umlauts += "\u00fc";  // two bytes each
  struct Case {
    const char* theme;
    std::string text;
    std::size_t char_bytes;
  } cases[] = {{"", message, 1}, {"nord", message, 1}, {"", umlauts, 2}, {"nord", umlauts, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + " " + c.text.substr(0, 8));
    use_theme(*c.theme ? widget_test::theme_named(c.theme) : nullptr);
    const int cw = width_of("M");
    ASSERT_EQ(width_of("\u2026"), cw);
    ASSERT_EQ(width_of("\u00fc"), cw);
    const int inset = TmWidget::text_inset(font());
    const std::size_t fitting = static_cast<std::size_t>((720 - 2 * inset) / cw);
    ASSERT_LT(fitting, c.text.size() / c.char_bytes);  // the text does not fit

    GtkLabel* summary = make_label(c.text, 20, 520, 720, 22);
    clear_window();
    summary->draw();
    const std::vector<uint32_t> drawn = pixels();
    summary->text = c.text.substr(0, (fitting - 1) * c.char_bytes) + "\u2026";
    clear_window();
    summary->draw();
    EXPECT_TRUE(drawn == pixels()) << "not the text cut at a character, then \"\\u2026\"";
    EXPECT_EQ(count(0xffffff, 740 - inset, 500, 20 + inset, 60), (20 + inset) * 60);
    delete summary;
  }
  label_->text = message;
  label_->draw();
  EXPECT_EQ(label_->text, message);
}

TEST_F(LabelTest, AWrappedTwoLineLabelIsNotHighlighted) {
  label_->y2 = label_->y1 + 80;
  label_->wrap = true;
  label_->selectable = true;
  label_->text = "aaaa bbbb";
  label_->x2 = label_->x1 + width_of("aaaa") + 6;
  label_->sel_start = 0;
  label_->sel_end = 3;
  label_->draw();
  EXPECT_EQ(count(rgb_pixel(label_->selection_bg), 0, 0, 200, 120), 0);
}

}  // namespace
