// backend.h: native windows under the display layer. A backend creates
// top-level windows, shows pixel buffers on them and turns what the window
// system reports into native messages, which the layer's window procedure
// translates into X events. Two backends: XCB (a real X server) and headless
// (no server; tests post messages themselves).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace native {

enum class MessageType {
  Paint,       // repaint [x, x + width) x [y, y + height) of the client area
  Size,        // new client size width x height (0 x 0 when minimised)
  Close,       // the window manager's close request
  KeyDown,
  KeyUp,
  MouseMove,
  ButtonDown,  // button 1 left, 2 middle, 3 right
  ButtonUp,
  Wheel,       // wheel_delta in 1/120 notches, positive away from the user
  Quit,        // the whole connection ends (no window)
};

struct NativeWindow {
  uint32_t user_data = 0;  // the layer stores the window's id here
  virtual ~NativeWindow() = default;
};

struct Message {
  MessageType type = MessageType::Paint;
  NativeWindow* window = nullptr;  // null only for Quit
  int x = 0, y = 0;                // client coordinates: pointer, or paint origin
  int x_root = 0, y_root = 0;      // the pointer in screen coordinates
  int width = 0, height = 0;       // Size and Paint
  int button = 0;                  // ButtonDown, ButtonUp
  int wheel_delta = 0;             // Wheel
  unsigned vk = 0;                 // KeyDown/KeyUp: Windows virtual-key code
  unsigned scan = 0;               // KeyDown/KeyUp: scan code
  bool extended = false;           // keypad Enter and other extended keys
  std::string text;                // KeyDown: UTF-8 text the layout types (may be empty)
  unsigned state = 0;              // X modifier and button mask at this moment
  uint32_t time = 0;               // milliseconds, tick_count()
};

// Milliseconds of a monotonic clock (wraps at 2^32).
uint32_t tick_count();

enum class PropertyMode { Replace, Prepend, Append };

// One change of a window property, as X's ChangeProperty carries it: the
// property and its type by atom name, `count` elements of `format` bits (8, 16
// or 32) at `data`, in this machine's byte order. Elements of type "ATOM"
// come as names in `atoms` instead (count is their number): the window system
// has its own numbers for them.
struct PropertyChange {
  std::string name;
  std::string type;
  int format = 8;
  PropertyMode mode = PropertyMode::Replace;
  const void* data = nullptr;
  size_t count = 0;
  std::vector<std::string> atoms;

  size_t bytes() const { return count * size_t(format / 8); }
  // The ChangeProperty request: its fixed part with the extended length word,
  // then the data padded to 4 bytes.
  size_t request_bytes() const { return 28 + (bytes() + 3) / 4 * 4; }
};

// What the program asks of the window manager about a window's size, beside
// the position and size the backend states itself (WM_NORMAL_HINTS).
struct SizeHints {
  bool user_position = false;  // the user chose the position, not the program
  bool user_size = false;      // the user chose the size
  int min_width = 0, min_height = 0;  // 0 x 0: no minimum
  int max_width = 0, max_height = 0;  // 0 x 0: no maximum
};

// X's largest request with BIG-REQUESTS (what Xorg and Xvfb accept).
constexpr size_t kMaxRequestBytes = size_t{4194303} * 4;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual int screen_width() const = 0;
  virtual int screen_height() const = 0;

  // A hidden top-level window with the title "Tamsel", its outer top-left at
  // (x, y) and a client area of width x height; null on failure.
  virtual NativeWindow* create_window(int x, int y, int width, int height) = 0;
  virtual void destroy_window(NativeWindow* window) = 0;
  virtual void show(NativeWindow* window) = 0;
  virtual void hide(NativeWindow* window) = 0;
  virtual void set_title(NativeWindow* window, const std::string& utf8) = 0;
  virtual void move(NativeWindow* window, int x, int y) = 0;              // outer top-left
  virtual void resize(NativeWindow* window, int width, int height) = 0;   // client size
  virtual void raise(NativeWindow* window) = 0;
  virtual Box outer_rect(NativeWindow* window) = 0;  // screen coordinates
  // Replaces, prepends to or appends to a property of the window; false when
  // the window is unknown or the change is larger than one request can carry.
  virtual bool change_property(NativeWindow* window, const PropertyChange& change) = 0;
  // Replaces the program's size hints of the window.
  virtual void set_size_hints(NativeWindow* window, const SizeHints& hints) = 0;

  // Shows `area` of the window's buffer (stride == width) on the window.
  virtual void present(NativeWindow* window, const uint32_t* pixels, int width, int height,
                       Box area) = 0;

  // While on, presents are queued for the window system rather than sent one
  // by one; turning it off sends what was queued, in one go. On and off come
  // from the thread that draws.
  virtual void batch_presents(bool /*on*/) {}

  // Returns once the window system has read every present of the window so
  // far, so that drawing into its buffer from now on cannot change what they
  // show (a present from window_buffer() memory reads it when it is handled).
  virtual void wait_for_presents(NativeWindow*) {}

  // A back buffer of width x height words (stride == width) in memory the
  // server reads directly, so present() of it copies nothing; null when the
  // backend has none (the caller allocates its own). It stays valid, also past
  // destroy_window(), until free_window_buffer().
  virtual uint32_t* window_buffer(NativeWindow*, int /*width*/, int /*height*/) { return nullptr; }
  virtual void free_window_buffer(uint32_t*) {}

  // Next pending message without blocking; false when there is none.
  virtual bool next_message(Message& out) = 0;
  // Blocks until next_message may have something (no busy waiting) or
  // `timeout_ms` has passed (negative: no limit); may return early.
  virtual void wait_message(int timeout_ms) = 0;
  // Ends a wait_message() in progress on another thread, or else the next
  // one at once: the layer queued events for the waiter itself.
  virtual void interrupt_wait() = 0;
};

// Connects to the X server named by DISPLAY; null when none can be reached,
// and then, for a cause the user can act on, `why` names it.
std::unique_ptr<Backend> open_xcb_backend(std::string* why = nullptr);

// The headless backend: fixed screen size, presentation does nothing.
class HeadlessBackend;
std::unique_ptr<Backend> make_headless_backend();

// Test hook: while set, the layer opens the headless backend instead of XCB.
void set_headless(bool headless);
bool headless_selected();

}  // namespace native
