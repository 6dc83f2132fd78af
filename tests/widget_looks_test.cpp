// How the widgets look across the looks: in the flat look (no theme, or a
// theme with TAMSEL_ROUNDED=off) the faces are square with crisp corners, and
// in every theme and the default look the texts read on what they are drawn on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_text_view.h"
#include "widget_test_util.h"

namespace {

using namespace widget_test;

class WidgetLooksTest : public WidgetWindow {
 protected:
  // WCAG 2 relative luminance and contrast ratio, from 1 to 21.
  static double luminance(uint32_t pixel) {
    auto channel = [](uint32_t c) {
      const double v = c / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(pixel >> 16 & 255) + 0.7152 * channel(pixel >> 8 & 255) +
           0.0722 * channel(pixel & 255);
  }
  static double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  }
  // The ink of a text drawn over `ground` in the box: the pixel standing out
  // most from it (a glyph's fully covered core).
  uint32_t ink(int x, int y, int w, int h, uint32_t ground) const {
    uint32_t best = ground;
    for (uint32_t p : pixels(x, y, w, h))
      if (contrast(p, ground) > contrast(best, ground)) best = p;
    return best;
  }
  // The face shade of column x, rows y1 .. y2, that stands out least from `colour`.
  uint32_t weakest_face(int x, int y1, int y2, uint32_t colour) const {
    uint32_t weakest = pixel(x, y1);
    for (int y = y1; y <= y2; ++y)
      if (contrast(pixel(x, y), colour) < contrast(weakest, colour)) weakest = pixel(x, y);
    return weakest;
  }
};

struct Look {
  const char* theme;  // empty: the default look
  bool flat;          // TAMSEL_ROUNDED=off
};
std::string look_name(const Look& look) {
  return std::string(*look.theme ? look.theme : "default look") + (look.flat ? ", flat" : "");
}
std::vector<Look> every_look() {
  std::vector<Look> looks{{"", false}};
  for (const TmTheme& theme : kTmThemes) {
    looks.push_back({theme.id, false});
    looks.push_back({theme.id, true});
  }
  return looks;
}

// Text at least 4.5 : 1 on its face; the placeholder at least 3 : 1 and
// visibly lighter than the text (weaker on the face, and 1.4 : 1 from it); a selection
// at least 3 : 1 on the face, with its text at least 4.5 : 1 on it. Read back
// from the pixels of the application's frames entry, view and a button.
TEST_F(WidgetLooksTest, TextsPlaceholdersAndSelectionsReadInEveryLook) {
  for (const Look& look : every_look()) {
    SCOPED_TRACE(look_name(look));
    if (look.flat) setenv("TAMSEL_ROUNDED", "off", 1);
    use_theme(*look.theme ? theme_named(look.theme) : nullptr);
    GtkEntry* entry = make_entry("frames to draw, 1 to 5 (empty = 1)", 52);
    const int y1 = entry->y1, y2 = entry->y2, u = entry->text_x();
    const int face_x = entry->x2 - 40;

    clear_window();
    entry->draw();
    const uint32_t ph_face = weakest_face(face_x, y1 + 6, y2 - 6, pixel(face_x, (y1 + y2) / 2));
    const uint32_t placeholder = ink(u, y1 + 4, 280, 24, ph_face);

    entry->set_text("0123456789 frames");
    clear_window();
    entry->draw();
    const uint32_t face = weakest_face(face_x, y1 + 6, y2 - 6, ink(u, y1 + 4, 140, 24, ph_face));
    const uint32_t text = ink(u, y1 + 4, 140, 24, face);
    EXPECT_GE(contrast(text, face), 4.5) << "entry text";
    EXPECT_GE(contrast(placeholder, ph_face), 3.0) << "placeholder";
    EXPECT_LT(contrast(placeholder, ph_face), contrast(text, ph_face)) << "placeholder";
    EXPECT_GE(contrast(placeholder, text), 1.4) << "placeholder beside the text";

    entry->has_focus = true;
    entry->caret_on = false;
    entry->anchor = 0;
    clear_window();
    entry->draw();
    const uint32_t selection = pixel(u + 1, y1 + 5);
    const uint32_t selected = ink(u, y1 + 4, 140, 24, selection);
    const uint32_t focused_face = weakest_face(face_x, y1 + 6, y2 - 6, selection);
    EXPECT_GE(contrast(selection, focused_face), 3.0) << "selection";
    EXPECT_GE(contrast(selected, selection), 4.5) << "selected text";
    delete entry;

    GtkTextView view;
    view.bind_gui_globals();
    view.x1 = 20, view.y1 = 164, view.x2 = 740, view.y2 = 512;
    view.text = "cpu0  [##########          ]  25%";
    clear_window();
    view.draw();
    const uint32_t view_face = weakest_face(600, 170, 190, ink(30, 168, 300, 20, pixel(600, 180)));
    EXPECT_GE(contrast(ink(30, 168, 300, 20, view_face), view_face), 4.5) << "view text";

    GtkButton* button = make_button("Draw frames", 20, 160);
    clear_window();
    button->draw();
    const uint32_t button_face = weakest_face(40, 100, 122, ink(60, 100, 80, 22, pixel(40, 111)));
    EXPECT_GE(contrast(ink(60, 100, 80, 22, button_face), button_face), 4.5) << "button text";
    delete button;
    unsetenv("TAMSEL_ROUNDED");
  }
}

// Each widget's own rectangle, drawn alone on a cleared window: the corner
// pixel is the outline's, the one diagonally inside it the face's.
TEST_F(WidgetLooksTest, FlatLookHasSquareCrispCorners) {
  struct Look {
    const char* theme;
    const char* rounded;
  } looks[] = {{"", nullptr}, {"nord", "off"}, {"github-light", "0"}};
  for (const Look& look : looks) {
    SCOPED_TRACE(std::string(look.theme) + " TAMSEL_ROUNDED=" + (look.rounded ? look.rounded : ""));
    if (look.rounded) setenv("TAMSEL_ROUNDED", look.rounded, 1);
    use_theme(*look.theme ? theme_named(look.theme) : nullptr);
    const SStyle style = g_styles->resolve("");
    const uint32_t border = rgb_pixel(style.border);

    GtkButton* button = make_button("Draw frames", 20, 160);
    GtkEntry* entry = make_entry("frames to draw", 52);
    GtkTextView view;
    view.bind_gui_globals();
    view.x1 = 20, view.y1 = 164, view.x2 = 740, view.y2 = 512;
    struct Corner {
      const char* widget;
      int x1, y1, x2, y2;
      uint32_t face;
    } corners[] = {
        {"button", 20, 94, 180, 128, rgb_pixel(style.bg)},
        {"entry", 145, 52, 740, 84, rgb_pixel(entry->base_bg)},
        {"view", 20, 164, 740, 512, rgb_pixel(view.base_bg)},
    };
    button->draw();
    entry->draw();
    view.draw();
    for (const Corner& c : corners) {
      SCOPED_TRACE(c.widget);
      for (int x : {c.x1, c.x2})
        for (int y : {c.y1, c.y2}) EXPECT_EQ(pixel(x, y), border) << x << "," << y;
      EXPECT_EQ(pixel(c.x1 + 1, c.y1 + 1), c.face);
      EXPECT_EQ(pixel(c.x2 - 1, c.y2 - 1), c.face);
    }
    delete button;
    delete entry;
    unsetenv("TAMSEL_ROUNDED");
  }
}

}  // namespace
