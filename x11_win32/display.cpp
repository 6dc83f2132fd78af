// display.cpp: the display record, the drawable table (root, windows, pixmaps)
// with their back buffers, atoms, and presentation of window buffers.
// Start at XOpenDisplay; every other call works on the tables it fills.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "display_internal.h"
#include "native/utf8.h"

namespace x11w {

std::recursive_mutex g_mu;
_XDisplay* g_display = nullptr;
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::vector<std::unique_ptr<_XGC>> g_gcs;
uint32_t g_serial = 0;

// Atoms survive XCloseDisplay.
std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
Atom g_next_atom = 100;

DrawableImpl* find_drawable(Drawable d) {
  if (d == None || d > g_drawables.size()) return nullptr;
  return g_drawables[d - 1].get();
}

_XGC* resolve_gc(GC gc) {
  if (gc) return gc;
  return g_display ? g_display->default_gc : nullptr;
}

bool make_dib(DrawableImpl& record, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxBufferSide || height > kMaxBufferSide ||
      int64_t{width} * height > kMaxBufferPixels)
    return false;
  Pixels bits;
  // A window's pixels in the backend's shared memory are presented without a copy.
  if (record.hwnd && g_display && g_display->backend) {
    native::Backend* backend = g_display->backend.get();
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

void resize_dib(DrawableImpl& record, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
  DrawableImpl fresh;
  fresh.hwnd = record.hwnd;
  if (!make_dib(fresh, width, height)) return;
  uint32_t* dst = fresh.bits.get();
  native::fill_pixels(dst, size_t(width) * size_t(height), record.background_pixel);
  if (record.bits) {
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

}  // namespace x11w

using namespace x11w;

namespace {

// A window's client area always has a back buffer of its size, so only sizes
// a buffer may have are accepted.
bool buffer_size_allowed(unsigned int width, unsigned int height) {
  return width >= 1 && height >= 1 && width <= unsigned(kMaxBufferSide) &&
         height <= unsigned(kMaxBufferSide) && int64_t{width} * height <= kMaxBufferPixels;
}

DrawableImpl* find_window(Window w) {
  DrawableImpl* record = find_drawable(w);
  return record && record->hwnd ? record : nullptr;
}

// Valid UTF-8 for the window title: each invalid sequence becomes U+FFFD, as
// the layer's UTF-8 conversion does everywhere.
std::string valid_utf8(const char* s) {
  std::string out;
  if (!s) return out;
  const std::string_view text(s);
  uint32_t codepoint = 0;
  for (size_t pos = 0; native::next_codepoint(text, pos, codepoint);)
    native::append_utf8(out, codepoint);
  return out;
}

void present_all(DrawableImpl& record) {
  if (!record.bits) return;
  g_display->backend->present(record.hwnd, record.bits.get(), record.width, record.height,
                              {0, 0, record.width, record.height});
  record.damage = {};
}

// Appends a record, returning its id, or 0 when the table cannot grow past
// what an id can name.
XID append(std::unique_ptr<DrawableImpl> record) {
  if (g_drawables.size() >= 0xffffffffu) return None;
  g_drawables.push_back(std::move(record));
  return XID(g_drawables.size());
}

}  // namespace

extern "C" {

// ---- Connection and screen ------------------------------------------------

Status XInitThreads(void) { return 1; }

Display* XOpenDisplay(const char*) {
  Lock lock(g_mu);
  if (g_display) return g_display;
  std::unique_ptr<native::Backend> backend =
      native::headless_selected() ? native::make_headless_backend() : native::open_xcb_backend();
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

  g_display = display.release();
  g_drawables.clear();
  append(std::move(root));
  g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
  return g_display;
}

int XCloseDisplay(Display*) {
  Lock lock(g_mu);
  if (!g_display) return 0;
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
    if (!record->is_window || !record->mapped || !record->hwnd || !record->bits) continue;
    const native::Box area = record->damage.intersect({0, 0, record->width, record->height});
    record->damage = {};
    if (area.empty()) continue;
    g_display->backend->present(record->hwnd, record->bits.get(), record->width, record->height,
                                area);
  }
  return 0;
}

uint32_t XNextRequest(Display* display) {
  if (!display) return 0;
  return uint32_t(++display->request_count);
}

Bool XQueryExtension(Display*, const char*, int* major_opcode_return, int* first_event_return,
                     int* first_error_return) {
  if (major_opcode_return) *major_opcode_return = 0;
  if (first_event_return) *first_event_return = 0;
  if (first_error_return) *first_error_return = 0;
  return False;
}

int XFree(void* data) {
  std::free(data);
  return 1;
}

void XSetWMNormalHints(Display*, Window, XSizeHints*) {}

int TMXDefaultScreen(Display*) { return 0; }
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

// ---- Windows ----------------------------------------------------------------

Window XCreateSimpleWindow(Display*, Window, int x, int y, unsigned int width, unsigned int height,
                           unsigned int, uint32_t, uint32_t background) {
  Lock lock(g_mu);
  if (!g_display && !XOpenDisplay(nullptr)) return None;
  auto record = std::make_unique<DrawableImpl>();
  record->is_window = true;
  record->depth = 32;
  record->background_pixel = background;
  if (!buffer_size_allowed(width, height)) return None;
  // The native window first: its backend may hold the buffer.
  native::NativeWindow* hwnd = g_display->backend->create_window(x, y, int(width), int(height));
  if (!hwnd) return None;
  record->hwnd = hwnd;
  if (!make_dib(*record, int32_t(width), int32_t(height))) {
    g_display->backend->destroy_window(hwnd);
    return None;
  }
  native::fill_pixels(record->bits.get(), size_t(record->width) * record->height, background);
  const Window id = append(std::move(record));
  if (id == None) {
    g_display->backend->destroy_window(hwnd);
    return None;
  }
  hwnd->user_data = id;
  return id;
}

int XDestroyWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record) return 0;
  if (record->hwnd) g_display->backend->destroy_window(record->hwnd);
  record->hwnd = nullptr;
  record->mapped = false;
  return 1;
}

int XMapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  record->mapped = true;
  g_display->backend->show(record->hwnd);
  present_all(*record);
  return 1;
}

int XUnmapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  record->mapped = false;
  g_display->backend->hide(record->hwnd);
  return 1;
}

int XStoreName(Display*, Window w, const char* window_name) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w))
    g_display->backend->set_title(record->hwnd, valid_utf8(window_name));
  return 1;
}

int XSelectInput(Display*, Window w, long event_mask) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_drawable(w)) record->event_mask = uint32_t(event_mask);
  return 1;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (record && protocols && count > 0) record->protocol = protocols[0];
  return 1;
}

Status XGetWindowAttributes(Display*, Window w, XWindowAttributes* attributes) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !attributes) return 0;
  std::memset(attributes, 0, sizeof *attributes);
  if (record->hwnd) {
    const native::Box outer = g_display->backend->outer_rect(record->hwnd);
    attributes->x = outer.x0;
    attributes->y = outer.y0;
  }
  attributes->width = record->width;
  attributes->height = record->height;
  attributes->depth = int(record->depth);
  attributes->visual = &g_display->visual;
  attributes->root = 1;
  attributes->c_class = TrueColor;
  attributes->colormap = 1;
  attributes->map_state = record->mapped ? IsViewable : IsUnmapped;
  attributes->all_event_masks = int32_t(record->event_mask);
  attributes->your_event_mask = int32_t(record->event_mask);
  return 1;
}

Status XGetGeometry(Display*, Drawable d, Window* root_return, int* x_return, int* y_return,
                    unsigned int* width_return, unsigned int* height_return,
                    unsigned int* border_width_return, unsigned int* depth_return) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(d);
  if (!record) return 0;
  if (root_return) *root_return = 1;
  if (x_return) *x_return = 0;
  if (y_return) *y_return = 0;
  if (width_return) *width_return = unsigned(record->width);
  if (height_return) *height_return = unsigned(record->height);
  if (border_width_return) *border_width_return = 0;
  if (depth_return) *depth_return = record->depth;
  return 1;
}

int XClearWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !record->bits) return 0;
  native::fill_pixels(record->bits.get(), size_t(record->width) * record->height,
                      record->background_pixel);
  record->damage = {0, 0, record->width, record->height};
  return 1;
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !record->bits) return 0;
  const native::Box area =
      native::Box{x, y, native::clamp_int(int64_t{x} + width), native::clamp_int(int64_t{y} + height)}
          .intersect({0, 0, record->width, record->height});
  if (!area.empty()) {
    for (int row = area.y0; row < area.y1; ++row) {
      uint32_t* line = record->bits.get() + size_t(row) * record->width;
      native::fill_pixels(line + area.x0, size_t(area.x1 - area.x0), record->background_pixel);
    }
    record->damage.unite(area);
  }
  if (exposures) {
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = w;
    event.xexpose.x = x;
    event.xexpose.y = y;
    event.xexpose.width = int(width);
    event.xexpose.height = int(height);
    event.xexpose.count = 0;
    enqueue(event);
  }
  return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record || !buffer_size_allowed(width, height)) return 0;
  const int32_t client_w = int32_t(width), client_h = int32_t(height);
  native::NativeWindow* hwnd = record->hwnd;
  g_display->backend->resize(hwnd, client_w, client_h);
  // What the window system would report synchronously on Windows.
  native::Message size;
  size.type = native::MessageType::Size;
  size.window = hwnd;
  size.width = client_w;
  size.height = client_h;
  size.time = native::tick_count();
  wnd_proc(hwnd, size);
  if (DrawableImpl* again = find_drawable(w)) resize_dib(*again, client_w, client_h);
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) g_display->backend->move(record->hwnd, x, y);
  return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height) {
  XMoveWindow(display, w, x, y);
  return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) g_display->backend->raise(record->hwnd);
  return 1;
}

int XSetWindowBackground(Display*, Window w, uint32_t background_pixel) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_drawable(w)) record->background_pixel = background_pixel;
  return 1;
}

// ---- Pixmaps ----------------------------------------------------------------

// Pixmaps need an open display: ids are only meaningful once the root is id 1.
Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height,
                     unsigned int depth) {
  Lock lock(g_mu);
  if (!g_display) return None;
  auto record = std::make_unique<DrawableImpl>();
  record->depth = depth;
  if (!make_dib(*record, native::clamp_int(width), native::clamp_int(height))) return None;
  native::fill_pixels(record->bits.get(), size_t(record->width) * record->height, 0);
  record->damage = {};
  return append(std::move(record));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height) {
  Lock lock(g_mu);
  if (!data) return None;
  const Pixmap pixmap = XCreatePixmap(display, d, width, height, 1);
  DrawableImpl* record = find_drawable(pixmap);
  if (!record) return None;
  const size_t row_bytes = (size_t(record->width) + 7) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (int y = 0; y < record->height; ++y) {
    const unsigned char* row = bytes + size_t(y) * row_bytes;
    uint32_t* out = record->bits.get() + size_t(y) * record->width;
    for (int x = 0; x < record->width; ++x) out[x] = (row[x / 8] >> (x % 8)) & 1u;
  }
  return pixmap;
}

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

// ---- Atoms ------------------------------------------------------------------

Atom XInternAtom(Display*, const char* atom_name, Bool only_if_exists) {
  Lock lock(g_mu);
  const std::string name = atom_name ? atom_name : "";
  const auto found = g_atoms.find(name);
  if (found != g_atoms.end()) return found->second;
  if (only_if_exists) return None;
  const Atom atom = g_next_atom++;
  g_atoms.emplace(name, atom);
  g_atom_names.emplace(atom, name);
  return atom;
}

int XChangeProperty(Display*, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  const auto property_name = g_atom_names.find(property);
  const auto type_name = g_atom_names.find(type);
  if (!record || property_name == g_atom_names.end() || type_name == g_atom_names.end())
    return 0;
  if ((format != 8 && format != 16 && format != 32) || mode < PropModeReplace ||
      mode > PropModeAppend || nelements < 0 || (nelements > 0 && !data))
    return 0;
  native::PropertyChange change;
  change.name = property_name->second;
  change.type = type_name->second;
  change.format = format;
  change.mode = native::PropertyMode(mode);  // the same order as X's modes
  change.data = data;
  change.count = size_t(nelements);
  return g_display->backend->change_property(record->hwnd, change) ? 1 : 0;
}

char* XGetAtomName(Display*, Atom atom) {
  Lock lock(g_mu);
  const auto found = g_atom_names.find(atom);
  if (found == g_atom_names.end()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(found->second.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, found->second.c_str(), found->second.size() + 1);
  return copy;
}

}  // extern "C"
