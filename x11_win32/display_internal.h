// display_internal.h: the display layer's own records and tables, shared by
// its source files (display, window, atoms, gc, draw, image, font, color,
// keyboard, events, children). Everything here is guarded by g_mu unless it says otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "native/backend.h"
#include "native/font.h"
#include "native/raster.h"
#include "x11_win32.h"

// The display record callers see as Display*. The visual comes first so that a
// Display pointer is also a valid Visual pointer.
struct _XDisplay {
  Visual visual;
  GC default_gc = nullptr;
  int32_t request_count = 0;
  std::deque<XEvent> events;
  std::unique_ptr<native::Backend> backend;
  // The window system's connection ended (its Quit came through the pump):
  // from then on every wait returns a close request for window 0 at once.
  bool lost = false;
  // Threads waiting on the backend without the lock; events another thread
  // queues meanwhile interrupt their wait.
  int waiters = 0;
};

// A graphics context record.
struct _XGC {
  uint32_t foreground = 0;
  uint32_t background = 0xffffff;
  int32_t line_width = 1;
  int32_t line_style = LineSolid;
  int32_t cap_style = CapButt;
  int32_t join_style = JoinMiter;
  int32_t function = GXcopy;
  int32_t arc_mode = ArcPieSlice;
  Font font = 0;
  Pixmap clip_mask = None;
  int32_t clip_x_origin = 0, clip_y_origin = 0;
  std::vector<XRectangle> clip_rects;
  bool has_clip_rects = false;
};

namespace x11w {

// Back buffer pixels: from the heap, or (backend set) a window buffer of the backend.
struct PixelsDeleter {
  native::Backend* backend = nullptr;
  void operator()(uint32_t* pixels) const {
    if (backend)
      backend->free_window_buffer(pixels);
    else
      delete[] pixels;
  }
};
using Pixels = std::unique_ptr<uint32_t[], PixelsDeleter>;

// One drawable: the root, a window or a pixmap, each with its back buffer.
struct DrawableImpl {
  bool is_window = false;
  bool is_root = false;
  native::NativeWindow* hwnd = nullptr;   // owned by the backend
  Pixels bits;                            // back buffer, stride == width; null once freed
  int32_t width = 0, height = 0;
  uint32_t depth = 32;
  uint32_t background_pixel = 0;
  uint32_t event_mask = 0;
  Atom protocol = 0;
  bool mapped = false;
  bool presents_held = false;  // TMXHoldPresents: what would be shown waits in damage
  native::Box damage;  // changed since the window was last presented

  native::Canvas canvas() { return {bits.get(), width, height, &damage}; }
};

struct FontImpl {
  native::NativeFont* font = nullptr;      // owned
  std::unique_ptr<XFontStruct> info;
};

// The one recursive lock of the layer.
extern std::recursive_mutex g_mu;
using Lock = std::lock_guard<std::recursive_mutex>;

// Tables. g_display and g_drawables live while the display is open; atoms,
// counters, key text and children survive XCloseDisplay.
extern _XDisplay* g_display;
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
extern std::vector<std::unique_ptr<_XGC>> g_gcs;
extern std::map<Font, FontImpl> g_fonts;
extern Font g_next_font;
extern uint32_t g_serial;

// Largest back buffer the layer agrees to allocate (each side and in total).
constexpr int32_t kMaxBufferSide = 32767;
constexpr int64_t kMaxBufferPixels = int64_t{1} << 27;

// Shows `area` of a window's buffer on its native window; while the window's
// presents are held, adds it to the damage instead. Lock held.
void present_area(DrawableImpl& record, native::Box area);

// The record of id d, or null for a bad id. Lock held by the caller.
DrawableImpl* find_drawable(Drawable d);
// The record of a window that still has its native window, or null.
DrawableImpl* find_window(Window w);
// Appends a record, returning its id, or None when the table cannot grow past
// what an id can name.
XID append_drawable(std::unique_ptr<DrawableImpl> record);
// gc, or the display's default GC when gc is null (null when there is none).
_XGC* resolve_gc(GC gc);

// Back buffers: make_dib leaves the pixels uninitialised; resize_dib fills new
// area with the background pixel and keeps the top-left overlap. A record with
// a native window gets the backend's window buffer when it offers one.
bool make_dib(DrawableImpl& record, int32_t width, int32_t height);
void resize_dib(DrawableImpl& record, int32_t width, int32_t height);

// The GC as rasteriser state for one drawing call: pen, brush, raster
// operation and the clip region built from the mask or the rectangles.
// paint.clip always points at this record's own clip, also after a copy.
struct Applied {
  native::Paint paint;
  native::Clip clip;
  native::NativeFont* font = nullptr;  // the GC's font, or null when none is selected

  Applied() { paint.clip = &clip; }
  Applied(const Applied& other) : paint(other.paint), clip(other.clip), font(other.font) {
    paint.clip = &clip;
  }
  Applied& operator=(const Applied& other) {
    paint = other.paint;
    clip = other.clip;
    font = other.font;
    paint.clip = &clip;
    return *this;
  }
};
Applied apply_gc(const _XGC& gc, bool hollow);

// Resolve, apply, draw: the common core of every drawing and text call.
// `draw` gets the drawable's canvas and the applied GC; 0 for a bad id, no
// GC or a drawable without pixels, else 1.
template <class Draw>
int draw_on(Drawable d, GC gc, bool hollow, Draw&& draw) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(d);
  const _XGC* resolved = resolve_gc(gc);
  if (!record || !resolved || !record->bits) return 0;
  const Applied applied = apply_gc(*resolved, hollow);
  native::Canvas canvas = record->canvas();
  draw(canvas, applied);
  return 1;
}

// The native font of a font id in g_fonts, or null.
native::NativeFont* font_for(Font id);

// The fields key, button and motion events share: type, window, root 1, the
// time, the client position and state of `message`, same_screen; the rest 0.
XEvent input_event(int type, Window id, const native::Message& message);
// Event queue: stamps serial, send_event and display; drops the event when no
// display is open. Lock held by the caller.
void enqueue(XEvent event);
// Drains the backend's pending native messages through wnd_proc.
void pump_messages();
// Translates one native message; returns 0 when handled.
long wnd_proc(native::NativeWindow* hwnd, const native::Message& message);
// Keyboard part of wnd_proc; returns false for keys without a keysym row.
bool handle_key(Window id, const native::Message& message);

// Key text by event serial: a key event's keysym and, for a press, the text
// its layout typed. Only the newest kSerials serials are kept (an event's
// text is read right after it is taken), in a ring indexed by serial, so a key
// allocates nothing. Survives XCloseDisplay.
class KeyTextTable {
 public:
  static constexpr uint32_t kSerials = 4096;  // a power of two: the ring spans the wrap
  static constexpr size_t kMaxText = 31;
  struct Entry {
    uint32_t serial = 0;
    KeySym keysym = NoSymbol;  // NoSymbol: a free slot (every key event has a keysym)
    uint8_t length = 0;
    char text[kMaxText] = {};
  };
  // Replaces whatever the serial's slot held; text beyond kMaxText bytes is cut.
  void store(uint32_t serial, KeySym keysym, const char* text, size_t length);
  // The entry of `serial`, or null when it was never stored or has been replaced.
  const Entry* find(uint32_t serial) const;
  size_t size() const;  // the entries held

 private:
  Entry slots_[kSerials];
};
extern KeyTextTable g_key_text;
// The window holding the mouse capture (taken on every button press, released
// when no button is left down), or null. Only compared, never dereferenced.
extern native::NativeWindow* g_capture;

}  // namespace x11w
