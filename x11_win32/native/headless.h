// headless.h: the backend without a window system. Windows live in memory,
// presentation only records what was shown, and tests post the native
// messages a window system would send (keys, buttons, wheel, resize, close).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"

namespace native {

class HeadlessBackend : public Backend {
 public:
  static constexpr int kScreenWidth = 1920;
  static constexpr int kScreenHeight = 1080;

  HeadlessBackend();
  ~HeadlessBackend() override;
  HeadlessBackend(const HeadlessBackend&) = delete;
  HeadlessBackend& operator=(const HeadlessBackend&) = delete;

  // The most recently created headless backend that is still alive, or null.
  // This is how tests reach the backend the display layer opened.
  static HeadlessBackend* current();

  int screen_width() const override { return kScreenWidth; }
  int screen_height() const override { return kScreenHeight; }
  NativeWindow* create_window(int x, int y, int width, int height) override;
  void destroy_window(NativeWindow* window) override;
  void show(NativeWindow* window) override;
  void hide(NativeWindow* window) override;
  void set_title(NativeWindow* window, const std::string& utf8) override;
  void move(NativeWindow* window, int x, int y) override;
  void resize(NativeWindow* window, int width, int height) override;
  void raise(NativeWindow* window) override;
  Box outer_rect(NativeWindow* window) override;
  // Stored as an X server stores it; prepending or appending to a property of
  // another type or format fails, as X's BadMatch would.
  bool change_property(NativeWindow* window, const PropertyChange& change) override;
  void set_size_hints(NativeWindow* window, const SizeHints& hints) override;
  void present(NativeWindow* window, const uint32_t* pixels, int width, int height,
               Box area) override;
  bool next_message(Message& out) override;
  // Blocks until a message is posted, also from another thread.
  void wait_message(int timeout_ms) override;
  void interrupt_wait() override;

  // ---- Posting messages, as the window system would ----
  // Messages for windows this backend does not own are ignored. Pointer
  // positions are client coordinates; x_root/y_root are derived from the
  // window's position. Key messages carry the last pointer position.
  void post(NativeWindow* window, Message message);
  void post_key(NativeWindow* window, bool down, unsigned vk, unsigned scan,
                const std::string& text, unsigned state, bool extended = false);
  void post_button(NativeWindow* window, bool down, int button, int x, int y, unsigned state);
  void post_move(NativeWindow* window, int x, int y, unsigned state);
  void post_wheel(NativeWindow* window, int delta, int x, int y, unsigned state);
  // The user resized (or minimised, 0 x 0) the window: its client size changes
  // and a Size message follows.
  void post_resize(NativeWindow* window, int width, int height);
  void post_close(NativeWindow* window);
  void post_quit();

  // ---- Inspection ----
  std::vector<NativeWindow*> windows() const;  // in creation order
  NativeWindow* last_window() const;           // the newest, or null
  bool owns(const NativeWindow* window) const;
  std::string title(const NativeWindow* window) const;
  bool shown(const NativeWindow* window) const;
  bool raised(const NativeWindow* window) const;  // raise() was called since the last show
  int present_count(const NativeWindow* window) const;
  Box last_presented(const NativeWindow* window) const;  // empty before the first present
  // What the window shows: pixel (x, y) as last presented, 0 where nothing was.
  uint32_t screen_pixel(const NativeWindow* window, int x, int y) const;
  struct Property {
    std::string type;
    int format = 8;
    std::vector<uint8_t> bytes;
    std::vector<std::string> atoms;  // type "ATOM": the elements by name (bytes stay empty)
  };
  std::optional<Property> property(const NativeWindow* window, const std::string& name) const;
  size_t pending() const;
  SizeHints size_hints(const NativeWindow* window) const;

 private:
  struct Window;
  using Lock = std::lock_guard<std::recursive_mutex>;
  Window* find(const NativeWindow* window) const;  // caller holds mu_

  // Tests may post from another thread while the layer waits or pumps.
  mutable std::recursive_mutex mu_;
  std::condition_variable_any posted_;
  bool interrupted_ = false;

  std::vector<std::unique_ptr<Window>> windows_;
  std::deque<Message> queue_;
};

}  // namespace native
