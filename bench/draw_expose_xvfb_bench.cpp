// draw_expose_xvfb_bench.cpp: while "Draw frames" samples (2 s x 5 frames,
// on a thread of its own that owns the window), a second client covers the
// window and uncovers it again; timed from the uncovering to the window's
// pixels restored (its labels, entries and buttons read back from a private
// Xvfb). Goal: within 20 ms, every time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console_graph.h"
#include "console_run.h"
#include "gui_actions.h"
#include "gui_events.h"
#include "live_window_setup.h"
#include "window_pixels.h"
#include "xcb_sender.h"

namespace {

constexpr Area kControls{0, 0, 760, 132};

// Draws 5 frames of 2 s again and again until `stop`; a pause cut short by
// `stop` ends the run soon.
void keep_drawing(std::atomic<bool>& drawing, std::atomic<bool>& stop) {
  const SampleHooks window = sampling_hooks("draw");
  SampleHooks hooks = window;
  hooks.pause = [&](long long milliseconds) {
    drawing = true;
    const GuiClock::time_point end = GuiClock::now() + std::chrono::milliseconds(milliseconds);
    while (!stop && GuiClock::now() < end)
      wait_answering_expose(std::min(end, GuiClock::now() + std::chrono::milliseconds(100)));
  };
  while (!stop) logic_run({"--interval", "2", "--frames", "5"}, false, &hooks);
}

void BM_ExposeDuringDrawXvfb(benchmark::State& state) {
  std::string error;
  std::atomic<bool> opened{false}, failed{false}, drawing{false}, stop{false};
  std::thread window_thread([&] {
    if (!live_bench::open_window(GuiMode{}, false, error)) {
      failed = true;
      return;
    }
    opened = true;
    keep_drawing(drawing, stop);
  });
  while (!opened && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bench_support::XcbSender sender;
  if (failed || !sender.find("mivane - util_slabform")) {
    stop = true;
    window_thread.join();
    state.SkipWithError(failed ? error.c_str() : "the window is not on the server");
    return;
  }
  while (!drawing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_window_t window = sender.window();
  const Pixels controls = window_pixels(connection, window, kControls);
  CoveringWindow cover(connection, {0, 0, 1280, 1024});

  std::vector<double> ms;
  for (auto _ : state) {
    cover.show();
    wait_until([&] { return window_pixels(connection, window, kControls) != controls; }, 2);
    cover.hide();
    const double uncovered = now_seconds();
    auto restored = [&] { return window_pixels(connection, window, kControls) == controls; };
    while (!restored() && now_seconds() - uncovered < 5) {
    }
    const double seconds = now_seconds() - uncovered;
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  stop = true;
  window_thread.join();
  xcb_disconnect(connection);
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["max_ms"] = ms.back();
  state.counters["goal_ms"] = 20;
  state.counters["met"] = ms.back() <= 20 ? 1 : 0;
}
BENCHMARK(BM_ExposeDuringDrawXvfb)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
