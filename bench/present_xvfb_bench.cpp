// present_xvfb_bench.cpp: what XFlush costs under a private Xvfb for a 760 x 560
// window: after a full-window change, after a 160 x 34 (one widget) change and
// with nothing changed, beside memcpy of the buffer and a bare
// xcb_shm_put_image + round trip of the same buffer, all in the same run.
// Goals: full <= 1.5x the bare put, 160 x 34 <= 0.2x it, nothing changed sends
// nothing (puts_per_flush and bytes_per_flush 0). x_bare_shm_put is the ratio
// to bare puts made between the flushes. "CallOnly" times XFlush alone, the
// others XFlush and the server's work; BM_BareCopyShmPutRoundTrip adds to the
// bare put the copy that presenting from a private buffer must make.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display_internal.h"
#include "native/xcb_backend.h"
#include "xvfb.h"

namespace {

constexpr int kWidth = 760, kHeight = 560;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mean seconds of memcpy of the buffer, measured first in the run.
double g_memcpy_seconds = 0;

// The floor for showing a whole buffer: one ShmPutImage of a segment that
// already holds the pixels, plus a round trip, on a client of its own with a
// window of the same size beside ours.
class BarePut {
 public:
  BarePut() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t no_background = XCB_BACK_PIXMAP_NONE;
    xcb_create_window(c_, screen_->root_depth, window_, screen_->root, 800, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXMAP,
                      &no_background);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    const uint32_t no_exposures = 0;
    xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    const int shmid = shmget(IPC_PRIVATE, kBytes, IPC_CREAT | 0600);
    if (shmid < 0) return;
    void* addr = shmat(shmid, nullptr, 0);
    seg_ = xcb_generate_id(c_);
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, uint32_t(shmid), 0));
    shmctl(shmid, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1)) return;
    pixels_ = static_cast<uint32_t*>(addr);
    if (error) {
      std::free(error);
      return;
    }
    for (size_t i = 0; i < kBytes / 4; ++i) pixels_[i] = uint32_t(i * 2654435761u) & 0xffffff;
    ok_ = true;
  }
  ~BarePut() {
    if (ok_) xcb_shm_detach(c_, seg_);
    if (pixels_) shmdt(pixels_);
    xcb_disconnect(c_);
  }
  bool ok() const { return ok_; }
  // Seconds for one put of the whole buffer and the round trip after it;
  // with `source`, the buffer is first copied into the segment.
  double put(const uint32_t* source = nullptr) {
    const auto start = Clock::now();
    if (source) std::memcpy(pixels_, source, kBytes);
    xcb_shm_put_image(c_, window_, gc_, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0,
                      screen_->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg_, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return seconds_since(start);
  }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_shm_seg_t seg_ = 0;
  uint32_t* pixels_ = nullptr;
  bool ok_ = false;
};

// One private Xvfb, one mapped window of the display layer and the bare
// client beside it, for the whole run.
struct Scene {
  Scene() : xvfb(options()) {
    if (!xvfb.ok()) {
      error = xvfb.error();
      return;
    }
    native::set_headless(false);
    display = XOpenDisplay(nullptr);
    if (!display) {
      error = "XOpenDisplay failed under Xvfb";
      return;
    }
    window = XCreateSimpleWindow(display, 1, 0, 0, kWidth, kHeight, 0, 0, 0xffffff);
    XMapWindow(display, window);
    gc = XCreateGC(display, window, 0, nullptr);
    native::XcbStats stats;
    if (!native::xcb_stats(*backend(), stats) || !stats.shm) error = "MIT-SHM is not in use";
    bare = std::make_unique<BarePut>();
    if (!bare->ok()) error = "the bare client cannot use MIT-SHM";
  }
  ~Scene() {
    bare.reset();
    if (display) XCloseDisplay(display);
  }
  static XvfbOptions options() {
    XvfbOptions o;
    o.width = 1920;
    o.height = 1080;
    return o;
  }
  native::Backend* backend() { return x11w::g_display->backend.get(); }
  native::XcbStats stats() {
    native::XcbStats s;
    native::xcb_stats(*backend(), s);
    return s;
  }

  Xvfb xvfb;
  std::string error;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  std::unique_ptr<BarePut> bare;
};

Scene& scene() {
  static Scene s;
  return s;
}

bool ready(benchmark::State& state) {
  if (!scene().error.empty()) {
    state.SkipWithError(scene().error.c_str());
    return false;
  }
  return true;
}

// Medians of five runs of a fixed count (each iteration also makes a bare
// put): other load on the machine moves single runs a lot.
void measured(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(400)->Repetitions(5)->DisplayAggregatesOnly(true);
}

void BM_MemcpyBuffer(benchmark::State& state) {
  std::vector<uint32_t> from(kBytes / 4, 0x123456), to(kBytes / 4);
  const auto start = Clock::now();
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  g_memcpy_seconds = seconds_since(start) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_MemcpyBuffer);

void BM_BareShmPutRoundTrip(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) state.SetIterationTime(scene().bare->put());
}
BENCHMARK(BM_BareShmPutRoundTrip)->Apply(measured);

// The same with a copy of a private buffer into the segment first: the least
// any presenter pays whose pixels are not drawn in shared memory.
void BM_BareCopyShmPutRoundTrip(benchmark::State& state) {
  if (!ready(state)) return;
  std::vector<uint32_t> buffer(kBytes / 4, 0x336699);
  for (auto _ : state) {
    buffer[size_t(state.iterations()) % buffer.size()] ^= 1;
    state.SetIterationTime(scene().bare->put(buffer.data()));
  }
}
BENCHMARK(BM_BareCopyShmPutRoundTrip)->Apply(measured);

// Times XFlush after `change` drew into the window; with `sync` also the
// server's work (a round trip, as in the bare put), else what the caller
// waits. Every iteration also times a bare put, so that the ratio compares
// the two under the same load.
template <typename Change>
void flush_after(benchmark::State& state, Change change, bool sync) {
  if (!ready(state)) return;
  Scene& s = scene();
  native::xcb_round_trip(*s.backend());
  const native::XcbStats before = s.stats();
  double timed = 0, bare = 0;
  uint32_t colour = 0;
  for (auto _ : state) {
    change(colour++ & 0xffffff);
    const auto start = Clock::now();
    XFlush(s.display);
    if (sync) native::xcb_round_trip(*s.backend());
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    timed += took;
    native::xcb_round_trip(*s.backend());
    bare += s.bare->put();
  }
  const native::XcbStats after = s.stats();
  const double n = double(state.iterations());
  state.counters["puts_per_flush"] = double(after.shm_puts + after.put_requests -
                                            before.shm_puts - before.put_requests) / n;
  state.counters["bytes_per_flush"] = double(after.bytes_sent - before.bytes_sent) / n;
  state.counters["bare_put_us"] = bare / n * 1e6;
  state.counters["x_bare_shm_put"] = timed / bare;
  if (g_memcpy_seconds > 0) state.counters["x_memcpy"] = timed / n / g_memcpy_seconds;
}

void full_change(uint32_t colour) {
  XSetForeground(scene().display, scene().gc, colour);
  XFillRectangle(scene().display, scene().window, scene().gc, 0, 0, kWidth, kHeight);
}
void widget_change(uint32_t colour) {
  XSetForeground(scene().display, scene().gc, colour);
  XFillRectangle(scene().display, scene().window, scene().gc, 300, 260, 160, 34);
}
void no_change(uint32_t) {}

// With the server's work: the screen shows the change when these return.
void BM_XFlushFullChange(benchmark::State& state) { flush_after(state, full_change, true); }
void BM_XFlushWidgetChange(benchmark::State& state) { flush_after(state, widget_change, true); }
// The XFlush call alone, as the program's thread pays it.
void BM_XFlushFullChangeCallOnly(benchmark::State& state) {
  flush_after(state, full_change, false);
}
void BM_XFlushWidgetChangeCallOnly(benchmark::State& state) {
  flush_after(state, widget_change, false);
}
void BM_XFlushNothingChanged(benchmark::State& state) { flush_after(state, no_change, false); }

BENCHMARK(BM_XFlushFullChange)->Apply(measured);
BENCHMARK(BM_XFlushWidgetChange)->Apply(measured);
BENCHMARK(BM_XFlushFullChangeCallOnly)->Apply(measured);
BENCHMARK(BM_XFlushWidgetChangeCallOnly)->Apply(measured);
BENCHMARK(BM_XFlushNothingChanged)->Apply(measured);

}  // namespace
