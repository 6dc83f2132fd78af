// Drawing-kit benchmarks on the headless display: card rasterising (cache
// miss) and compositing (hit) for every control size of the window, rounded
// fills and text widths, under the built-in design and a nord design.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "native/backend.h"
#include "styles.h"
#include "tm_design.h"
#include "tm_themes.h"
#include "x11_win32.h"
#include "xf_caches.h"
#include "xf_card.h"
#include "xf_design.h"
#include "xf_rounded.h"

namespace {

struct Env {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
};

// Built on the first call and shared by the benchmarks from then on. The display is never closed,
// so window, context and font stay valid until the process ends.
Env& env() {
  static Env e = [] {
    Env made;
    native::set_headless(true);
    made.display = XOpenDisplay(nullptr);
    if (made.display == nullptr) return made;
    const int screen = TMXDefaultScreen(made.display);
    made.window = XCreateSimpleWindow(made.display, TMXRootWindow(made.display, screen), 20, 20,
                                      760, 560, 1, 0, 0x2e3440);
    XMapWindow(made.display, made.window);
    made.gc = TMXDefaultGC(made.display, screen);
    made.font = xf::load_font_cached(made.display, "-misc-fixed-medium-r-normal--13-*");
    return made;
  }();
  return e;
}

// The controls the window draws: entries, buttons and the text view.
struct Control {
  const char* name;
  int x, y, w, h;
  double strength;  // entries and the view cast half the shadow of a button
};
// The first benchmark argument is an index into this table, and card_args takes its length from
// it, so a new row is measured without further changes.
const Control kControls[] = {
    {"entry_595x32", 145, 12, 595, 32, 0.5},   {"button_160x34", 20, 94, 160, 34, 1.0},
    {"button_140x34", 190, 94, 140, 34, 1.0},  {"button_190x34", 340, 94, 190, 34, 1.0},
    {"view_720x348", 20, 164, 720, 348, 0.5},
};

// design 0: the built-in design (no theme); 1: what --theme nord derives.
void use_design(int design) {
  // The design is shared state that outlives a benchmark. Resetting it first keeps nord settings
  // from leaking into a later run of design 0.
  xf::design_ref() = xf::Design{};
  if (design == 1) tm_apply_design(tm_theme_find("nord"));
}

// Sets only the widget's own colours, shape and font. It does not switch the design, so the card
// benchmarks call use_design first.
SStyle style_for(int design) {
  SStyle s;
  s.bg = design == 1 ? Srgb{59, 66, 82} : Srgb{225, 225, 225};
  s.border = design == 1 ? Srgb{76, 86, 106} : Srgb{60, 60, 60};
  s.fg = design == 1 ? Srgb{236, 239, 244} : Srgb{20, 20, 20};
  // The packed pixels are derived from the same RGB values, so the two forms of a colour cannot
  // disagree.
  s.bg_pixel = xf::packed_color(s.bg.r, s.bg.g, s.bg.b);
  s.border_pixel = xf::packed_color(s.border.r, s.border.g, s.border.b);
  s.has_rgb = true;
  s.radius = 6;
  s.line_width = 1;
  s.font = env().font;
  return s;
}

// Works out colours and radius anew on every call, so hits and misses both include that cost.
// Corners are passed as two points: the entry at 145, 12 of 595 x 32 ends at 740, 44.
bool draw(const Control& c, const SStyle& s) {
  const Env& e = env();
  const xf::CardColors colors = xf::card_colors(s);
  const int radius = xf::fill_card_radius(s, c.w, c.h);
  return xf::draw_card(e.display, e.window, e.gc, c.x, c.y, c.x + c.w, c.y + c.h, radius,
                       colors.top, colors.bottom, colors.border, c.strength, nullptr);
}

void label(benchmark::State& state, const Control& c, int design) {
  state.SetLabel(std::string(c.name) + (design == 1 ? " nord" : " default"));
}

void BM_CardMiss(benchmark::State& state) {
  const Control& c = kControls[state.range(0)];
  const int design = static_cast<int>(state.range(1));
  use_design(design);
  const SStyle s = style_for(design);
  for (auto _ : state) {
    // Emptying the cache inside the loop forces every draw to rasterise again; the clearing itself
    // is timed too.
    xf::card_cache().clear();
    benchmark::DoNotOptimize(draw(c, s));
  }
  label(state, c, design);
}

void BM_CardHit(benchmark::State& state) {
  const Control& c = kControls[state.range(0)];
  const int design = static_cast<int>(state.range(1));
  use_design(design);
  const SStyle s = style_for(design);
  xf::card_cache().clear();
  // This untimed draw puts the card into the emptied cache, so even the first timed round finds
  // it. If it fails, SkipWithError makes the loop below run no rounds.
  if (!draw(c, s)) state.SkipWithError("card not drawn");
  for (auto _ : state) benchmark::DoNotOptimize(draw(c, s));
  label(state, c, design);
}

// What a widget's background costs: a card hit under nord, a flat fill without a theme.
void BM_FillRoundedRect(benchmark::State& state) {
  const Control& c = kControls[state.range(0)];
  const int design = static_cast<int>(state.range(1));
  use_design(design);
  const SStyle s = style_for(design);
  const Env& e = env();
  for (auto _ : state) {
    xf::fill_rounded_rect(e.display, e.window, e.gc, s, c.x, c.y, c.x + c.w, c.y + c.h);
    // The outline follows the fill, which would otherwise paint over it; the two are timed as one
    // background.
    xf::draw_rounded_outline(e.display, e.window, e.gc, s, c.x, c.y, c.x + c.w, c.y + c.h);
  }
  label(state, c, design);
}

// Registers 2 designs x 5 controls = 10 runs for each benchmark, the five controls under design 0
// first. The order {control, design} must match range(0) and range(1) in the benchmarks.
void card_args(benchmark::internal::Benchmark* b) {
  for (int design : {0, 1})
    for (int control = 0; control < static_cast<int>(std::size(kControls)); ++control)
      b->Args({control, design});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CardMiss)->Apply(card_args);
BENCHMARK(BM_CardHit)->Apply(card_args);
BENCHMARK(BM_FillRoundedRect)->Apply(card_args);

void BM_TextWidthHit(benchmark::State& state) {
  XFontStruct* font = env().font;
  const std::string text = "seconds between samples, 0 to 2 (empty = 1.0)";
  // Measures the text once before the loop, so that the timed calls find its width in the cache.
  xf::text_width_cached(font, text);
  for (auto _ : state) benchmark::DoNotOptimize(xf::text_width_cached(font, text));
}
BENCHMARK(BM_TextWidthHit);

void BM_TextWidthMiss(benchmark::State& state) {
  XFontStruct* font = env().font;
  std::string text = "cpu0  [#########...............................]  23.5%  ";
  const std::size_t stem = text.size();
  unsigned long n = 0;
  for (auto _ : state) {
    // Cutting the text back to its stem and adding the next number gives endings 0, 1, 2 and so
    // on, so no round repeats a text from earlier in the loop. Building the string is part of the
    // time.
    text.resize(stem);
    text += std::to_string(n++);
    benchmark::DoNotOptimize(xf::text_width_cached(font, text));
  }
}
BENCHMARK(BM_TextWidthMiss);

void BM_FitText(benchmark::State& state) {
  const SStyle s = style_for(1);
  const std::string text = "Show example data with a longer caption than fits";
  // The caption has 49 characters, so 150 pixels leave about 3 for each. The style matters here
  // for its font; no design is applied first.
  for (auto _ : state) benchmark::DoNotOptimize(xf::fit_text(s, text, 150));
}
BENCHMARK(BM_FitText);

}  // namespace
