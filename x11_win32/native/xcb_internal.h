// xcb_internal.h: the XCB backend's class, shared by its connection, window
// and event code (xcb_backend.cpp), its presentation code (xcb_present.cpp)
// and its guards against a misbehaving server (xcb_connect.cpp).
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "window_libs.h"
#include "xcb_backend.h"
#include "xcb_keyboard.h"

namespace native::xcb {

// How our 0x00RRGGBB words become pixels of the server's ZPixmap format.
struct PixelFormat {
  uint8_t depth = 24;
  int bits_per_pixel = 32;  // 16, 24 or 32
  int scanline_pad = 32;    // bits
  bool lsb_first = true;    // the server's image byte order
  uint32_t red_mask = 0xff0000, green_mask = 0xff00, blue_mask = 0xff;
  uint32_t fill_bits = 0;   // bits outside the colour masks set to 1 (alpha of a depth-32 visual)

  // Our words are already the server's bytes: rows can be copied as they are.
  bool identity() const {
    return bits_per_pixel == 32 && lsb_first && red_mask == 0xff0000 && green_mask == 0xff00 &&
           blue_mask == 0xff && fill_bits == 0;
  }
  size_t row_bytes(int width) const {
    const size_t bits = size_t(width) * size_t(bits_per_pixel);
    const size_t pad = size_t(scanline_pad);
    return (bits + pad - 1) / pad * pad / 8;
  }
  // Writes `count` pixels into `out` in the server's layout.
  void convert_row(const uint32_t* in, int count, uint8_t* out) const;
};

struct FreeDeleter { void operator()(void* p) const { std::free(p); } };
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A System V shared segment attached to the server, laid out like one
// window's buffer in the server's pixel format.
class ShmSegment {
 public:
  ShmSegment(xcb_connection_t* connection, size_t size);  // sends the attach
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  // The server attached it; the first call waits for the server's answer.
  bool valid();
  xcb_shm_seg_t id() const { return seg_; }
  uint8_t* data() const { return addr_; }
  size_t size() const { return size_; }

  int width = 0, height = 0;     // the buffer size it holds
  int puts_in_flight = 0;        // puts from it whose completion has not come yet
  xcb_window_t window = 0;       // a window buffer's window (0 once destroyed)

 private:
  xcb_connection_t* connection_;
  size_t size_;
  int shmid_ = -1;
  uint8_t* addr_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  xcb_void_cookie_t attach_{};
  bool answer_pending_ = false;
  bool attached_ = false;
};

// A write to a server that has gone fails with EPIPE and raises SIGPIPE,
// whose default action ends the program. While a shield lives, SIGPIPE is
// blocked in this thread, and one raised meanwhile is taken before it is
// unblocked: XCB reports the failed write as the connection's error. Nothing
// is done in a thread that blocks SIGPIPE itself, nor inside another shield
// of the same thread (the outer one takes what the inner ones let through).
class SigpipeShield {
 public:
  SigpipeShield();
  ~SigpipeShield();
  SigpipeShield(const SigpipeShield&) = delete;
  SigpipeShield& operator=(const SigpipeShield&) = delete;

 private:
  sigset_t previous_;
  bool shielding_ = false;
  bool outermost_ = false;
};

// The backend's lock. Whoever holds it may write to the connection, so it
// shields SIGPIPE for as long as it is held.
class ConnectionLock {
 public:
  explicit ConnectionLock(std::mutex& mu) : lock_(mu) {}

 private:
  std::lock_guard<std::mutex> lock_;
  SigpipeShield shield_;  // released before the lock
};

// Bounds a connection's set-up and the round trips that follow it by one
// deadline (see xcb_connect.cpp). The connection connect() returns belongs to
// the caller, who must call finish() before closing it.
class SetUpDeadline {
 public:
  explicit SetUpDeadline(std::chrono::steady_clock::time_point deadline);
  ~SetUpDeadline();  // finish()
  SetUpDeadline(const SetUpDeadline&) = delete;
  SetUpDeadline& operator=(const SetUpDeadline&) = delete;

  // xcb_connect to DISPLAY within the deadline; null when it did not return
  // by then. Call once.
  xcb_connection_t* connect(int* screen);
  // The set-up is over: from now on the socket is left alone. True when the
  // deadline had passed first, and every wait since then failed.
  bool finish();

 private:
  struct Shared;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<Shared> shared_;
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size& other) const {
    return width == other.width && height == other.height;
  }
};

struct XcbWindow : NativeWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0;           // the outer position last asked for
  int width = 0, height = 0;  // the client size as last known
  SizeHints hints;            // the program's, for WM_NORMAL_HINTS
  // Sizes the server may still report after this program changed them: the
  // size before its first unconfirmed resize, then each size it asked for.
  // A report of any but the last is history, never a new size.
  std::vector<Size> asked;
  Box exposed;                // an Expose series being merged
  std::unique_ptr<ShmSegment> shm;  // mirrors a buffer of the layer's own
  bool shm_failed = false;    // this window's segment could not be made: plain puts
};

class XcbBackend final : public Backend {
 public:
  XcbBackend() = default;
  ~XcbBackend() override;

  // Why an open failed: whether another try may work (the server was
  // resetting), and a cause the user can act on.
  struct OpenFailure {
    bool retry = false;
    std::string why;
  };
  // Connects and reads what the backend needs; false when unusable.
  bool open(const XcbOptions& options, OpenFailure& failure);

  int screen_width() const override;
  int screen_height() const override;
  NativeWindow* create_window(int x, int y, int width, int height) override;
  void destroy_window(NativeWindow* window) override;
  void show(NativeWindow* window) override;
  void hide(NativeWindow* window) override;
  void set_title(NativeWindow* window, const std::string& utf8) override;
  void move(NativeWindow* window, int x, int y) override;
  void resize(NativeWindow* window, int width, int height) override;
  void raise(NativeWindow* window) override;
  Box outer_rect(NativeWindow* window) override;
  bool change_property(NativeWindow* window, const PropertyChange& change) override;
  void set_size_hints(NativeWindow* window, const SizeHints& hints) override;
  void present(NativeWindow* window, const uint32_t* pixels, int width, int height,
               Box area) override;
  uint32_t* window_buffer(NativeWindow* window, int width, int height) override;
  void free_window_buffer(uint32_t* pixels) override;
  void wait_for_presents(NativeWindow* window) override;
  void batch_presents(bool on) override;
  bool next_message(Message& out) override;
  void wait_message(int timeout_ms) override;
  void interrupt_wait() override;

  XcbStats stats() const;
  void round_trip();

 private:
  struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const;  // also notes when it was closed
  };

  // Events (xcb_backend.cpp). Caller holds mu_.
  XcbWindow* find(const NativeWindow* window) const;
  XcbWindow* find_id(xcb_window_t id) const;
  xcb_atom_t atom(const std::string& name);  // the server's atom of that name, 0 on failure
  void handle_event(const xcb_generic_event_t* event);
  using EventHandler = void (XcbBackend::*)(const xcb_generic_event_t*);
  static EventHandler handler_for(uint8_t type);
  void on_expose(const xcb_generic_event_t* event);
  void on_configure_notify(const xcb_generic_event_t* event);
  void on_client_message(const xcb_generic_event_t* event);
  void answer_ping(const xcb_client_message_event_t& ping);
  void on_button(const xcb_generic_event_t* event);  // press and release, wheel turns
  void on_motion(const xcb_generic_event_t* event);
  void on_key(const xcb_generic_event_t* event);     // press and release
  bool keyboard_ready();      // reads the keyboard at the first key
  void read_queued_events();  // translates what XCB has already read, without reading
  bool check_connection();    // false (and Quit queued once) when the connection is gone
  void push(Message message);
  void wake_waiter();

  // MIT-SHM's version and a test attach, asked for during the set-up.
  struct ShmProbe {
    xcb_shm_query_version_cookie_t version{};
    std::unique_ptr<ShmSegment> segment;  // null: no MIT-SHM
    uint8_t first_event = 0;
  };

  // Presentation (xcb_present.cpp). Caller holds mu_.
  // From the connection's set-up; false, saying why, for a screen we cannot fill.
  bool read_pixel_format(std::string& why);
  ShmProbe request_shm_probe();
  void take_shm_probe(ShmProbe& probe);
  bool present_shm(XcbWindow& window, const uint32_t* pixels, int width, int height, Box area);
  void present_plain(XcbWindow& window, const uint32_t* pixels, int width, int height, Box area);
  void put_segment(XcbWindow& window, ShmSegment& segment, Box area, int y0, int y1, bool last);
  ShmSegment* buffer_of(const uint32_t* pixels, int width, int height) const;
  void wait_for_segment(ShmSegment& segment);
  void note_completion(const xcb_generic_event_t* event);

  // Destroyed last: everything below uses the connection.
  std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection_;
  mutable std::mutex mu_;  // the layer may call present() while another thread waits
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  int wake_fd_ = -1;
  std::atomic<bool> waiting_{false};

  std::map<std::string, xcb_atom_t> atoms_;  // atom() so far
  xcb_atom_t wm_protocols_ = 0, wm_delete_window_ = 0, net_wm_ping_ = 0, net_wm_name_ = 0,
             utf8_string_ = 0, net_frame_extents_ = 0, net_active_window_ = 0,
             net_supporting_wm_check_ = 0;

  PixelFormat format_;
  bool shm_ = false;
  uint8_t shm_event_base_ = 0;
  size_t max_request_bytes_ = 0;
  std::vector<uint8_t> strip_;  // staging for plain puts

  Keyboard keyboard_;
  std::vector<std::unique_ptr<XcbWindow>> windows_;
  std::vector<std::unique_ptr<ShmSegment>> buffers_;  // window buffers the layer draws in
  std::deque<Message> pending_;
  bool lost_ = false;
  bool batching_ = false;  // batch_presents: puts wait in the output buffer
  uint64_t batch_bytes_ = 0;  // put in the batch since it last sent
  std::optional<SigpipeShield> batch_shield_;  // held by the drawing thread for a batch
  XcbStats stats_;
};

}  // namespace native::xcb
