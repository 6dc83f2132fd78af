// window_bench.cpp: draw_all of the whole 760 x 560 window of mivane after
// warm-up, without a theme (theme:0) and with the design of "--theme nord"
// (theme:1); headless (goal < 1 ms) and under a private Xvfb including the
// server's handling of what the XFlush calls send (goal < 2 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "display_internal.h"
#include "gui_actions.h"
#include "gui_main.h"
#include "gui_window.h"
#include "native/backend.h"
#include "native/xcb_backend.h"
#include "tm_design.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_caches.h"
#include "xf_design.h"
#include "xf_retained.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Where { headless, xvfb };

// The window as gui_main builds it, for one backend and theme at a time.
struct Current {
  bool open = false;
  Where where = Where::headless;
  int64_t theme = -1;
  std::string error;
};
Current g_current;

std::unique_ptr<Xvfb>& xvfb() {
  static std::unique_ptr<Xvfb> server;
  return server;
}

// Closing a display leaves fonts stale and the retained copy bound to a window
// that is gone: forget them the way a fresh process starts.
void close_window() {
  if (!g_current.open) return;
  XCloseDisplay(g_display);
  g_display = nullptr;
  xf::font_cache().clear();
  xf::color_cache().clear();
  xf::text_width_cache().clear();
  xf::retained_scene() = xf::RetainedScene{};
  g_current.open = false;
}

// gui_setup echoes the example data on stdout; keep the report readable.
template <typename Body>
void quietly(Body body) {
  std::fflush(stdout);
  std::cout.flush();
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, 1);
  body();
  std::fflush(stdout);
  std::cout.flush();
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
  if (null_fd >= 0) close(null_fd);
}

// Handles what is queued the way the event loop does (the first Expose arms
// the retained scene, so later redraws end with the capture as in the program).
void pump_events() {
  XEvent event;
  while (XPending(g_display) > 0) {
    XNextEvent(g_display, &event);
    gui_dispatch(event);
  }
}

bool open_window(Where where, int64_t theme_arg) {
  if (g_current.open && g_current.where == where && g_current.theme == theme_arg) return true;
  close_window();
  g_current = Current{};
  if (where == Where::xvfb) {
    if (!xvfb()) xvfb() = std::make_unique<Xvfb>();
    if (!xvfb()->ok()) {
      g_current.error = "no private Xvfb: " + xvfb()->error();
      return false;
    }
    setenv("DISPLAY", xvfb()->display().c_str(), 1);
  }
  native::set_headless(where == Where::headless);

  // As the option parser leaves it for "--theme nord", or with no theme.
  const TmTheme* theme = theme_arg ? tm_theme_find("nord") : nullptr;
  g_theme = theme;
  g_opts.theme = theme;
  tm_theme_active_ref() = theme;
  xf::design_ref() = xf::Design{};
  tm_apply_design(theme);

  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    g_current.error = "XOpenDisplay failed";
    return false;
  }
  quietly([] { gui_setup(); });
  if (where == Where::xvfb) {
    // Without a window manager the server maps at once; wait for the Expose.
    XEvent event;
    do {
      XNextEvent(g_display, &event);
      gui_dispatch(event);
    } while (event.type != Expose);
  }
  pump_events();
  for (int i = 0; i < 20; ++i) draw_all();  // warm-up: caches and cards filled
  g_current.open = true;
  g_current.where = where;
  g_current.theme = theme_arg;
  return true;
}

native::Backend& backend() { return *x11w::g_display->backend; }

// ms_per_draw against goal_ms; met is 1 when under the goal (its median over
// the repetitions is the verdict).
void report(benchmark::State& state, double seconds, double goal_ms) {
  const double ms = seconds / double(state.iterations()) * 1e3;
  state.counters["ms_per_draw"] = ms;
  state.counters["goal_ms"] = goal_ms;
  state.counters["met"] = ms < goal_ms ? 1 : 0;
  state.counters["rounded"] = xf::rounded_on() ? 1 : 0;
  state.counters["retained_armed"] = xf::retained_scene().armed ? 1 : 0;
  state.SetLabel(state.range(0) ? "nord" : "no theme");
}

// Medians of five runs: other load on the machine moves single runs a lot.
#define WINDOW_BENCHMARK(name)                                                               \
  BENCHMARK(name)->ArgName("theme")->Arg(0)->Arg(1)->UseRealTime()->Repetitions(5)->        \
      DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond)

void BM_DrawAllHeadless(benchmark::State& state) {
  if (!open_window(Where::headless, state.range(0))) {
    state.SkipWithError(g_current.error.c_str());
    return;
  }
  const auto start = Clock::now();
  for (auto _ : state) draw_all();
  report(state, std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}
WINDOW_BENCHMARK(BM_DrawAllHeadless);

// Under Xvfb every iteration ends with a round trip, so the time includes the
// server copying what the flushes sent onto the screen.
void BM_DrawAllXvfb(benchmark::State& state) {
  if (!open_window(Where::xvfb, state.range(0))) {
    state.SkipWithError(g_current.error.c_str());
    return;
  }
  native::xcb_round_trip(backend());
  native::XcbStats before, after;
  native::xcb_stats(backend(), before);
  const auto start = Clock::now();
  for (auto _ : state) {
    draw_all();
    native::xcb_round_trip(backend());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  native::xcb_stats(backend(), after);
  const double n = double(state.iterations());
  state.counters["shm"] = after.shm ? 1 : 0;
  state.counters["presents_per_draw"] = double(after.presents - before.presents) / n;
  state.counters["puts_per_draw"] =
      double(after.shm_puts + after.put_requests - before.shm_puts - before.put_requests) / n;
  state.counters["bytes_per_draw"] = double(after.bytes_sent - before.bytes_sent) / n;
  report(state, seconds, 2.0);
}
WINDOW_BENCHMARK(BM_DrawAllXvfb);

// The same without the closing round trip: what the program's thread waits.
void BM_DrawAllXvfbCallOnly(benchmark::State& state) {
  if (!open_window(Where::xvfb, state.range(0))) {
    state.SkipWithError(g_current.error.c_str());
    return;
  }
  native::xcb_round_trip(backend());
  const auto start = Clock::now();
  for (auto _ : state) draw_all();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  native::xcb_round_trip(backend());
  report(state, seconds, 2.0);
}
WINDOW_BENCHMARK(BM_DrawAllXvfbCallOnly);

}  // namespace
