// event_latency_xvfb_bench.cpp: time from a close request that a second X client
// sends to our waiting window to its return from XNextEvent. Needs an X server
// in DISPLAY; bench/idle_cpu_xvfb.sh runs it against a private Xvfb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "x11_win32.h"
#include "xcb_sender.h"

namespace {

constexpr char kTitle[] = "mivane event latency";

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A mapped window that has had its first Expose, or 0 without a server.
Window open_window(Display*& display) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window window = XCreateSimpleWindow(display, 1, 0, 0, 160, 120, 0, 0, 0);
  XStoreName(display, window, kTitle);
  XSelectInput(display, window, ExposureMask | StructureNotifyMask);
  XMapWindow(display, window);
  XFlush(display);
  XEvent e;
  do XNextEvent(display, &e);
  while (e.type != Expose);
  return window;
}

void BM_CloseRequestToNextEvent(benchmark::State& state) {
  Display* display = nullptr;
  if (open_window(display) == 0) {
    state.SkipWithError("no X server in DISPLAY (see bench/idle_cpu_xvfb.sh)");
    return;
  }
  bench_support::XcbSender sender;
  if (!sender.find(kTitle)) {
    state.SkipWithError("the window is not on the server");
    XCloseDisplay(display);
    return;
  }
  // The sender waits until the window is back in XNextEvent before it sends.
  std::atomic<uint64_t> armed{0};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent_at{0};
  std::thread sending([&] {
    uint64_t sent = 0;
    while (!stop.load()) {
      if (armed.load() == sent) {
        std::this_thread::yield();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      sent_at.store(now_ns());
      sender.send_close();
      ++sent;
    }
  });
  std::vector<double> samples;
  for (auto _ : state) {
    armed.fetch_add(1);
    XEvent e;
    do XNextEvent(display, &e);
    while (e.type != ClientMessage);
    const double seconds = double(now_ns() - sent_at.load()) / 1e9;
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  stop.store(true);
  sending.join();
  XCloseDisplay(display);
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p90_us"] = samples[samples.size() * 9 / 10];
  state.counters["max_us"] = samples.back();
}
BENCHMARK(BM_CloseRequestToNextEvent)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
