// Widget drawing and line building on the headless display, without a theme
// (argument 0) and with the design "--theme nord" applies (argument 1).
// Goals: a cached draw of one widget under 100 us, the text view's under 300 us.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "native/backend.h"
#include "styles.h"
#include "tm_design.h"
#include "tm_themes.h"
#include "xf_design.h"

namespace {

// The application's window and styles on a headless display, made once.
struct Window760 {
  Display* display = nullptr;
  SStyle_Manager* styles = nullptr;
  int screen = 0;
  Window window = 0;
};

// The static's initialiser runs on the first call only, so later calls, whatever the benchmark or
// theme, get the same display, window and style manager.
Window760& window760() {
  static Window760 w = [] {
    Window760 made;
    native::set_headless(true);
    made.display = XOpenDisplay(nullptr);
    if (made.display == nullptr) std::abort();
    made.screen = TMXDefaultScreen(made.display);
    made.window = XCreateSimpleWindow(made.display, TMXRootWindow(made.display, made.screen), 20,
                                      20, 760, 560, 1, 0, 0xffffff);
    XMapWindow(made.display, made.window);
    // Publishes the display, window and GC in the GUI globals, which make_view binds to. A
    // benchmark must therefore reach this function, through use_theme, before it makes a widget.
    g_display = made.display;
    g_window = made.window;
    g_gc = TMXDefaultGC(made.display, made.screen);
    made.styles = new SStyle_Manager(made.display, made.window, made.screen, g_gc);
    g_styles = made.styles;
    return made;
  }();
  return w;
}

// Theme 0: none; 1: nord, applied the way the option parser and the window set-up do.
void use_theme(int64_t which) {
  // Called first for its side effect too: it opens the display and creates the style manager whose
  // list is refilled below.
  Window760& w = window760();
  const TmTheme* theme = which ? tm_theme_find("nord") : nullptr;
  g_theme = theme;
  tm_theme_active_ref() = theme;
  // Both arguments run in one process, so the design goes back to its defaults before the theme is
  // applied; otherwise values from a nord run could carry over into a run without a theme.
  xf::design_ref() = xf::Design{};
  tm_apply_design(theme);
  // Drops the style of the previous run, so that the "default" added below is the only one and
  // index 0 selects it.
  w.styles->styles.clear();
  w.styles->current = 0;
  // The same font goes to both branches, so the two arguments differ in colours and design but not
  // in the style's font.
  const char* font = "-misc-fixed-medium-r-normal--13-*";
  if (theme != nullptr) {
    auto rgb = [](TmRgb c) { return Srgb{c.r, c.g, c.b}; };
    w.styles->add_style_ex("default", rgb(theme->surface), rgb(theme->border), rgb(theme->fg),
                           rgb(theme->fg), 6, 1, font);
  } else {
    w.styles->add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60},
                           {20, 20, 20}, 6, 1, font);
  }
}

// 20 frame lines of 58 characters each.
std::string frames_text() {
  std::string text;
  for (int row = 0; row < 20; ++row) {
    // The remainder is at most 40, so the space count 40 - busy below can't go negative. Row 5
    // gives 35: 35 '#' and 5 spaces.
    const int busy = (row * 7) % 41;
    std::string line = "cpu" + std::to_string(row % 10) + (row < 10 ? "  " : " ") + "[" +
                       std::string(busy, '#') + std::string(40 - busy, ' ') + "] ";
    // busy * 5 / 2 is busy as a percentage of 40 in whole numbers: 35 gives 175 / 2 = 87, shown as
    // "87.0%".
    line += std::to_string(busy * 5 / 2) + ".0%";
    // Only ever pads: the prefix, bar and percentage take at most 55 characters, even at "100.0%".
    // With its newline each row is 59 characters, so the whole text is 1180.
    line.resize(58, ' ');
    text += line + "\n";
  }
  return text;
}

// Needs the globals set by window760(), so use_theme must have run. The view is 720 x 348 pixels,
// read-only and focused.
GtkTextView make_view(const std::string& text) {
  GtkTextView view;
  view.bind_gui_globals();
  view.x1 = 20, view.y1 = 164, view.x2 = 740, view.y2 = 512;
  view.editable = false;
  view.has_focus = true;
  view.text = text;
  return view;
}

void label_theme(benchmark::State& state) { state.SetLabel(state.range(0) ? "nord" : "no theme"); }

void BM_ButtonDraw(benchmark::State& state) {
  use_theme(state.range(0));
  GtkButton* button = make_button("Show example data", 340, 190);
  button->has_focus = true;
  // Kept outside the timed loop, so that the first, uncached draw doesn't count towards the
  // cached-draw goal.
  button->draw();  // fills the caches
  for (auto _ : state) button->draw();
  delete button;
  label_theme(state);
}
BENCHMARK(BM_ButtonDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LabelDraw(benchmark::State& state) {
  use_theme(state.range(0));
  GtkLabel* label = make_label("example per-core usage, sampled over 1.0s", 20, 520, 720, 22);
  label->draw();
  for (auto _ : state) label->draw();
  delete label;
  label_theme(state);
}
BENCHMARK(BM_LabelDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EntryDraw40(benchmark::State& state) {
  use_theme(state.range(0));
  GtkEntry* entry = make_entry("seconds between samples, 0 to 2 (empty = 1.0)", 12);
  // set_text replaces the empty state, so the entry draws this text and not the hint given to
  // make_entry.
  entry->set_text("0.25 seconds between two samples, please");  // 40 characters
  entry->has_focus = true;
  entry->draw();
  for (auto _ : state) entry->draw();
  delete entry;
  label_theme(state);
}
BENCHMARK(BM_EntryDraw40)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TextViewDrawFrames(benchmark::State& state) {
  use_theme(state.range(0));
  GtkTextView view = make_view(frames_text());
  view.draw();
  for (auto _ : state) view.draw();
  label_theme(state);
}
BENCHMARK(BM_TextViewDrawFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BuildLinesFrames(benchmark::State& state) {
  use_theme(state.range(0));
  const GtkTextView view = make_view(frames_text());
  std::vector<GtkTextView::Line> lines;
  // Lets the vector grow before timing starts; the loop then passes the same vector again and can
  // reuse its storage.
  view.build_lines(lines);
  for (auto _ : state) {
    view.build_lines(lines);
    benchmark::DoNotOptimize(lines.data());
  }
  label_theme(state);
}
BENCHMARK(BM_BuildLinesFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A megabyte in the view: of frame lines, and as one paragraph of words that
// wraps into some 12 000 visual lines. No goal; it must stay far from a hang.
void BM_BuildLinesMegabyte(benchmark::State& state) {
  // Fixed to no theme, because the argument here chooses the shape of the text instead.
  use_theme(0);
  std::string text;
  // Whole units are appended until the text reaches 1,048,576 characters, so it ends slightly
  // above. The 1180-character frames take 889 copies, or 17,780 rows; the 27-character phrase
  // takes 38,837 copies and contains no newline.
  const std::string unit =
      state.range(0) ? std::string("lorem ipsum dolor sit amet ") : frames_text();
  while (text.size() < (1u << 20)) text += unit;
  const GtkTextView view = make_view(text);
  std::vector<GtkTextView::Line> lines;
  for (auto _ : state) {
    view.build_lines(lines);
    benchmark::DoNotOptimize(lines.data());
  }
  // Counts the lines left by the last iteration, which shows how far the single paragraph was
  // wrapped.
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetLabel(state.range(0) ? "one paragraph" : "frame lines");
}
BENCHMARK(BM_BuildLinesMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
