// gui_fixture.h: mivane's window on the headless display for one test: the
// globals reset, set-up, the loop run over what is queued, clicks, keys, an
// Expose, and the window's pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_actions.h"
#include "gui_events.h"
#include "gui_main.h"
#include "gui_window.h"
#include "headless_display.h"
#include "native/headless.h"
#include "test_text.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_caches.h"
#include "xf_card.h"
#include "xf_design.h"
#include "xf_retained.h"

namespace gui_test {

// Windows virtual-key codes the headless backend takes.
constexpr unsigned kVkReturn = 13;
constexpr unsigned kVkTab = 9;
constexpr unsigned kVk9 = 57;
constexpr unsigned kVkSpace = 32;
constexpr unsigned kVkPageDown = 34;
constexpr unsigned kVkLeft = 37;
constexpr unsigned kVkQ = 81;

class GuiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opts = TmOptions{};
    g_theme = nullptr;
    xf::design_ref() = xf::Design{};
  }
  // The caches hold the closed display's fonts: emptied before the next opens.
  void TearDown() override {
    live_stop();  // what live mode holds belongs to this display
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
    g_theme = nullptr;
    xf::design_ref() = xf::Design{};
    // Fonts, pixels and pixmaps die with the display; the next test opens another.
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    xf::color_cache().clear();
    xf::card_cache().clear();
    xf::retained_scene() = {};
    native::set_headless(false);
  }

  void open(const GuiMode& mode = {}) {
    g_display = open_headless_display();
    ASSERT_NE(g_display, nullptr);
    gui_setup(mode);
    backend = native::HeadlessBackend::current();
    ASSERT_NE(backend, nullptr);
    native_window = backend->last_window();
  }

  // Runs the event loop over everything queued; false once it saw the close.
  bool pump() {
    XEvent event;
    while (next_window_event(event, 0))
      if (!gui_dispatch(event)) return false;
    return true;
  }
  void post_expose() {
    native::Message paint;
    paint.type = native::MessageType::Paint;
    paint.width = 760;
    paint.height = 560;
    backend->post(native_window, paint);
  }
  void click(int x, int y, int button = 1) {
    backend->post_button(native_window, true, button, x, y, Button1Mask << (button - 1));
    backend->post_button(native_window, false, button, x, y, 0);
    pump();
  }
  void key(unsigned vk, const char* text, unsigned state = 0) {
    backend->post_key(native_window, true, vk, 0, text, state);
    backend->post_key(native_window, false, vk, 0, "", state);
    pump();
  }
  // A wheel turn of `notches` (positive: up) at (x, y).
  void wheel(int x, int y, int notches) {
    backend->post_wheel(native_window, notches * 120, x, y, 0);
    pump();
  }
  uint32_t pixel(int x, int y) { return pixels(x, y, 1, 1)[0]; }
  std::vector<uint32_t> pixels(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(g_display, g_window, x, y, w, h, AllPlanes, ZPixmap);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) out.push_back(XGetPixel(image, col, row));
    XDestroyImage(image);
    return out;
  }
  // The pixels of an entry's field and its shadow.
  std::vector<uint32_t> entry_area(const GtkEntry* entry) {
    return pixels(entry->x1 - 4, entry->y1 - 4, entry->x2 - entry->x1 + 8, 40);
  }
  // The label's band looks exactly like a label that strips mnemonics
  // showing the text with every "&" doubled.
  void expect_shown_literally(GtkLabel* label) {
    ASSERT_NE(label->text.find('&'), std::string::npos);
    auto band = [&] { return pixels(label->x1, label->y1, 720, 22); };
    const auto shown = band();
    const std::string text = label->text;
    const bool use_mnemonic = label->use_mnemonic;
    std::string escaped;
    for (char c : text) escaped += c == '&' ? std::string("&&") : std::string(1, c);
    label->text = escaped;
    label->use_mnemonic = true;
    draw_all();
    EXPECT_EQ(band(), shown) << text;
    label->text = text;
    label->use_mnemonic = use_mnemonic;
  }

  native::HeadlessBackend* backend = nullptr;
  native::NativeWindow* native_window = nullptr;
};

// What a refused draw shows: its message on standard error (`err`, as
// captured), the status line, the summary line and the view.
inline void expect_draw_refused(const std::string& err) {
  const std::string message = golden_line("gui_invalid_input.txt");
  EXPECT_EQ(err, message + "\n");
  EXPECT_EQ(g_status_label->text, "draw: bad interval/frames");
  EXPECT_EQ(g_summary_label->text, message);
  EXPECT_EQ(g_view->text, message + "\n");
}

}  // namespace gui_test
