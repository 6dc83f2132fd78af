// close_during_draw_xvfb_bench.cpp: the real mivane on a private Xvfb while
// "Draw frames" samples (5 frames of 2 s), timed from the window manager's
// close request to the program's exit: the close ends the draw at once.
// Goal: within 100 ms, every time.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

#include "background_process.h"
#include "user_input.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

constexpr Area kStatus{20, 136, 720, 22};
constexpr double kGoalMs = 100;

void BM_CloseDuringDrawXvfb(benchmark::State& state) {
  Xvfb xvfb;
  xcb_connection_t* connection = xvfb.ok() ? xcb_connect(xvfb.display().c_str(), nullptr) : nullptr;
  if (connection == nullptr || xcb_connection_has_error(connection)) {
    state.SkipWithError(xvfb.ok() ? "no connection to Xvfb" : xvfb.error().c_str());
    if (connection) xcb_disconnect(connection);
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    BackgroundProcess app(MIVANE_BIN, {});
    const xcb_window_t window = wait_for_window("mivane - util_slabform");
    if (window == 0) {
      state.SkipWithError("the window did not show");
      break;
    }
    click_in(window, 300, 28);
    type_text("2");
    click_in(window, 300, 68);
    type_text("5");
    const Pixels status = window_pixels(connection, window, kStatus);
    click_in(window, 100, 110);  // "Draw frames": the status names the first frame
    wait_until([&] { return window_pixels(connection, window, kStatus) != status; }, 5);
    const double closed = now_seconds();
    send_delete_window(connection, window);
    app.wait(15);
    const double seconds = now_seconds() - closed;
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  xcb_disconnect(connection);
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  state.counters["goal_ms"] = kGoalMs;
  state.counters["met"] = ms.back() <= kGoalMs ? 1 : 0;
}
BENCHMARK(BM_CloseDuringDrawXvfb)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
