// draw_bench.cpp: drawing primitives and whole-buffer image copies on a
// 760 x 560 headless window. Whole-buffer figures carry `x_memcpy`: their time
// divided by a memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display_internal.h"

namespace {

constexpr int kWidth = 760, kHeight = 560;
// 760 x 560 pixels of 4 bytes make 1,702,400 bytes. The cast comes first so that the product is
// computed as size_t, and kBytes / 4 gives back the 425,600 pixels.
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

// Each benchmark builds one of these before its loop, so opening and closing the display stay out
// of the loop's timing.
struct Window760 {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;

  Window760() {
    // Headless mode is chosen before XOpenDisplay, so that the display opened next needs no X
    // server.
    native::set_headless(true);
    display = XOpenDisplay(nullptr);
    window = XCreateSimpleWindow(display, 1, 0, 0, kWidth, kHeight, 0, 0, 0xffffff);
    gc = XCreateGC(display, window, 0, nullptr);
  }
  ~Window760() { XCloseDisplay(display); }
};

// Nanoseconds per memcpy of the window's bytes between two warm buffers.
double memcpy_ns() {
  // Static buffers are filled on the first call only, before the clock starts. Filling them
  // touches every page, so page faults do not count as copying.
  static std::vector<uint32_t> from(kBytes / 4, 0x123456), to(kBytes / 4);
  const int rounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(to.data(), from.data(), kBytes);
    // Both calls tell the compiler that the copied bytes are observed. Without them it could drop
    // the copies and the reference would be far too small.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

// Reports the loop's time per iteration against memcpy of the same bytes.
void compare_with_memcpy(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  // The clock is read before memcpy_ns runs, or the 200 reference copies would count as the
  // benchmark's own time.
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  const double per_iteration = spent.count() / double(state.iterations());
  const double reference = memcpy_ns();
  state.counters["memcpy_ns"] = reference;
  // A loop of 1000 rounds that took 200 ms spends 200,000 ns per round; beside a memcpy of 100,000
  // ns that gives x_memcpy = 2.
  state.counters["x_memcpy"] = per_iteration / reference;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> from(kBytes / 4, 0x123456), to(kBytes / 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_FillRectangleFullWindow(benchmark::State& state) {
  Window760 w;
  uint32_t colour = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The colour changes every round, so no fill repeats the one before it. Setting it is part of
    // the measured time.
    XSetForeground(w.display, w.gc, colour++);
    XFillRectangle(w.display, w.window, w.gc, 0, 0, kWidth, kHeight);
  }
  compare_with_memcpy(state, start);
}
BENCHMARK(BM_FillRectangleFullWindow);

void BM_Line(benchmark::State& state) {
  Window760 w;
  // The width, 1 or 2, is set once outside the loop. The line runs 730 pixels across and 510 down,
  // so it is neither horizontal nor vertical.
  XSetLineAttributes(w.display, w.gc, unsigned(state.range(0)), LineSolid, CapButt, JoinMiter);
  for (auto _ : state) XDrawLine(w.display, w.window, w.gc, 10, 20, 740, 530);
}
BENCHMARK(BM_Line)->Arg(1)->Arg(2)->ArgName("width");

void BM_FillArc(benchmark::State& state) {
  Window760 w;
  // X counts angles in 64ths of a degree: the arc starts at 30 degrees and sweeps 270
  // counterclockwise, ending at 300.
  for (auto _ : state) XFillArc(w.display, w.window, w.gc, 100, 50, 400, 300, 30 * 64, 270 * 64);
}
BENCHMARK(BM_FillArc);

void BM_GetImageWholeWindow(benchmark::State& state) {
  Window760 w;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    XImage* image = XGetImage(w.display, w.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    benchmark::DoNotOptimize(image->data);
    // Each round gets a new image, so freeing it here keeps memory from growing; the figure
    // includes the allocation and the release.
    XDestroyImage(image);
  }
  compare_with_memcpy(state, start);
}
BENCHMARK(BM_GetImageWholeWindow);

void BM_PutImageWholeWindow(benchmark::State& state) {
  Window760 w;
  // One image is read before the clock starts and reused, so the loop times the put alone.
  XImage* image = XGetImage(w.display, w.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    XPutImage(w.display, w.window, w.gc, image, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  compare_with_memcpy(state, start);
  XDestroyImage(image);
}
BENCHMARK(BM_PutImageWholeWindow);

}  // namespace
