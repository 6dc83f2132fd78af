// events_fuzz.cpp: random native message sequences on the headless backend,
// through the window procedure, the pump and the queue functions. Each input
// opens a display with two small windows, runs its operations, and closes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display_internal.h"
#include "native/headless.h"

namespace {

// Turns the input into typed values, front to back. Past the end every read yields zero, so an
// operation cut short still gets all its operands, and the main loop needs to test empty() only
// between operations.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
  int small() { return int8_t(byte()); }  // sizes stay small: -128..127
  std::string text() {
    std::string s;
    // The length is 0 to 8: a count byte of 9 gives an empty string, 17 gives eight characters.
    for (int n = byte() % 9; n > 0; --n) s += char(byte());
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Fills the fields whatever the type, so a message may carry values that do not fit its kind. The
// coordinates are sign-extended from 16 bits: 0xFFFF becomes -1.
native::Message random_message(Reader& in) {
  native::Message m;
  m.type = native::MessageType(in.byte() % 10);
  m.x = int16_t(in.u16());
  m.y = int16_t(in.u16());
  m.x_root = int16_t(in.u16());
  m.y_root = int16_t(in.u16());
  m.width = in.small();
  m.height = in.small();
  m.button = in.byte() % 7;
  m.wheel_delta = int32_t(in.u32());
  // An odd byte picks a one-byte code, an even one a full 32-bit value, so codes beyond the byte
  // range are tried too.
  m.vk = in.byte() & 1 ? in.byte() : in.u32();
  m.scan = in.byte();
  m.extended = in.byte() & 1;
  m.text = in.text();
  m.state = in.u32();
  return m;
}

void take_and_look(Display* display, bool peek) {
  if (XPending(display) == 0) return;  // the headless wait would not block
  XEvent e;
  if (peek)
    XPeekEvent(display, &e);
  else
    XNextEvent(display, &e);
  char buffer[31];
  KeySym keysym = 0;
  // The event is read as a key event whatever its type. keysym starts at 0 so that the next call
  // gets a defined value even if the lookup stores none.
  XLookupString(&e.xkey, buffer, sizeof buffer, &keysym, nullptr);
  XKeysymToString(keysym);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  native::set_headless(true);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window windows[2] = {XCreateSimpleWindow(display, 1, 0, 0, 16, 12, 0, 0, 0x102030),
                       XCreateSimpleWindow(display, 1, 5, 5, 8, 8, 0, 0, 0)};
  XSelectInput(display, windows[0], ExposureMask | StructureNotifyMask);
  native::HeadlessBackend* backend = native::HeadlessBackend::current();

  Reader in(data, size);
  while (!in.empty()) {
    Window w = windows[in.byte() & 1];
    // Stays null when no record is found for w; the cases that use it test for that first.
    native::NativeWindow* hwnd = nullptr;
    {
      // Held for the lookup only: the cases that need the lock take it again themselves.
      x11w::Lock lock(x11w::g_mu);
      if (x11w::DrawableImpl* record = x11w::find_drawable(w)) hwnd = record->hwnd;
    }
    switch (in.byte() % 15) {
      case 0:
      case 1:
      case 2: {  // through the backend and the pump
        native::Message m = random_message(in);
        x11w::Lock lock(x11w::g_mu);
        if (hwnd != nullptr) backend->post(hwnd, m);
        break;
      }
      case 3: {  // straight into the window procedure, maybe for no record
        native::NativeWindow stranger;
        stranger.user_data = in.byte() & 1 ? in.byte() % 8 : in.u32();
        native::Message m = random_message(in);
        x11w::Lock lock(x11w::g_mu);
        x11w::wnd_proc(in.byte() & 1 && hwnd != nullptr ? hwnd : &stranger, m);
        break;
      }
      case 4:
        XPending(display);
        break;
      case 5: {
        XEvent e;
        // Types 0 to 39 take in the X event types 2 to 35 and some numbers outside them.
        XCheckTypedEvent(display, in.byte() % 40, &e);
        break;
      }
      case 6: {
        XEvent e;
        XCheckMaskEvent(display, long(in.u32()), &e);
        break;
      }
      case 7:
        take_and_look(display, false);
        break;
      case 8:
        take_and_look(display, true);
        break;
      case 9:
        XSync(display, in.byte() & 1);
        break;
      case 10:
        XSelectInput(display, w, long(in.u32()));
        break;
      case 11: {
        Atom protocol = in.byte();
        XSetWMProtocols(display, w, &protocol, 1);
        break;
      }
      case 12:
        XResizeWindow(display, w, in.byte() % 40, in.byte() % 40);
        break;
      case 13:
        // Multiples of 8 destroy, the rest map. The id stays in windows, so later operations may
        // also name a destroyed window.
        if (in.byte() % 8 == 0) XDestroyWindow(display, w);
        else XMapWindow(display, w);
        break;
      case 14:  // only looks: never blocks, also after a quit
        TMXWaitEvent(display, 0);
        break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
