// text_bench.cpp: text on the headless backend in a 760 x 560 window, glyph
// cache warm: XDrawString of a 40-character line and XTextWidth of the same line.
#include <benchmark/benchmark.h>

#include "native/backend.h"
#include "x11_win32.h"

namespace {

constexpr char kLine[] = "cpu3 [||||||||||||||||||||      ]  61.5%";
// sizeof counts the closing NUL as well, so 41 - 1 gives the 40 characters passed as the length to
// both calls.
constexpr int kLength = sizeof kLine - 1;
static_assert(kLength == 40, "a 40-character line");

// Built afresh in each benchmark function. A failed open leaves the later members null, so ok()
// must be checked before any of them is used.
struct Scene {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;

  explicit Scene(const char* font_name) {
    // Must come before XOpenDisplay, so that the display opens headless and needs no X server.
    native::set_headless(true);
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, TMXRootWindow(display, 0), 0, 0, 760, 560, 0, 0,
                                 0xffffff);
    gc = XCreateGC(display, window, 0, nullptr);
    font = XLoadQueryFont(display, font_name);
    // Without the font, ok() is false and the benchmark is skipped instead of timing some other
    // font.
    if (font) XSetFont(display, gc, font->fid);
    XDrawString(display, window, gc, 10, 20, kLine, kLength);  // warms the glyph cache
  }
  ~Scene() {
    if (display) XCloseDisplay(display);
  }
  bool ok() const { return display && window && gc && font; }
};

const char* font_name(int64_t role) {
  return role == 0 ? "-misc-fixed-medium-r-normal--13-*" : "-adobe-helvetica-medium-r-normal--13-*";
}

void BM_DrawString40(benchmark::State& state) {
  Scene scene(font_name(state.range(0)));
  if (!scene.ok()) return state.SkipWithError("no display or font");
  int y = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(XDrawString(scene.display, scene.window, scene.gc, 10, y, kLine, kLength));
    // Moves the baseline down 16 pixels a draw: 20, 36, ... 532, 548, then back to 20, which keeps
    // the text inside the 560-pixel height.
    y = y >= 540 ? 20 : y + 16;
  }
  // An item is one character, so the report's rate is characters per second, not lines.
  state.SetItemsProcessed(state.iterations() * kLength);
  state.SetLabel(state.range(0) == 0 ? "monospaced" : "proportional");
}
BENCHMARK(BM_DrawString40)->Arg(0)->Arg(1);

void BM_TextWidth40(benchmark::State& state) {
  Scene scene(font_name(state.range(0)));
  if (!scene.ok()) return state.SkipWithError("no display or font");
  // Uses only the font; the window and GC exist here because Scene serves both benchmarks.
  for (auto _ : state) benchmark::DoNotOptimize(XTextWidth(scene.font, kLine, kLength));
  state.SetItemsProcessed(state.iterations() * kLength);
  state.SetLabel(state.range(0) == 0 ? "monospaced" : "proportional");
}
BENCHMARK(BM_TextWidth40)->Arg(0)->Arg(1);

}  // namespace
