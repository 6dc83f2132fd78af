// window.cpp: the window calls: creating, mapping, naming, sizing and moving
// top-level windows over the backend's native windows, and their attributes
// and clearing. The drawable table and the back buffers are display.cpp's.
#include <cstring>
#include <string_view>

#include "display_internal.h"
#include "native/utf8.h"

namespace x11w {

// A record can be in the table without a native window, for instance after XDestroyWindow. Calls
// that go to the backend look the id up here, while those that need only the pixels or stored
// attributes use find_drawable.
DrawableImpl* find_window(Window w) {
  DrawableImpl* record = find_drawable(w);
  return record && record->hwnd ? record : nullptr;
}

}  // namespace x11w

using namespace x11w;

namespace {

// A window's client area always has a back buffer of its size, so only sizes
// a buffer may have are accepted.
bool buffer_size_allowed(unsigned int width, unsigned int height) {
  // The product is taken in 64 bits, so two large sides cannot wrap around and pass the pixel
  // limit.
  return width >= 1 && height >= 1 && width <= unsigned(kMaxBufferSide) &&
         height <= unsigned(kMaxBufferSide) && int64_t{width} * height <= kMaxBufferPixels;
}

// Valid UTF-8 for the window title: each invalid sequence becomes U+FFFD, as
// the layer's UTF-8 conversion does everywhere.
std::string valid_utf8(const char* s) {
  std::string out;
  // A null name gives an empty title.
  if (!s) return out;
  const std::string_view text(s);
  uint32_t codepoint = 0;
  // The loop has no step of its own: next_codepoint moves pos on and ends the loop by returning
  // false.
  for (size_t pos = 0; native::next_codepoint(text, pos, codepoint);)
    native::append_utf8(out, codepoint);
  return out;
}

void present_all(DrawableImpl& record) {
  // The whole buffer goes out next, so any smaller area still pending is covered by it.
  record.damage = {};
  present_area(record, {0, 0, record.width, record.height});
}

// What flushes, repaints and the mapping kept while the presents were held.
void present_all_damage(DrawableImpl& record) {
  // Copied and cleared before the present, so that anything present_area adds to the damage is not
  // wiped afterwards.
  const native::Box area = record.damage;
  record.damage = {};
  present_area(record, area);
}

}  // namespace

extern "C" {

// The parent, border width and border colour are ignored. Every failure returns None, and from the
// native window's creation on, each failing path must destroy that window itself.
Window XCreateSimpleWindow(Display*, Window, int x, int y, unsigned int width, unsigned int height,
                           unsigned int, uint32_t, uint32_t background) {
  Lock lock(g_mu);
  // A window may be asked for before any display is open; one is then opened here.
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
  // Filled before the id is handed out, so the first present shows the background and not leftover
  // memory.
  native::fill_pixels(record->bits.get(), size_t(record->width) * record->height, background);
  const Window id = append_drawable(std::move(record));
  // The record has been moved away by now, so the cleanup goes through the local hwnd.
  if (id == None) {
    g_display->backend->destroy_window(hwnd);
    return None;
  }
  // Leads from the native window back to the X id; it can only be set once append_drawable has
  // given one.
  hwnd->user_data = id;
  return id;
}

int XDestroyWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record) return 0;
  if (record->hwnd) g_display->backend->destroy_window(record->hwnd);
  // The record itself stays, without a native window: find_window refuses the id from now on, so
  // later map, move, resize and title calls leave the backend alone.
  record->hwnd = nullptr;
  record->mapped = false;
  return 1;
}

int XMapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  // Set before show() and the present, so that whatever they reach already sees the window as
  // mapped.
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
  // The event mask bits of X fit in 32 bits, so nothing is lost where long is wider.
  if (DrawableImpl* record = find_drawable(w)) record->event_mask = uint32_t(event_mask);
  return 1;
}

Status XGetWindowAttributes(Display*, Window w, XWindowAttributes* attributes) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !attributes) return 0;
  // Fields not set below read as zero, including the position of a drawable without a native
  // window.
  std::memset(attributes, 0, sizeof *attributes);
  if (record->hwnd) {
    // The position is that of the outer rectangle, whereas the width and height below are the back
    // buffer's, that is the client area's.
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
  // One mask is kept per drawable, so both fields report the same one.
  attributes->all_event_masks = int32_t(record->event_mask);
  attributes->your_event_mask = int32_t(record->event_mask);
  return 1;
}

// Each result pointer may be null. The position is reported as 0, 0 for every drawable; only
// XGetWindowAttributes asks the backend for it.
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
  // Replaces the earlier damage instead of uniting with it, as the full buffer contains it.
  // Nothing is presented here; the area waits for a later present.
  record->damage = {0, 0, record->width, record->height};
  return 1;
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !record->bits) return 0;
  // The far edges are summed in 64 bits and clamped, so a huge width cannot overflow int. With x =
  // -10, width = 30 and a buffer 100 wide, the span -10..20 is cut to 0..20 and 20 pixels per row
  // are filled.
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
    // Zero tells the client that no further Expose of this series follows.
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
  // Called directly, with g_mu held, so the size change is handled before this function returns.
  wnd_proc(hwnd, size);
  // Looked up again by id, because the record found earlier may not have outlived wnd_proc.
  if (DrawableImpl* again = find_drawable(w)) resize_dib(*again, client_w, client_h);
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) g_display->backend->move(record->hwnd, x, y);
  return 1;
}

// Takes no lock of its own: each call locks separately, so another thread can get in between. The
// result is the resize's, so a refused size returns 0 with the move already made.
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
  // Only stored: existing pixels keep their colour until XClearWindow or XClearArea fills with the
  // new one.
  if (DrawableImpl* record = find_drawable(w)) record->background_pixel = background_pixel;
  return 1;
}

int TMXHoldPresents(Display*, Window w, Bool hold) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !record->is_window) return 0;
  // Worked out before the flag is overwritten. Only a change from held to not held counts, so a
  // repeated release presents nothing.
  const bool released = record->presents_held && !hold;
  // A present still on its way must not show what the held redraw draws.
  if (hold && !record->presents_held && record->hwnd)
    g_display->backend->wait_for_presents(record->hwnd);
  record->presents_held = hold != False;
  // The flag is already off here, so this present is not held back. An unmapped window keeps its
  // damage, and XMapWindow later presents the whole buffer anyway.
  if (released && record->mapped) present_all_damage(*record);
  return 1;
}

}  // extern "C"
