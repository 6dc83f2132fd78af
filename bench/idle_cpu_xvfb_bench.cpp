// idle_cpu_xvfb_bench.cpp: the CPU time (user + system, getrusage) a mapped
// window costs while it waits in XNextEvent for 5 s with nothing happening.
// Needs an X server in DISPLAY; bench/idle_cpu_xvfb.sh runs it against Xvfb.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "x11_win32.h"
#include "xcb_sender.h"

namespace {

constexpr char kTitle[] = "mivane idle cpu";

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_IdleWindowInNextEvent(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no X server in DISPLAY (see bench/idle_cpu_xvfb.sh)");
    return;
  }
  Window window = XCreateSimpleWindow(display, 1, 0, 0, 760, 560, 0, 0, 0x202020);
  XStoreName(display, window, kTitle);
  XSelectInput(display, window, ExposureMask | StructureNotifyMask | KeyPressMask |
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
  XMapWindow(display, window);
  XFlush(display);
  XEvent e;
  do XNextEvent(display, &e);
  while (e.type != Expose);
  bench_support::XcbSender sender;
  if (!sender.find(kTitle)) {
    state.SkipWithError("the window is not on the server");
    XCloseDisplay(display);
    return;
  }
  double spent = 0;
  for (auto _ : state) {
    const double before = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    // Only this wakes the window: 5 s later, a close request.
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      sender.send_close();
    });
    do XNextEvent(display, &e);
    while (e.type != ClientMessage);
    waker.join();
    spent = cpu_ms() - before;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                               .count());
  }
  state.counters["cpu_ms"] = spent;
  XCloseDisplay(display);
}
BENCHMARK(BM_IdleWindowInNextEvent)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
