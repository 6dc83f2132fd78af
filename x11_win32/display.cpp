// display.cpp: the display record, the drawable table (root, windows, pixmaps)
// with their back buffers, presentation of window buffers, and pixmaps.
// Start at XOpenDisplay; every other call works on the tables it fills.
// Windows live in window.cpp, atoms and properties in atoms.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display_internal.h"

namespace x11w {

// Recursive because calls nest while holding it: XCreateBitmapFromData calls XCreatePixmap,
// XOpenDisplay calls XCreateGC, and a thread may make further calls between XLockDisplay and
// XUnlockDisplay.
std::recursive_mutex g_mu;
_XDisplay* g_display = nullptr;
// An id is the index plus one. Entries are not removed while the display is open, because erasing
// one would shift the ids of all that follow.
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::vector<std::unique_ptr<_XGC>> g_gcs;
uint32_t g_serial = 0;

// The table keeps ownership of the result. A freed pixmap is still found, with zero size and no
// pixels, so a non-null record does not promise a buffer.
DrawableImpl* find_drawable(Drawable d) {
  if (d == None || d > g_drawables.size()) return nullptr;
  return g_drawables[d - 1].get();
}

_XGC* resolve_gc(GC gc) {
  if (gc) return gc;
  return g_display ? g_display->default_gc : nullptr;
}

// On failure the record is left untouched. On success its old buffer is released, its whole area
// is marked damaged, and the new pixels are not cleared here, so callers fill them where the
// content matters.
bool make_dib(DrawableImpl& record, int32_t width, int32_t height) {
  // The product is taken in 64 bits, since two sides that are each within range could overflow a
  // 32-bit one.
  if (width <= 0 || height <= 0 || width > kMaxBufferSide || height > kMaxBufferSide ||
      int64_t{width} * height > kMaxBufferPixels)
    return false;
  Pixels bits;
  // A window's pixels in the backend's shared memory are presented without a copy.
  if (record.hwnd && g_display && g_display->backend) {
    native::Backend* backend = g_display->backend.get();
    // The deleter carries the backend because the memory belongs to it. A null window_buffer falls
    // through to ordinary heap memory below.
    bits = Pixels(backend->window_buffer(record.hwnd, width, height), PixelsDeleter{backend});
  }
  if (!bits) bits = Pixels(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]);
  if (!bits) return false;
  record.bits = std::move(bits);
  record.width = width;
  record.height = height;
  record.damage = {0, 0, width, height};
  return true;
}

// The new buffer is built beside the old one, so a failed allocation keeps the old picture and
// size.
void resize_dib(DrawableImpl& record, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
  DrawableImpl fresh;
  // Without the handle, make_dib would treat this as a pixmap and never ask the backend for a
  // window buffer.
  fresh.hwnd = record.hwnd;
  if (!make_dib(fresh, width, height)) return;
  uint32_t* dst = fresh.bits.get();
  native::fill_pixels(dst, size_t(width) * size_t(height), record.background_pixel);
  if (record.bits) {
    // Only the overlap survives: going from 100x80 to 60x120 keeps 60x80, and the rest shows the
    // background. Rows are copied one by one because the two buffers differ in row length.
    const int keep_w = std::min(width, record.width);
    const int keep_h = std::min(height, record.height);
    for (int y = 0; y < keep_h; ++y)
      std::memcpy(dst + size_t(y) * width, record.bits.get() + size_t(y) * record.width,
                  size_t(keep_w) * 4);
  }
  record.bits = std::move(fresh.bits);
  record.width = width;
  record.height = height;
  record.damage = fresh.damage;
}

// Needs an open display once there is something to show. While presents are held, the area is
// added to the damage instead, so it is not lost.
void present_area(DrawableImpl& record, native::Box area) {
  area = area.intersect({0, 0, record.width, record.height});
  if (area.empty() || !record.bits || !record.hwnd) return;
  if (record.presents_held) {
    record.damage.unite(area);
    return;
  }
  g_display->backend->present(record.hwnd, record.bits.get(), record.width, record.height, area);
}

// Takes ownership, and a full table destroys the record and returns None. The id is the size after
// the push, so the first record gets 1.
XID append_drawable(std::unique_ptr<DrawableImpl> record) {
  if (g_drawables.size() >= 0xffffffffu) return None;
  g_drawables.push_back(std::move(record));
  return XID(g_drawables.size());
}

}  // namespace x11w

using namespace x11w;

namespace {

// Why the last open failed, when the backend could say.
std::string g_open_error;

}  // namespace

extern "C" {

// ---- Connection and screen ------------------------------------------------

Status XInitThreads(void) { return 1; }

// Opening again returns the same display without counting, so a single XCloseDisplay ends it for
// all holders. The display name is ignored.
Display* XOpenDisplay(const char*) {
  Lock lock(g_mu);
  if (g_display) return g_display;
  g_open_error.clear();
  std::unique_ptr<native::Backend> backend = native::headless_selected()
                                                 ? native::make_headless_backend()
                                                 : native::open_xcb_backend(&g_open_error);
  if (!backend) return nullptr;
  native::start_font_warm_up();  // the XCB backend has started it itself

  auto display = std::make_unique<_XDisplay>();
  display->visual = {0x21, TrueColor, 0x00ff0000, 0x0000ff00, 0x000000ff, 8, 256};
  display->backend = std::move(backend);

  auto root = std::make_unique<DrawableImpl>();
  root->is_root = true;
  root->depth = 32;
  // The root is never shown; a screen too large for a buffer leaves it without pixels.
  make_dib(*root, display->backend->screen_width(), display->backend->screen_height());
  root->damage = {};

  // The order matters: XCreateGC needs g_display, and the root must enter an empty table first to
  // become id 1, the drawable the default GC is made for.
  g_display = display.release();
  g_drawables.clear();
  append_drawable(std::move(root));
  g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
  return g_display;
}

// The text stays owned by this layer, and the next attempt to open a connection overwrites it.
const char* TMXOpenDisplayError(void) {
  Lock lock(g_mu);
  return g_open_error.empty() ? nullptr : g_open_error.c_str();
}

int XCloseDisplay(Display*) {
  Lock lock(g_mu);
  if (!g_display) return 0;
  // Windows and buffers go before the display is deleted, because releasing a buffer may call into
  // the backend that the display owns.
  for (auto& record : g_drawables) {
    if (record->hwnd) g_display->backend->destroy_window(record->hwnd);
    record->hwnd = nullptr;
    record->bits.reset();
  }
  g_drawables.clear();
  for (auto& entry : g_fonts) native::close_font(entry.second.font);
  g_fonts.clear();
  g_gcs.clear();
  delete g_display;
  g_display = nullptr;
  return 0;
}

// The mutex stays locked after the return. The same thread must call XUnlockDisplay once for each
// call here.
int XLockDisplay(Display*) {
  g_mu.lock();
  return 0;
}

int XUnlockDisplay(Display*) {
  g_mu.unlock();
  return 0;
}

int XFlush(Display*) {
  Lock lock(g_mu);
  if (!g_display) return 0;
  ++g_display->request_count;
  for (auto& record : g_drawables) {
    // Skipped windows keep their damage, so a later flush still shows what was drawn while they
    // were unmapped or held.
    if (!record->is_window || !record->mapped || record->presents_held) continue;
    const native::Box area = record->damage;
    record->damage = {};
    present_area(*record, area);
  }
  return 0;
}

int TMXBatchPresents(Display*, Bool batch) {
  Lock lock(g_mu);
  if (g_display) g_display->backend->batch_presents(batch != False);
  return 1;
}

// Asking also uses up the number: each call advances the counter.
uint32_t XNextRequest(Display* display) {
  if (!display) return 0;
  return uint32_t(++display->request_count);
}

// Reporting every extension as absent, with zeroed codes, sends callers to their core-protocol
// paths.
Bool XQueryExtension(Display*, const char*, int* major_opcode_return, int* first_event_return,
                     int* first_error_return) {
  if (major_opcode_return) *major_opcode_return = 0;
  if (first_event_return) *first_event_return = 0;
  if (first_error_return) *first_error_return = 0;
  return False;
}

// Memory handed out for XFree must therefore come from malloc, as the copy made by XGetAtomName
// does.
int XFree(void* data) {
  std::free(data);
  return 1;
}

int TMXDefaultScreen(Display*) { return 0; }
// Fixed because XOpenDisplay appends the root first.
Window TMXRootWindow(Display*, int) { return 1; }
uint32_t TMXBlackPixel(Display*, int) { return 0; }
uint32_t TMXWhitePixel(Display*, int) { return 0xffffff; }
int TMXDefaultDepth(Display*, int) { return 32; }
Visual* TMXDefaultVisual(Display* display, int) { return display ? &display->visual : nullptr; }
GC TMXDefaultGC(Display* display, int) { return display ? display->default_gc : nullptr; }
Colormap TMXDefaultColormap(Display*, int) { return 1; }

// Without a connection there is no screen to measure.
int TMXDisplayWidth(Display* display, int) {
  return display && display->backend ? display->backend->screen_width() : 0;
}
int TMXDisplayHeight(Display* display, int) {
  return display && display->backend ? display->backend->screen_height() : 0;
}

// ---- Pixmaps ----------------------------------------------------------------

// Pixmaps need an open display: ids are only meaningful once the root is id 1.
Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height,
                     unsigned int depth) {
  Lock lock(g_mu);
  if (!g_display) return None;
  auto record = std::make_unique<DrawableImpl>();
  // The depth is only recorded; even a bitmap of depth 1 uses a full 32-bit value per pixel.
  record->depth = depth;
  if (!make_dib(*record, native::clamp_int(width), native::clamp_int(height))) return None;
  native::fill_pixels(record->bits.get(), size_t(record->width) * record->height, 0);
  // A pixmap is never presented, so the damage set by make_dib has no use.
  record->damage = {};
  return append_drawable(std::move(record));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height) {
  Lock lock(g_mu);
  if (!data) return None;
  const Pixmap pixmap = XCreatePixmap(display, d, width, height, 1);
  DrawableImpl* record = find_drawable(pixmap);
  // Also catches a failed creation, since looking up None gives null.
  if (!record) return None;
  // Rows are padded to whole bytes and the lowest bit comes first. At width 10 a row takes 2
  // bytes, and pixel 9 is bit 1 of the second.
  const size_t row_bytes = (size_t(record->width) + 7) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (int y = 0; y < record->height; ++y) {
    const unsigned char* row = bytes + size_t(y) * row_bytes;
    uint32_t* out = record->bits.get() + size_t(y) * record->width;
    for (int x = 0; x < record->width; ++x) out[x] = (row[x / 8] >> (x % 8)) & 1u;
  }
  return pixmap;
}

// Only the pixels are released. The emptied record keeps its slot, so other ids stay valid and
// this one is not reused. Windows and the root are refused.
int XFreePixmap(Display*, Pixmap pixmap) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(pixmap);
  if (!record || record->is_window || record->is_root) return 0;
  record->bits.reset();
  record->width = 0;
  record->height = 0;
  record->damage = {};
  return 1;
}

}  // extern "C"
