// Draws the application's widget layout (labels, entries, buttons, text view)
// without a theme, with "nord" (also flat) and "catppuccin-latte", and writes
// each picture as a PPM file into the working directory (the build's tests/
// under ctest) to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "widget_test_util.h"

namespace {

using namespace widget_test;

class WidgetGalleryTest : public WidgetWindow {
 protected:
  // Paints every widget of the window layout once; returns the window pixels.
  std::vector<uint32_t> paint(const TmTheme* theme) {
    use_theme(theme);
    const uint32_t background =
        theme ? rgb_pixel({theme->bg.r, theme->bg.g, theme->bg.b}) : 0xffffff;
    XSetForeground(display_, gc_, background);
    XFillRectangle(display_, window_, gc_, 0, 0, kWindowWidth, kWindowHeight);

    GtkLabel* interval_label = make_label("Interval:", 20, 17, 115, 22);
    GtkLabel* frames_label = make_label("Frames:", 20, 57, 115, 22);
    GtkEntry* interval = make_entry("seconds between samples, 0 to 2 (empty = 1.0)", 12);
    GtkEntry* frames = make_entry("frames to draw, 1 to 5 (empty = 1)", 52);
    GtkButton* draw = make_button("Draw frames", 20, 160);
    GtkButton* selftest = make_button("Run selftest", 190, 140);
    GtkButton* mock = make_button("Show example data", 340, 190);
    GtkLabel* status = make_label("mock data (launch)", 20, 136, 720, 22);
    // Too long for the line: it ends in an ellipsis.
    GtkLabel* summary = make_label(
        "mivane: GUI interval must be over 0 to 2 seconds and frames 1 to 5 (empty = 1.0s / 1 "
        "frame)",
        20, 520, 720, 22);
    GtkTextView view;
    view.bind_gui_globals();
    view.x1 = 20, view.y1 = 164, view.x2 = 740, view.y2 = 512;
    view.editable = false;
    for (int frame = 0; frame < 20; ++frame) {
      const int busy = (frame * 7) % 41;
      view.text += "cpu" + std::to_string(frame % 10) + "  [" + std::string(busy, '#') +
                   std::string(40 - busy, ' ') + "] " + std::to_string(busy * 5 / 2) + "%\n";
    }

    // Some state worth seeing: a focused entry with a selection, a focused
    // button, a pressed one, a focused view with its caret.
    interval->set_text("0.5");
    frames->on_button_press(frames->text_x(), 68, 1);
    frames->set_text("3 frames");
    frames->anchor = 2;
    frames->cursor = 8;
    draw->has_focus = true;
    selftest->on_button_press(260, 110, 1);
    view.on_button_press(200, 200, 1);

    for (GtkLabel* label : {interval_label, frames_label}) label->draw();
    interval->draw();
    frames->draw();
    for (GtkButton* button : {draw, selftest, mock}) button->draw();
    status->draw();
    view.draw();
    summary->draw();

    for (GtkLabel* label : {interval_label, frames_label, status, summary}) delete label;
    delete interval;
    delete frames;
    for (GtkButton* button : {draw, selftest, mock}) delete button;
    return pixels();
  }

  void keep(const std::string& file, const std::vector<uint32_t>& picture) {
    ASSERT_TRUE(write_ppm(file, picture, kWindowWidth, kWindowHeight));
    std::printf("picture: %s\n", file.c_str());
  }
};

TEST_F(WidgetGalleryTest, PlainAndThemedPicturesAreWritten) {
  const auto plain = paint(nullptr);
  keep("widget_gallery_plain.ppm", plain);
  const auto nord = paint(theme_named("nord"));
  keep("widget_gallery_nord.ppm", nord);
  const auto latte = paint(theme_named("catppuccin-latte"));
  keep("widget_gallery_latte.ppm", latte);
  setenv("TAMSEL_ROUNDED", "off", 1);
  const auto flat = paint(theme_named("nord"));
  keep("widget_gallery_nord_flat.ppm", flat);
  unsetenv("TAMSEL_ROUNDED");

  EXPECT_NE(plain, nord);
  EXPECT_NE(nord, latte);
  EXPECT_NE(flat, nord);
  // The polished look casts shadows outside the widgets' rectangles: the gap
  // between the button row and the status line is no longer the plain background.
  const TmTheme* theme = theme_named("nord");
  const uint32_t bg = rgb_pixel({theme->bg.r, theme->bg.g, theme->bg.b});
  EXPECT_NE(nord[static_cast<std::size_t>(131) * kWindowWidth + 100], bg);
  EXPECT_EQ(plain[static_cast<std::size_t>(131) * kWindowWidth + 100], 0xffffffu);
}

}  // namespace
