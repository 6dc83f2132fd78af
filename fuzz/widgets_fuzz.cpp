// Drives an entry and a text view with random keys (any keysym, any bytes),
// presses, motions, texts, settings and geometry, and draws them on the
// headless display; checks after every step that positions stay in the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtk_entry.h"
#include "gtk_text_view.h"
#include "native/backend.h"
#include "styles.h"
#include "tm_design.h"
#include "tm_themes.h"
#include "xf_card.h"
#include "xf_design.h"

namespace {

constexpr int kWidth = 760, kHeight = 560;

// The input, consumed front to back; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // A coordinate: mostly near the widgets, sometimes anywhere in int range.
  int coord() {
    const uint8_t kind = byte();
    if (kind < 200) return static_cast<int16_t>(byte() << 8 | byte()) % 1000;
    return static_cast<int>(u32());
  }
  std::string bytes(std::size_t max) {
    const std::size_t n = std::min<std::size_t>(byte() % (max + 1), size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Scene {
  Display* display = nullptr;
  Window window = 0;
  SStyle_Manager* styles = nullptr;
};

Scene& scene() {
  static Scene s = [] {
    Scene made;
    native::set_headless(true);
    made.display = XOpenDisplay(nullptr);
    if (made.display == nullptr) std::abort();
    const int screen = TMXDefaultScreen(made.display);
    made.window = XCreateSimpleWindow(made.display, TMXRootWindow(made.display, screen), 20, 20,
                                      kWidth, kHeight, 1, 0, 0xffffff);
    XMapWindow(made.display, made.window);
    g_display = made.display;
    g_window = made.window;
    g_gc = TMXDefaultGC(made.display, screen);
    made.styles = new SStyle_Manager(made.display, made.window, screen, g_gc);
    made.styles->add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60},
                              {20, 20, 20}, 6, 1, "-misc-fixed-medium-r-normal--13-*");
    g_styles = made.styles;
    return made;
  }();
  return s;
}

const unsigned long kKeysyms[] = {0xff0d, 0xff8d, 0xff08, 0xff09, 0xffff, 0xff50, 0xff51,
                                  0xff52, 0xff53, 0xff54, 0xff55, 0xff56, 0xff57, 0xff1b,
                                  0x20,   'a',    '0',    0xfe20, 0xffbe, 0};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// view_stale: the view's text was replaced behind its back and no view method
// ran since, so its caret may still point past the end.
void check_positions(const GtkEntry& entry, const GtkTextView& view, bool view_stale) {
  const int entry_length = static_cast<int>(entry.text.size());
  check(entry.cursor >= 0 && entry.cursor <= entry_length);
  check(entry.anchor >= 0 && entry.anchor <= entry_length);
  check(entry.scroll_x >= 0);
  if (!view_stale) check(view.cursor >= 0 && view.cursor <= static_cast<int>(view.text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Scene& s = scene();
  Input in(data, size);

  // Random geometry makes a new card per size; start each input with an empty
  // card cache so the process stays small.
  xf::card_cache().clear();
  const bool themed = in.byte() & 1;
  xf::design_ref() = xf::Design{};
  if (themed) tm_apply_design(tm_theme_find("nord"));

  GtkEntry* entry = make_entry("hint", 12);
  GtkTextView view;
  view.bind_gui_globals();
  view.x1 = 20, view.y1 = 164, view.x2 = 740, view.y2 = 512;

  bool view_stale = false;
  for (int step = 0; step < 256 && !in.empty(); ++step) {
    const uint8_t op = in.byte();
    const bool to_view = op & 0x80;
    const int kind = op % 12;
    switch (kind) {
      case 0: {  // a key: a known or a raw keysym, any bytes as its text
        const uint8_t pick = in.byte();
        const unsigned long keysym = pick < 200 ? kKeysyms[pick % (sizeof kKeysyms / sizeof *kKeysyms)]
                                                : in.u32();
        const std::string typed = in.bytes(8);
        const char* text = (pick & 1) ? typed.c_str() : nullptr;
        // A handled event or a draw brings a stale caret back into the text.
        if (to_view) {
          if (view.on_key(keysym, text ? text : "")) view_stale = false;
        } else {
          entry->on_key(keysym, text);
        }
        break;
      }
      case 1: {
        const int x = in.coord(), y = in.coord();
        const unsigned button = in.byte() % 6;
        if (to_view) {
          if (view.on_button_press(x, y, button)) view_stale = false;
          view.on_wheel(x, y, button);  // scrolls, leaves the caret as it is
        } else {
          entry->on_button_press(x, y, button);
        }
        break;
      }
      case 2:
        if (entry->dragging) entry->on_motion(in.coord(), in.coord());
        break;
      case 3:
        entry->dragging = false;
        break;
      case 4:
        entry->set_text(in.bytes(64));
        break;
      case 5: {  // new view text, repeated to grow it; the application resets the caret
        const std::string chunk = in.bytes(64);
        const int repeat = 1 + in.byte() % 64;
        view.text.clear();
        for (int i = 0; i < repeat * 16; ++i) view.text += chunk;
        if (in.byte() & 1)
          view.cursor = view.scroll_row = 0;
        else
          view_stale = true;  // left stale on purpose: the methods must cope
        break;
      }
      case 6:
        entry->editable = in.byte() & 1;
        entry->masked = in.byte() & 1;
        entry->reveal = in.byte() & 1;
        entry->align = in.byte() % 4 - 1;
        entry->case_mode = in.byte() % 3;
        entry->digits_only = in.byte() % 4 == 0;
        entry->max_length = in.byte() % 8 == 0 ? in.byte() % 16 : 0;
        entry->select_all_on_click = in.byte() % 4 == 0;
        entry->hide_selection_unfocused = in.byte() & 1;
        entry->sensitive = in.byte() % 8 != 0;
        entry->shows_focus = in.byte() % 4 != 0;
        break;
      case 7:
        view.editable = in.byte() & 1;
        view.wrap = in.byte() % 4 != 0;
        view.align = in.byte() % 4 - 1;
        view.max_length = in.byte() % 8 == 0 ? in.byte() : 0;
        view.accept_tab = in.byte() & 1;
        view.accept_return = in.byte() & 1;
        view.pad = in.byte() % 64 - 8;
        view.sensitive = in.byte() % 8 != 0;
        break;
      case 8: {  // geometry partly or wholly outside the window (the layout is the
                 // application's, so no extremes near the int range)
        TmWidget& w = to_view ? static_cast<TmWidget&>(view) : *entry;
        w.x1 = static_cast<int16_t>(in.u32() >> 8) % 3000;
        w.y1 = static_cast<int16_t>(in.u32() >> 8) % 3000;
        w.x2 = w.x1 + in.byte() * 4;
        w.y2 = w.y1 + in.byte() * 2;
        break;
      }
      case 9:
        if (in.byte() & 1) setenv("TAMSEL_ROUNDED", "off", 1);
        else unsetenv("TAMSEL_ROUNDED");
        break;
      case 10:
        view.scroll_row = static_cast<int>(in.u32() % 64) - 8;
        break;
      default:
        entry->draw();
        view.draw();
        view_stale = false;
        break;
    }
    check_positions(*entry, view, view_stale);
  }
  entry->draw();
  view.draw();
  check_positions(*entry, view, false);
  delete entry;
  unsetenv("TAMSEL_ROUNDED");
  (void)s;
  return 0;
}
