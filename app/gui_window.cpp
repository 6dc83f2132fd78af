// gui_window.cpp: the widgets of the window, its styles and layout, the focus
// owner, the text setters and the full redraw.
#include "gui_window.h"

#include <array>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_text.h"
#include "styles.h"
#include "tm_themes.h"
#include "xf_retained.h"

GtkLabel* g_interval_label = nullptr;
GtkLabel* g_frames_label = nullptr;
GtkEntry* g_interval_entry = nullptr;
GtkEntry* g_frames_entry = nullptr;
GtkButton* g_draw_button = nullptr;
GtkButton* g_selftest_button = nullptr;
GtkButton* g_mock_button = nullptr;
GtkLabel* g_status_label = nullptr;
GtkLabel* g_summary_label = nullptr;
GtkTextView* g_view = nullptr;

namespace {

constexpr const char* kStyleFont = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* kViewText =
    "The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.\n\n"
    "Type here: lines wrap at the window edge,\nthe arrow keys walk the cursor, and the\n"
    "view scrolls to keep the cursor in sight.";

void (*g_view_overlay)() = nullptr;
TmWidget* g_owner = nullptr;       // the focus owner
GtkEntry* g_owner_entry = nullptr;  // the owner when it is an entry

// The widgets focus goes over, in the order of Tab.
std::array<TmWidget*, 6> focus_order() {
  return {g_interval_entry, g_frames_entry, g_draw_button, g_selftest_button, g_mock_button, g_view};
}

// `widget` owns the focus: every other widget loses has_focus. True when one
// of them showed it.
bool own_focus(TmWidget* widget) {
  bool ring_gone = false;
  for (TmWidget* other : focus_order()) {
    if (other == widget || !other->has_focus) continue;
    ring_gone = ring_gone || other->shows_focus;
    other->has_focus = false;
  }
  g_owner = widget;
  g_owner_entry = widget == g_interval_entry || widget == g_frames_entry
                      ? static_cast<GtkEntry*>(widget)
                      : nullptr;
  return ring_gone;
}

Srgb to_srgb(const TmRgb& c) { return {c.r, c.g, c.b}; }

GtkTextView* make_view() {
  auto* view = new GtkTextView();
  view->display = g_display;
  view->screen = TMXDefaultScreen(g_display);
  view->window = g_window;
  view->gc = g_gc;
  view->styles = g_styles;
  view->x1 = 20;
  view->y1 = 164;
  view->x2 = 20 + 720;
  view->y2 = 164 + 348;
  view->name = "GtkTextView";
  view->editable = false;
  view->text = kViewText;
  return view;
}

}  // namespace

GtkEntry* const& g_focused_entry = g_owner_entry;

void register_styles(SStyle_Manager& styles, const TmTheme* theme) {
  if (theme)
    styles.add_style_ex("default", to_srgb(theme->surface), to_srgb(theme->border),
                        to_srgb(theme->fg), to_srgb(theme->fg), 6, 1, kStyleFont);
  else
    styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20},
                        6, 1, kStyleFont);
  styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
                      kStyleFont);
  for (size_t i = 0; i < styles.styles.size(); ++i) {
    if (styles.styles[i].name == "default") {
      styles.current = int(i);
      break;
    }
  }
}

void make_widgets() {
  g_interval_label = make_label("Interval:", 20, 17, 115, 22);
  g_frames_label = make_label("Frames:", 20, 57, 115, 22);
  g_interval_entry = make_entry("seconds between samples, 0 to 2 (empty = 1.0)", 12);
  g_frames_entry = make_entry("frames to draw, 1 to 5 (empty = 1)", 52);
  g_draw_button = make_button("Draw frames", 20, 160);
  g_selftest_button = make_button("Run selftest", 190, 140);
  g_mock_button = make_button("Show example data", 340, 190);
  g_status_label = make_label("", 20, 136, 720, 22);
  g_status_label->use_mnemonic = false;  // program output and typed input, shown as they are
  g_view = make_view();
  g_summary_label = make_label("", 20, 520, 720, 22);
  g_summary_label->use_mnemonic = false;
  own_focus(g_interval_entry);
}

bool focus_follow_press(int x, int y) {
  if (x < 145 || x > 739) return false;
  if (y >= 12 && y <= 43) return own_focus(g_interval_entry);
  if (y >= 52 && y <= 83) return own_focus(g_frames_entry);
  return false;
}

void focus_take_press(TmWidget* widget) {
  if (widget->has_focus) own_focus(widget);
}

bool focus_cycle(KeySym keysym) {
  if (keysym != XK_Tab && keysym != XK_ISO_Left_Tab) return false;
  const std::array<TmWidget*, 6> order = focus_order();
  const int n = int(order.size()), step = keysym == XK_Tab ? 1 : n - 1;
  int at = 0;
  while (at < n && order[size_t(at)] != g_owner) ++at;
  // Hidden or insensitive widgets are passed over; with none other, the owner stays.
  for (int tries = 0; tries < n; ++tries) {
    at = (at + step) % n;
    TmWidget* next = order[size_t(at)];
    if (!next->visible || !next->sensitive) continue;
    own_focus(next);
    next->has_focus = true;
    next->shows_focus = true;
    return true;
  }
  return true;
}

void set_label_text(GtkLabel* label, const std::string& text) {
  label->text = text;
  label->sel_start = label->sel_end = -1;
}

void set_view_text(std::string text) {
  if (g_view->max_length > 0 && text.size() > size_t(g_view->max_length))
    text.resize(size_t(g_view->max_length));
  g_view->text = std::move(text);
  g_view->cursor = 0;
  g_view->scroll_row = 0;
}

void set_summary(const std::string& s) { set_label_text(g_summary_label, summary_of(s)); }

void set_view_overlay(void (*overlay)()) { g_view_overlay = overlay; }

void draw_all() {
  // The widgets' own flushes present nothing meanwhile: the screen goes from
  // the last whole picture to this one, never through a half-drawn window.
  TMXHoldPresents(g_display, g_window, True);
  // One clear for everything: the status and summary bands are cleared with
  // the window, before the cards whose shadows fall into them.
  XClearWindow(g_display, g_window);
  g_interval_label->draw();
  g_frames_label->draw();
  g_interval_entry->draw();
  g_frames_entry->draw();
  g_draw_button->draw();
  g_selftest_button->draw();
  g_mock_button->draw();
  g_status_label->draw();
  g_view->draw();
  if (g_view_overlay) g_view_overlay();
  g_summary_label->draw();
  XFlush(g_display);
  TMXHoldPresents(g_display, g_window, False);  // presents the whole window once
  xf::retained_capture(g_display, g_window);
}
