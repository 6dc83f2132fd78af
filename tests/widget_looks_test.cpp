// How the widgets look across the looks: in the flat look (no theme, or a
// theme with TAMSEL_ROUNDED=off) the faces are square with crisp corners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_text_view.h"
#include "widget_test_util.h"

namespace {

using namespace widget_test;

class WidgetLooksTest : public WidgetWindow {};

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
