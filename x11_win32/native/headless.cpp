// headless.cpp: the in-memory backend. Windows are records; presenting copies
// the shown area into a per-window screen image; messages come only from the
// test API in headless.h.
#include "headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

namespace native {

// Keeps windows as in-memory records and carries messages from whoever posts them to whoever pumps
// them. Calls given a window take the recursive mutex mu_ and look the handle up with find, so an
// unknown handle gets an empty or false result or no effect. The post_ helpers and show build a
// message and pass it to post, which queues it and wakes wait_message; next_message then takes
// messages out in posting order. present copies pixels into the window's own screen image, which
// screen_pixel reads back.
struct HeadlessBackend::Window : NativeWindow {
  int x = 0, y = 0;
  int width = 0, height = 0;
  std::string title = "Tamsel";
  bool shown = false;
  bool raised = false;
  int present_count = 0;
  // The area as the caller passed it to present, before any clipping to the window or the pixel
  // buffer.
  Box last_presented;
  int pointer_x = 0, pointer_y = 0;  // last posted pointer position
  // What the window shows; sized to the client area at the latest present.
  std::unique_ptr<uint32_t[]> screen;
  // These can differ from width and height after a resize, until the next present reallocates the
  // image.
  int screen_width = 0, screen_height = 0;
  std::map<std::string, Property> properties;
  SizeHints size_hints;
};

namespace {
// Not an owner: it is set by the constructor and cleared by the destructor, and is atomic because
// current() reads it without taking a lock.
std::atomic<HeadlessBackend*> g_current{nullptr};
}  // namespace

HeadlessBackend::HeadlessBackend() { g_current.store(this); }

HeadlessBackend::~HeadlessBackend() {
  HeadlessBackend* self = this;
  // Clears the pointer only if it still names this backend, so destroying an older backend leaves
  // a newer one registered. The exchange writes to its first argument on failure, which is why a
  // local copy of this is passed.
  g_current.compare_exchange_strong(self, nullptr);
}

HeadlessBackend* HeadlessBackend::current() { return g_current.load(); }

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

// Compares addresses and never reads through the argument, so a pointer whose window has been
// destroyed can be passed in and is simply not found.
HeadlessBackend::Window* HeadlessBackend::find(const NativeWindow* window) const {
  if (window == nullptr) return nullptr;
  for (const auto& owned : windows_)
    if (owned.get() == window) return owned.get();
  return nullptr;
}

NativeWindow* HeadlessBackend::create_window(int x, int y, int width, int height) {
  const Lock lock(mu_);
  // Negative sizes are refused here, whereas resize and post_resize clamp them to 0. A size of 0
  // is accepted.
  if (width < 0 || height < 0) return nullptr;
  auto window = std::make_unique<Window>();
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  windows_.push_back(std::move(window));
  return windows_.back().get();
}

void HeadlessBackend::destroy_window(NativeWindow* window) {
  const Lock lock(mu_);
  // Besides ignoring unknown windows, this guarantees that the find_if below succeeds; erasing
  // end() would be undefined behaviour.
  if (!find(window)) return;
  // Messages still queued for it must not reach the layer with a dead pointer.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [window](const Message& m) { return m.window == window; }),
               queue_.end());
  windows_.erase(std::find_if(windows_.begin(), windows_.end(),
                              [window](const auto& owned) { return owned.get() == window; }));
}

void HeadlessBackend::show(NativeWindow* window) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  w->shown = true;
  // Restarts the raised record, so that raised() reports only a raise made after the latest show.
  w->raised = false;
  Message paint;
  paint.type = MessageType::Paint;
  paint.width = w->width;
  paint.height = w->height;
  // post locks mu_ again on the same thread, which works because the mutex is recursive. The paint
  // covers the full client size and is queued on each show, even if the window was already shown.
  post(window, paint);
}

void HeadlessBackend::hide(NativeWindow* window) {
  const Lock lock(mu_);
  if (Window* w = find(window)) w->shown = false;
}

void HeadlessBackend::set_title(NativeWindow* window, const std::string& utf8) {
  const Lock lock(mu_);
  if (Window* w = find(window)) w->title = utf8;
}

void HeadlessBackend::move(NativeWindow* window, int x, int y) {
  const Lock lock(mu_);
  if (Window* w = find(window)) {
    w->x = x;
    w->y = y;
  }
}

// Changes the record only: no Size message is queued, unlike post_resize, and the screen image
// keeps its old size until the next present.
void HeadlessBackend::resize(NativeWindow* window, int width, int height) {
  const Lock lock(mu_);
  if (Window* w = find(window)) {
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
  }
}

void HeadlessBackend::raise(NativeWindow* window) {
  const Lock lock(mu_);
  if (Window* w = find(window)) w->raised = true;
}

Box HeadlessBackend::outer_rect(NativeWindow* window) {
  const Lock lock(mu_);
  const Window* w = find(window);
  if (!w) return {};
  // Right and bottom are exclusive, and no frame is added around the client area: a 300 x 200
  // window at (10, 20) gives {10, 20, 310, 220}.
  return {w->x, w->y, w->x + w->width, w->y + w->height};
}

bool HeadlessBackend::change_property(NativeWindow* window, const PropertyChange& change) {
  const Lock lock(mu_);
  Window* w = find(window);
  // The size limit applies to this one change, not to what the property has accumulated.
  if (!w || change.request_bytes() > kMaxRequestBytes) return false;
  const auto found = w->properties.find(change.name);
  // Appending or prepending to a property that does not exist yet behaves like Replace. A mismatch
  // in type or format is rejected below before anything is stored.
  const bool extend = change.mode != PropertyMode::Replace && found != w->properties.end();
  if (extend && (found->second.type != change.type || found->second.format != change.format))
    return false;
  Property& stored = w->properties[change.name];
  if (!extend) stored = {change.type, change.format, {}, {}};
  const bool prepend = change.mode == PropertyMode::Prepend;
  // Inserting the whole range at once keeps its own order: prepending {A, B} to {C} gives {A, B,
  // C}.
  stored.atoms.insert(prepend ? stored.atoms.begin() : stored.atoms.end(), change.atoms.begin(),
                      change.atoms.end());
  const auto* data = static_cast<const uint8_t*>(change.data);
  if (data)
    stored.bytes.insert(prepend ? stored.bytes.begin() : stored.bytes.end(), data,
                        data + change.bytes());
  return true;
}

void HeadlessBackend::set_size_hints(NativeWindow* window, const SizeHints& hints) {
  const Lock lock(mu_);
  if (Window* w = find(window)) w->size_hints = hints;
}

void HeadlessBackend::present(NativeWindow* window, const uint32_t* pixels, int width, int height,
                              Box area) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  // Counted and recorded even when there are no pixels to copy, so the two values describe the
  // calls rather than the image.
  ++w->present_count;
  w->last_presented = area;
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  if (w->screen_width != w->width || w->screen_height != w->height) {
    const size_t count = size_t(std::max(w->width, 0)) * size_t(std::max(w->height, 0));
    // The new image starts zeroed and the old content is dropped. If the allocation fails, both
    // screen sizes become 0, the clip below comes out empty, and the next present tries again.
    w->screen.reset(count ? new (std::nothrow) uint32_t[count]() : nullptr);
    w->screen_width = w->screen ? w->width : 0;
    w->screen_height = w->screen ? w->height : 0;
  }
  // Clips to both the source buffer and the screen image, as either can be smaller. The row
  // strides also differ: with a buffer 6 wide and a screen 4 wide, pixel (2, 1) is read from index
  // 8 and written to index 6.
  const Box shown =
      area.intersect({0, 0, std::min(width, w->screen_width), std::min(height, w->screen_height)});
  if (shown.empty()) return;
  for (int y = shown.y0; y < shown.y1; ++y)
    std::copy(pixels + size_t(y) * width + shown.x0, pixels + size_t(y) * width + shown.x1,
              w->screen.get() + size_t(y) * w->screen_width + shown.x0);
}

// Returns on a message, an interrupt or the timeout without saying which, so the caller has to try
// next_message. A negative timeout waits without limit. The wait releases only one level of the
// recursive lock, so a caller already holding mu_ would keep posters out.
void HeadlessBackend::wait_message(int timeout_ms) {
  std::unique_lock<std::recursive_mutex> lock(mu_);
  // Testing the state rather than relying on the notification means that a message or interrupt
  // arriving before the wait is not lost.
  const auto posted = [this] { return !queue_.empty() || interrupted_; };
  if (timeout_ms < 0)
    posted_.wait(lock, posted);
  else
    posted_.wait_for(lock, std::chrono::milliseconds(timeout_ms), posted);
  // One wait uses up the interrupt, even if a queued message also ended it.
  interrupted_ = false;
}

void HeadlessBackend::interrupt_wait() {
  const Lock lock(mu_);
  interrupted_ = true;
  posted_.notify_all();
}

// When the queue is empty, out is left untouched.
bool HeadlessBackend::next_message(Message& out) {
  const Lock lock(mu_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

// ---- Posting ----------------------------------------------------------------

void HeadlessBackend::post(NativeWindow* window, Message message) {
  const Lock lock(mu_);
  if (message.type == MessageType::Quit) {
    // Quit belongs to no window, so it skips the ownership check and also survives the queue
    // clean-up in destroy_window.
    message.window = nullptr;
  } else {
    if (!find(window)) return;
    message.window = window;
  }
  queue_.push_back(std::move(message));
  posted_.notify_all();
}

namespace {
// A message at client point (x, y) of a window whose client origin is at
// (origin_x, origin_y) on the screen.
Message pointer_message(MessageType type, int x, int y, int origin_x, int origin_y,
                        unsigned state) {
  Message m;
  m.type = type;
  m.x = x;
  m.y = y;
  // Client point (5, 7) in a window at (100, 50) becomes root point (105, 57).
  m.x_root = origin_x + x;
  m.y_root = origin_y + y;
  m.state = state;
  m.time = tick_count();
  return m;
}
}  // namespace

void HeadlessBackend::post_key(NativeWindow* window, bool down, unsigned vk, unsigned scan,
                               const std::string& text, unsigned state, bool extended) {
  const Lock lock(mu_);
  const Window* w = find(window);
  if (!w) return;
  // The position comes from the last button, move or wheel post, and is (0, 0) before the first
  // one.
  Message m = pointer_message(down ? MessageType::KeyDown : MessageType::KeyUp, w->pointer_x,
                              w->pointer_y, w->x, w->y, state);
  m.vk = vk;
  m.scan = scan;
  m.extended = extended;
  // Only a key press carries text; for a release the argument is dropped.
  if (down) m.text = text;
  post(window, std::move(m));
}

void HeadlessBackend::post_button(NativeWindow* window, bool down, int button, int x, int y,
                                  unsigned state) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  // Stored before posting so that later key messages report this position.
  w->pointer_x = x;
  w->pointer_y = y;
  Message m =
      pointer_message(down ? MessageType::ButtonDown : MessageType::ButtonUp, x, y, w->x, w->y,
                      state);
  m.button = button;
  post(window, std::move(m));
}

void HeadlessBackend::post_move(NativeWindow* window, int x, int y, unsigned state) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  w->pointer_x = x;
  w->pointer_y = y;
  Message m = pointer_message(MessageType::MouseMove, x, y, w->x, w->y, state);
  post(window, std::move(m));
}

void HeadlessBackend::post_wheel(NativeWindow* window, int delta, int x, int y, unsigned state) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  w->pointer_x = x;
  w->pointer_y = y;
  Message m = pointer_message(MessageType::Wheel, x, y, w->x, w->y, state);
  m.wheel_delta = delta;
  post(window, std::move(m));
}

void HeadlessBackend::post_resize(NativeWindow* window, int width, int height) {
  const Lock lock(mu_);
  Window* w = find(window);
  if (!w) return;
  // The message below takes the clamped values, so it agrees with the record: post_resize with
  // (-5, 30) stores and reports 0 x 30.
  w->width = std::max(width, 0);
  w->height = std::max(height, 0);
  Message m;
  m.type = MessageType::Size;
  m.width = w->width;
  m.height = w->height;
  m.time = tick_count();
  post(window, std::move(m));
}

void HeadlessBackend::post_close(NativeWindow* window) {
  const Lock lock(mu_);
  Message m;
  m.type = MessageType::Close;
  m.time = tick_count();
  // No lookup is needed here, since post drops the message if the window is unknown.
  post(window, std::move(m));
}

void HeadlessBackend::post_quit() {
  const Lock lock(mu_);
  Message m;
  m.type = MessageType::Quit;
  m.time = tick_count();
  post(nullptr, std::move(m));
}

// ---- Inspection -------------------------------------------------------------

std::vector<NativeWindow*> HeadlessBackend::windows() const {
  const Lock lock(mu_);
  // A snapshot of pointers: the backend still owns the windows, and destroy_window invalidates the
  // entries concerned.
  std::vector<NativeWindow*> all;
  for (const auto& owned : windows_) all.push_back(owned.get());
  return all;
}

NativeWindow* HeadlessBackend::last_window() const {
  const Lock lock(mu_);
  return windows_.empty() ? nullptr : windows_.back().get();
}

bool HeadlessBackend::owns(const NativeWindow* window) const {
  const Lock lock(mu_);
  return find(window) != nullptr;
}

size_t HeadlessBackend::pending() const {
  const Lock lock(mu_);
  return queue_.size();
}

std::string HeadlessBackend::title(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w ? w->title : std::string();
}

bool HeadlessBackend::shown(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w && w->shown;
}

bool HeadlessBackend::raised(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w && w->raised;
}

int HeadlessBackend::present_count(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w ? w->present_count : 0;
}

Box HeadlessBackend::last_presented(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w ? w->last_presented : Box{};
}

uint32_t HeadlessBackend::screen_pixel(const NativeWindow* window, int x, int y) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  // Bounds come from the image rather than the window's current size, so after a resize the old
  // picture stays readable until the next present.
  if (!w || !w->screen || x < 0 || y < 0 || x >= w->screen_width || y >= w->screen_height)
    return 0;
  return w->screen[size_t(y) * w->screen_width + x];
}

SizeHints HeadlessBackend::size_hints(const NativeWindow* window) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  return w ? w->size_hints : SizeHints{};
}

std::optional<HeadlessBackend::Property> HeadlessBackend::property(const NativeWindow* window,
                                                                 const std::string& name) const {
  const Lock lock(mu_);
  const Window* w = find(window);
  if (!w) return std::nullopt;
  const auto found = w->properties.find(name);
  if (found == w->properties.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released and the property changes.
  return found->second;
}

}  // namespace native
