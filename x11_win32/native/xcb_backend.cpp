// xcb_backend.cpp: the XCB backend's connection, windows and events. X events
// become native messages here (handle_event dispatches each to the handler of
// its type); presentation of pixels lives in xcb_present.cpp and the keyboard
// in xcb_keyboard.cpp.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>

#include "font.h"
#include "xcb_internal.h"

namespace native {

namespace {

using Clock = std::chrono::steady_clock;

// An X server resets when its last client leaves and drops the connections
// made meanwhile (Xvfb takes up to about 50 ms): opening fails then, and is
// tried again while this process closed a connection of its own this soon.
constexpr auto kServerResetGrace = std::chrono::seconds(2);
constexpr auto kReopenPause = std::chrono::milliseconds(10);

// When this process last closed a working connection.
std::atomic<Clock::rep> g_last_disconnect{Clock::duration::min().count()};

XcbOptions& default_options() {
  static XcbOptions options;
  return options;
}

constexpr unsigned kStateBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x100 | 0x200 | 0x400;  // Shift..Button3

// A message with the pointer and modifier fields that X's key, button and
// motion events all carry.
template <typename InputEvent>
Message input_message(MessageType type, const InputEvent* e, NativeWindow* window) {
  Message m;
  m.type = type;
  m.window = window;
  m.x = e->event_x;
  m.y = e->event_y;
  m.x_root = e->root_x;
  m.y_root = e->root_y;
  m.state = e->state & kStateBits;
  return m;
}

constexpr int kMaxSide = 32767;  // X's window coordinates are 16-bit
// Resizes the server has not answered yet that are remembered as history.
constexpr size_t kMaxAskedSizes = 64;

int16_t clamp16(int v) { return int16_t(std::clamp(v, int(INT16_MIN), int(INT16_MAX))); }

unsigned button_bit(int button) { return 0x100u << (button - 1); }

// A resize to `size` joins the sizes the server may still report late.
void remember_asked(xcb::XcbWindow& window, xcb::Size size) {
  const xcb::Size known{window.width, window.height};
  if (size == known) return;
  std::vector<xcb::Size>& asked = window.asked;
  if (asked.size() >= kMaxAskedSizes) asked.erase(asked.begin());
  if (asked.empty()) asked.push_back(known);
  asked.push_back(size);
}

// A reported size is new unless it is the size already known or one this
// program has since changed (reports arrive late, in order). The last asked
// size confirmed, or another chosen by the window manager, ends the history.
bool new_size(xcb::XcbWindow& window, xcb::Size reported) {
  std::vector<xcb::Size>& asked = window.asked;
  if (reported == xcb::Size{window.width, window.height}) {
    if (!asked.empty() && reported == asked.back()) asked.clear();
    return false;
  }
  const auto earlier = std::find(asked.begin(), asked.end(), reported);
  if (earlier != asked.end() && earlier + 1 != asked.end()) return false;
  asked.clear();
  return true;
}

// ICCCM's WM_SIZE_HINTS: flags, x, y, width, height, min and max size, then
// fields we leave 0 up to win_gravity, the last. The position and size are
// the program's (the user chose them only if the program says so); (x, y) is
// the frame's top-left corner.
void set_normal_hints(xcb_connection_t* c, const xcb::XcbWindow& window) {
  constexpr uint32_t USPosition = 1, USSize = 2, PPosition = 4, PSize = 8, PMinSize = 16,
                     PMaxSize = 32, PWinGravity = 512;
  const SizeHints& asked = window.hints;
  uint32_t hints[18] = {};
  hints[0] = PPosition | PSize | PWinGravity | (asked.user_position ? USPosition : 0) |
             (asked.user_size ? USSize : 0);
  hints[1] = uint32_t(window.x);
  hints[2] = uint32_t(window.y);
  hints[3] = uint32_t(window.width);
  hints[4] = uint32_t(window.height);
  if (asked.min_width > 0 || asked.min_height > 0) {
    hints[0] |= PMinSize;
    hints[5] = uint32_t(asked.min_width);
    hints[6] = uint32_t(asked.min_height);
  }
  if (asked.max_width > 0 || asked.max_height > 0) {
    hints[0] |= PMaxSize;
    hints[7] = uint32_t(asked.max_width);
    hints[8] = uint32_t(asked.max_height);
  }
  hints[17] = XCB_GRAVITY_NORTH_WEST;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

// The core protocol's predefined atoms, atom 1 first.
constexpr const char* kPredefinedAtoms[] = {
    "PRIMARY", "SECONDARY", "ARC", "ATOM", "BITMAP", "CARDINAL", "COLORMAP", "CURSOR",
    "CUT_BUFFER0", "CUT_BUFFER1", "CUT_BUFFER2", "CUT_BUFFER3", "CUT_BUFFER4", "CUT_BUFFER5",
    "CUT_BUFFER6", "CUT_BUFFER7", "DRAWABLE", "FONT", "INTEGER", "PIXMAP", "POINT", "RECTANGLE",
    "RESOURCE_MANAGER", "RGB_COLOR_MAP", "RGB_BEST_MAP", "RGB_BLUE_MAP", "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP", "RGB_GREEN_MAP", "RGB_RED_MAP", "STRING", "VISUALID", "WINDOW", "WM_COMMAND",
    "WM_HINTS", "WM_CLIENT_MACHINE", "WM_ICON_NAME", "WM_ICON_SIZE", "WM_NAME", "WM_NORMAL_HINTS",
    "WM_SIZE_HINTS", "WM_ZOOM_HINTS", "MIN_SPACE", "NORM_SPACE", "MAX_SPACE", "END_SPACE",
    "SUPERSCRIPT_X", "SUPERSCRIPT_Y", "SUBSCRIPT_X", "SUBSCRIPT_Y", "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS", "STRIKEOUT_ASCENT", "STRIKEOUT_DESCENT", "ITALIC_ANGLE", "X_HEIGHT",
    "QUAD_WIDTH", "WEIGHT", "POINT_SIZE", "RESOLUTION", "COPYRIGHT", "NOTICE", "FONT_NAME",
    "FAMILY_NAME", "FULL_NAME", "CAP_HEIGHT", "WM_CLASS", "WM_TRANSIENT_FOR"};

}  // namespace

uint32_t predefined_atom(std::string_view name) {
  for (size_t i = 0; i < std::size(kPredefinedAtoms); ++i)
    if (name == kPredefinedAtoms[i]) return uint32_t(i + 1);
  return 0;
}

void set_default_xcb_options(const XcbOptions& options) { default_options() = options; }

std::unique_ptr<Backend> open_xcb_backend(std::string* why) {
  return open_xcb_backend(default_options(), why);
}

std::unique_ptr<Backend> open_xcb_backend(const XcbOptions& options, std::string* why) {
  if (!load_x11_libs()) return nullptr;  // no XCB installed: no display either
  // Only now: the loader takes one library at a time, and FreeType's loading
  // on the font thread would hold up XCB's. The connection is made meanwhile.
  start_font_warm_up();
  // Fixed before the first try: the failed tries' own closes do not extend it.
  const Clock::time_point give_up =
      Clock::time_point(Clock::duration(g_last_disconnect.load())) + kServerResetGrace;
  for (;;) {
    auto backend = std::make_unique<xcb::XcbBackend>();
    xcb::XcbBackend::OpenFailure failure;
    if (backend->open(options, failure)) return backend;
    if (!failure.retry || Clock::now() >= give_up) {
      if (why) *why = failure.why;
      return nullptr;
    }
    backend.reset();
    std::this_thread::sleep_for(kReopenPause);
  }
}

bool xcb_stats(const Backend& backend, XcbStats& out) {
  const auto* x = dynamic_cast<const xcb::XcbBackend*>(&backend);
  if (!x) return false;
  out = x->stats();
  return true;
}

void xcb_round_trip(Backend& backend) {
  if (auto* x = dynamic_cast<xcb::XcbBackend*>(&backend)) x->round_trip();
}

namespace xcb {

// ---- Connection -----------------------------------------------------------------

// Only closing a working connection can start a server reset.
void XcbBackend::ConnectionDeleter::operator()(xcb_connection_t* c) const {
  const bool working = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  if (working) g_last_disconnect.store(Clock::now().time_since_epoch().count());
}

// A server that does not answer in time is not tried again; one that drops
// the connection may be resetting and is.
bool XcbBackend::open(const XcbOptions& options, OpenFailure& failure) {
  const SigpipeShield shield;
  SetUpDeadline deadline(Clock::now() + options.set_up_limit);
  int screen_number = 0;
  connection_.reset(deadline.connect(&screen_number));
  xcb_connection_t* c = connection_.get();
  if (!c) return false;
  failure.retry = xcb_connection_has_error(c) != 0;
  if (failure.retry) return false;

  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; --screen_number, xcb_screen_next(&it)) {
    if (screen_number == 0) {
      screen_ = it.data;
      break;
    }
  }
  if (!screen_) return false;

  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return false;
  if (!read_pixel_format(failure.why)) return false;

  // Every request of the set-up goes out before the first reply is awaited:
  // two round trips in all instead of one per request.
  xcb_prefetch_extension_data(c, &xcb_big_requests_id);
  xcb_prefetch_extension_data(c, &xcb_xkb_id);
  if (options.allow_shm) xcb_prefetch_extension_data(c, &xcb_shm_id);
  // The backend's own atoms, then properties programs set on a new window,
  // whose names atom() then knows without a round trip of its own.
  const char* names[] = {"WM_PROTOCOLS",       "WM_DELETE_WINDOW",   "_NET_WM_PING",
                         "_NET_WM_NAME",       "UTF8_STRING",        "_NET_FRAME_EXTENTS",
                         "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WM_PID",        "_NET_WM_ICON"};
  xcb_atom_t* own[] = {&wm_protocols_,      &wm_delete_window_, &net_wm_ping_,
                       &net_wm_name_,       &utf8_string_,      &net_frame_extents_,
                       &net_active_window_, &net_supporting_wm_check_,
                       nullptr,             nullptr};
  constexpr int kAtoms = sizeof names / sizeof names[0];
  xcb_intern_atom_cookie_t cookies[kAtoms];
  for (int i = 0; i < kAtoms; ++i)
    cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
  gc_ = xcb_generate_id(c);
  const uint32_t no_exposures = 0;
  const xcb_void_cookie_t gc_made = xcb_create_gc_checked(
      c, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  xcb_prefetch_maximum_request_length(c);  // asks to enable BIG-REQUESTS when the server has it
  ShmProbe probe = options.allow_shm ? request_shm_probe() : ShmProbe{};
  keyboard_.follow(c);  // without XKB the window still works, keys are not reported

  bool complete = true;
  for (int i = 0; i < kAtoms; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (!reply) {
      complete = false;
      continue;
    }
    atoms_.emplace(names[i], reply->atom);
    if (own[i]) *own[i] = reply->atom;
  }
  if (Reply<xcb_generic_error_t> error{xcb_request_check(c, gc_made)}) {
    gc_ = 0;
    complete = false;
  }
  // In 4-byte units, BIG-REQUESTS' larger limit once it is enabled.
  max_request_bytes_ = size_t(xcb_get_maximum_request_length(c)) * 4;
  take_shm_probe(probe);
  keyboard_.take_follow();
  // A deadline that passed just as the set-up completed has shut the socket all the same.
  const bool expired = deadline.finish();
  if (complete && !expired && !xcb_connection_has_error(c)) return true;
  failure.retry = !expired;
  return false;
}

XcbBackend::~XcbBackend() {
  xcb_connection_t* c = connection_.get();
  if (!c) return;
  const SigpipeShield shield;
  buffers_.clear();
  for (auto& window : windows_) {
    window->shm.reset();
    xcb_destroy_window(c, window->id);
  }
  windows_.clear();
  if (gc_) xcb_free_gc(c, gc_);
  xcb_flush(c);
  if (wake_fd_ >= 0) close(wake_fd_);
}

int XcbBackend::screen_width() const { return screen_ ? screen_->width_in_pixels : 0; }
int XcbBackend::screen_height() const { return screen_ ? screen_->height_in_pixels : 0; }

XcbStats XcbBackend::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  XcbStats s = stats_;
  s.shm = shm_;
  s.max_request_bytes = uint32_t(std::min<size_t>(max_request_bytes_, UINT32_MAX));
  return s;
}

void XcbBackend::round_trip() {
  ConnectionLock lock(mu_);
  if (lost_) return;
  xcb_connection_t* c = connection_.get();
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  read_queued_events();  // completions included
  for (auto& window : windows_)
    if (window->shm) window->shm->puts_in_flight = 0;
  for (auto& buffer : buffers_) buffer->puts_in_flight = 0;
  wake_waiter();
  check_connection();
}

bool XcbBackend::check_connection() {
  if (lost_) return false;
  if (!xcb_connection_has_error(connection_.get())) return true;
  lost_ = true;
  Message quit;
  quit.type = MessageType::Quit;
  quit.time = tick_count();
  pending_.push_back(std::move(quit));
  wake_waiter();
  return false;
}

void XcbBackend::push(Message message) {
  message.time = tick_count();
  pending_.push_back(std::move(message));
}

void XcbBackend::wake_waiter() {
  if (waiting_.load()) interrupt_wait();
}

// The counter stays readable until a wait reads it, so a wake before the wait
// is not lost.
void XcbBackend::interrupt_wait() {
  const uint64_t one = 1;
  ssize_t written = write(wake_fd_, &one, sizeof one);
  (void)written;  // a full counter already wakes the waiter
}

// ---- Windows --------------------------------------------------------------------

XcbWindow* XcbBackend::find(const NativeWindow* window) const {
  for (const auto& owned : windows_)
    if (owned.get() == window) return owned.get();
  return nullptr;
}

XcbWindow* XcbBackend::find_id(xcb_window_t id) const {
  for (const auto& owned : windows_)
    if (owned->id == id) return owned.get();
  return nullptr;
}

NativeWindow* XcbBackend::create_window(int x, int y, int width, int height) {
  ConnectionLock lock(mu_);
  xcb_connection_t* c = connection_.get();
  if (lost_ || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;

  auto window = std::make_unique<XcbWindow>();
  window->id = xcb_generate_id(c);
  window->x = clamp16(x);
  window->y = clamp16(y);
  window->width = width;
  window->height = height;
  // No background: the server never clears what a repaint from the buffer covers.
  const uint32_t values[] = {
      XCB_BACK_PIXMAP_NONE, screen_->black_pixel,
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
          XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
          XCB_EVENT_MASK_KEYMAP_STATE};
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_create_window_checked(c, screen_->root_depth, window->id, screen_->root,
                                   clamp16(x), clamp16(y), uint16_t(width), uint16_t(height), 0,
                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                                   XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
                                   values)));
  wake_waiter();
  if (error) return nullptr;

  static const char kTitle[] = "Tamsel";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof kTitle - 1, kTitle);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, net_wm_name_, utf8_string_, 8,
                      sizeof kTitle - 1, kTitle);
  static const char kClass[] = "tamsel\0TamselXWin32";  // instance and class, NUL-separated
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof kClass, kClass);
  // The ping is the backend's own business: it answers at once, in every state.
  const xcb_atom_t protocols[] = {wm_delete_window_, net_wm_ping_};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, wm_protocols_, XCB_ATOM_ATOM, 32, 2,
                      protocols);
  // WM_HINTS: takes keyboard input, starts in the normal (not iconic) state.
  const uint32_t hints[9] = {1 | 2, 1, 1, 0, 0, 0, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                      32, 9, hints);
  set_normal_hints(c, *window);
  xcb_flush(c);

  windows_.push_back(std::move(window));
  return windows_.back().get();
}

void XcbBackend::destroy_window(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window) return;
  // Messages still queued for it must not reach the layer with a dead pointer.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [native_window](const Message& m) {
                                  return m.window == native_window;
                                }),
                 pending_.end());
  // The server must be done reading every segment shown on it first.
  if (window->shm && window->shm->puts_in_flight) wait_for_segment(*window->shm);
  window->shm.reset();
  for (auto& buffer : buffers_) {
    if (buffer->window != window->id) continue;
    if (buffer->puts_in_flight) wait_for_segment(*buffer);
    buffer->window = 0;
  }
  xcb_destroy_window(connection_.get(), window->id);
  xcb_flush(connection_.get());
  windows_.erase(std::find_if(windows_.begin(), windows_.end(),
                              [window](const auto& owned) { return owned.get() == window; }));
}

void XcbBackend::show(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  if (XcbWindow* window = find(native_window)) {
    xcb_map_window(connection_.get(), window->id);
    xcb_flush(connection_.get());
  }
}

void XcbBackend::hide(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  if (XcbWindow* window = find(native_window)) {
    xcb_unmap_window(connection_.get(), window->id);
    xcb_flush(connection_.get());
  }
}

void XcbBackend::set_title(NativeWindow* native_window, const std::string& utf8) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window) return;
  xcb_connection_t* c = connection_.get();
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char ch) { return (unsigned char)ch < 0x80; });
  const uint32_t length = uint32_t(std::min<size_t>(utf8.size(), 65536));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, XCB_ATOM_WM_NAME,
                      ascii ? xcb_atom_t(XCB_ATOM_STRING) : utf8_string_, 8, length, utf8.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window->id, net_wm_name_, utf8_string_, 8, length,
                      utf8.data());
  xcb_flush(c);
}

void XcbBackend::move(NativeWindow* native_window, int x, int y) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window) return;
  xcb_connection_t* c = connection_.get();
  window->x = clamp16(x);
  window->y = clamp16(y);
  set_normal_hints(c, *window);
  const int32_t position[] = {window->x, window->y};
  xcb_configure_window(c, window->id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
  xcb_flush(c);
}

void XcbBackend::set_size_hints(NativeWindow* native_window, const SizeHints& hints) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || lost_) return;
  window->hints = hints;
  set_normal_hints(connection_.get(), *window);
  xcb_flush(connection_.get());
  check_connection();
}

void XcbBackend::resize(NativeWindow* native_window, int width, int height) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || width <= 0 || height <= 0) return;
  width = std::min(width, kMaxSide);
  height = std::min(height, kMaxSide);
  // The layer reports this size itself; the ConfigureNotify that follows adds
  // a Size message only if the window manager chose another size.
  remember_asked(*window, {width, height});
  window->width = width;
  window->height = height;
  const uint32_t size[] = {uint32_t(width), uint32_t(height)};
  xcb_configure_window(connection_.get(), window->id,
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(connection_.get());
}

void XcbBackend::raise(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window) return;
  xcb_connection_t* c = connection_.get();
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The foreground window gets the keyboard: without a window manager we give
  // it the focus ourselves (a window not yet viewable just gets an ignored
  // error); with one we ask it to activate the window.
  Reply<xcb_get_property_reply_t> wm_check(xcb_get_property_reply(
      c, xcb_get_property(c, 0, screen_->root, net_supporting_wm_check_, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  wake_waiter();
  if (!wm_check || xcb_get_property_value_length(wm_check.get()) == 0) {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window->id, XCB_CURRENT_TIME);
    xcb_flush(c);
    return;
  }
  xcb_client_message_event_t activate{};
  activate.response_type = XCB_CLIENT_MESSAGE;
  activate.format = 32;
  activate.window = window->id;
  activate.type = net_active_window_;
  activate.data.data32[0] = 1;  // from an application
  activate.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&activate));
  xcb_flush(c);
}

Box XcbBackend::outer_rect(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || lost_) return {};
  xcb_connection_t* c = connection_.get();
  auto origin_cookie = xcb_translate_coordinates(c, window->id, screen_->root, 0, 0);
  auto extents_cookie =
      xcb_get_property(c, 0, window->id, net_frame_extents_, XCB_ATOM_CARDINAL, 0, 4);
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(c, origin_cookie, nullptr));
  Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, extents_cookie, nullptr));
  wake_waiter();
  if (!origin) return {};
  Box outer{origin->dst_x, origin->dst_y, origin->dst_x + window->width,
            origin->dst_y + window->height};
  if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
    const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
    // left, right, top, bottom
    outer = {outer.x0 - int(e[0]), outer.y0 - int(e[2]), outer.x1 + int(e[1]),
             outer.y1 + int(e[3])};
  }
  return outer;
}

xcb_atom_t XcbBackend::atom(const std::string& name) {
  const auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  if (const xcb_atom_t fixed = predefined_atom(name)) return fixed;  // no need to ask
  if (name.size() > UINT16_MAX) return 0;
  xcb_connection_t* c = connection_.get();
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr));
  wake_waiter();
  if (!reply) return 0;
  atoms_.emplace(name, reply->atom);
  return reply->atom;
}

bool XcbBackend::change_property(NativeWindow* native_window, const PropertyChange& change) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || lost_ || change.request_bytes() > max_request_bytes_) return false;
  const xcb_atom_t property = atom(change.name), type = atom(change.type);
  if (property == 0 || type == 0) return false;
  const void* data = change.data;
  std::vector<xcb_atom_t> atoms;  // the server's numbers of the elements' names
  if (!change.atoms.empty()) {
    for (const std::string& name : change.atoms)
      if (!atoms.emplace_back(atom(name))) return false;
    data = atoms.data();
  }
  // PropertyMode's order is X's: Replace 0, Prepend 1, Append 2.
  xcb_change_property(connection_.get(), uint8_t(change.mode), window->id, property, type,
                      uint8_t(change.format), uint32_t(change.count), data);
  xcb_flush(connection_.get());
  return check_connection();
}

// ---- Events ---------------------------------------------------------------------

bool XcbBackend::next_message(Message& out) {
  ConnectionLock lock(mu_);
  for (;;) {
    if (!pending_.empty()) {
      out = std::move(pending_.front());
      pending_.pop_front();
      return true;
    }
    if (lost_) return false;
    xcb_generic_event_t* event = xcb_poll_for_event(connection_.get());
    if (!event) {
      if (!check_connection()) continue;  // delivers the Quit
      return false;
    }
    handle_event(event);
    std::free(event);
  }
}

void XcbBackend::read_queued_events() {
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_.get())) {
    handle_event(event);
    std::free(event);
  }
}

void XcbBackend::wait_message(int timeout_ms) {
  xcb_connection_t* c = connection_.get();
  {
    ConnectionLock lock(mu_);
    if (!pending_.empty() || lost_) return;
    xcb_flush(c);
    if (!check_connection()) return;
    // Events XCB has already read (during a reply wait) would not wake poll().
    if (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
      handle_event(event);
      std::free(event);
      return;
    }
    waiting_.store(true);
  }
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  poll(fds, 2, timeout_ms);  // EINTR and errors just return: the caller asks again
  waiting_.store(false);
  uint64_t count = 0;
  if (fds[1].revents & POLLIN) {
    ssize_t got = read(wake_fd_, &count, sizeof count);
    (void)got;
  }
}

// The first key reads the keyboard; the replies it waits for may bring events
// that a thread waiting in poll() would not see.
bool XcbBackend::keyboard_ready() {
  if (keyboard_.ready()) return true;
  const bool started = keyboard_.start();
  wake_waiter();
  return started;
}

// Which handler each core event type has, as dwm's handler[] gives them.
// The named types without one reach our windows and carry nothing the layer
// needs; every other type is never selected.
XcbBackend::EventHandler XcbBackend::handler_for(uint8_t type) {
  switch (type) {
    case XCB_EXPOSE: return &XcbBackend::on_expose;
    case XCB_CONFIGURE_NOTIFY: return &XcbBackend::on_configure_notify;
    case XCB_CLIENT_MESSAGE: return &XcbBackend::on_client_message;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: return &XcbBackend::on_button;
    case XCB_MOTION_NOTIFY: return &XcbBackend::on_motion;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: return &XcbBackend::on_key;
    case 0:                   // an error of a request without reply (a put racing a destroy)
    case XCB_MAPPING_NOTIFY:  // the keymap is followed through XKB instead
    case XCB_KEYMAP_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    default: return nullptr;
  }
}

void XcbBackend::handle_event(const xcb_generic_event_t* event) {
  static const std::array<EventHandler, 128> handlers = [] {
    std::array<EventHandler, 128> table{};
    for (size_t type = 0; type < table.size(); ++type) table[type] = handler_for(uint8_t(type));
    return table;
  }();
  if (keyboard_.handle_event(event)) return;
  const uint8_t type = event->response_type & 0x7f;
  if (shm_ && type == uint8_t(shm_event_base_ + XCB_SHM_COMPLETION)) return note_completion(event);
  if (const EventHandler handler = handlers[type]) (this->*handler)(event);
}

void XcbBackend::on_expose(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
  XcbWindow* window = find_id(e->window);
  if (!window) return;
  window->exposed.unite({e->x, e->y, e->x + e->width, e->y + e->height});
  if (e->count != 0) return;  // more of the series follows
  Message paint;
  paint.type = MessageType::Paint;
  paint.window = window;
  paint.x = window->exposed.x0;
  paint.y = window->exposed.y0;
  paint.width = window->exposed.x1 - window->exposed.x0;
  paint.height = window->exposed.y1 - window->exposed.y0;
  window->exposed = {};
  push(std::move(paint));
}

void XcbBackend::on_configure_notify(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
  XcbWindow* window = find_id(e->window);
  if (!window || !new_size(*window, {e->width, e->height})) return;
  window->width = e->width;
  window->height = e->height;
  Message size;
  size.type = MessageType::Size;
  size.window = window;
  size.width = e->width;
  size.height = e->height;
  push(std::move(size));
}

void XcbBackend::on_client_message(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
  XcbWindow* window = find_id(e->window);
  if (!window || e->format != 32 || e->type != wm_protocols_) return;
  if (e->data.data32[0] == net_wm_ping_) return answer_ping(*e);
  if (e->data.data32[0] != wm_delete_window_) return;
  Message close;
  close.type = MessageType::Close;
  close.window = window;
  push(std::move(close));
}

// The window manager asks whether we still respond: the answer is the same
// message sent back to the root, the moment it is read, whatever the program
// is doing; the program never hears of it.
void XcbBackend::answer_ping(const xcb_client_message_event_t& ping) {
  xcb_client_message_event_t pong = ping;
  pong.response_type = XCB_CLIENT_MESSAGE;
  pong.window = screen_->root;
  xcb_connection_t* c = connection_.get();
  xcb_send_event(c, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&pong));
  xcb_flush(c);
}

void XcbBackend::on_button(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
  XcbWindow* window = find_id(e->event);
  if (!window) return;
  const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
  Message m = input_message(MessageType::ButtonDown, e, window);
  if (e->detail >= 1 && e->detail <= 3) {
    m.type = press ? MessageType::ButtonDown : MessageType::ButtonUp;
    m.button = e->detail;
    // X reports the state before the event; the layer wants it after.
    if (press)
      m.state |= button_bit(e->detail);
    else
      m.state &= ~button_bit(e->detail);
  } else if (press && (e->detail == 4 || e->detail == 5)) {
    m.type = MessageType::Wheel;
    m.wheel_delta = e->detail == 4 ? 120 : -120;
  } else {
    return;  // wheel releases, horizontal scrolling, extra buttons
  }
  push(std::move(m));
}

void XcbBackend::on_motion(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
  if (XcbWindow* window = find_id(e->event))
    push(input_message(MessageType::MouseMove, e, window));
}

void XcbBackend::on_key(const xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
  XcbWindow* window = find_id(e->event);
  if (!window || !keyboard_ready()) return;
  const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
  KeyInfo key = keyboard_.translate(e->detail, press);
  Message m = input_message(press ? MessageType::KeyDown : MessageType::KeyUp, e, window);
  m.state = keyboard_.state_after(e->detail, press, m.state);
  m.vk = key.vk;
  m.scan = key.scan;
  m.extended = key.extended;
  m.text = std::move(key.text);
  push(std::move(m));
}

}  // namespace xcb
}  // namespace native
