// xcb_backend_xvfb_test.cpp: the XCB backend against a private Xvfb, checked
// from a second XCB connection (the server's own view, not our buffers):
// windows with title, size and position, pixels after presenting with and
// without MIT-SHM and on a 16-bit screen, window-system messages, and a
// server that goes away. The last tests go through the display layer's X calls.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "address_limit.h"
#include "background_process.h"
#include "box_printer.h"
#include "display_internal.h"
#include "fake_display.h"
#include "run_process.h"
#include "native/xcb_backend.h"
#include "temp_dir.h"
#include "watchdog.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls until `condition` holds: requests of two connections reach the server
// in no fixed order, so what one sent may show to the other a moment later.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 5000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The first message that `wanted` accepts, reading without blocking; the
// messages passed over are kept in `skipped`.
using MessageTest = std::function<bool(const native::Message&)>;
std::optional<native::Message> next_matching(native::Backend& backend, const MessageTest& wanted,
                                             std::vector<native::Message>* skipped = nullptr) {
  std::optional<native::Message> found;
  eventually([&] {
    native::Message m;
    while (backend.next_message(m)) {
      if (wanted(m)) {
        found = m;
        return true;
      }
      if (skipped) skipped->push_back(m);
    }
    return false;
  });
  return found;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A second client that looks at the server's state.
class Observer {
 public:
  Observer() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); it.rem;
         xcb_format_next(&it))
      if (it.data->depth == screen_->root_depth) bits_per_pixel_ = it.data->bits_per_pixel;
  }
  ~Observer() { xcb_disconnect(connection_); }
  bool ok() const { return screen_ != nullptr; }
  xcb_connection_t* connection() const { return connection_; }
  int depth() const { return screen_->root_depth; }

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name),
                              nullptr),
        &std::free);
    return r ? r->atom : 0;
  }

  std::string property(xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr),
        &std::free);
    if (!r) return "<none>";
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       size_t(xcb_get_property_value_length(r.get())));
  }

  // The property's type (as a name), format and bytes; format 0 when unset.
  struct Property {
    std::string type;
    int format = 0;
    std::string bytes;
  };
  Property typed_property(xcb_window_t w, const char* name) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, w, atom(name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                               nullptr),
        &std::free);
    if (!r || r->format == 0) return {};
    Reply<xcb_get_atom_name_reply_t> type(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, r->type), nullptr),
        &std::free);
    return {type ? std::string(xcb_get_atom_name_name(type.get()),
                               size_t(xcb_get_atom_name_name_length(type.get())))
                 : "",
            r->format,
            std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                        size_t(xcb_get_property_value_length(r.get())))};
  }

  std::vector<xcb_window_t> top_level_windows() {
    Reply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr),
        &std::free);
    if (!r) return {};
    const xcb_window_t* children = xcb_query_tree_children(r.get());
    return {children, children + xcb_query_tree_children_length(r.get())};
  }

  // The top-level window whose WM_NAME is `title`, or 0.
  xcb_window_t find(const std::string& title) {
    for (xcb_window_t w : top_level_windows())
      if (property(w, XCB_ATOM_WM_NAME) == title) return w;
    return 0;
  }

  // The same, also inside a window manager's frame (one level down).
  xcb_window_t find_client(const std::string& title) {
    for (xcb_window_t frame : top_level_windows()) {
      if (property(frame, XCB_ATOM_WM_NAME) == title) return frame;
      Reply<xcb_query_tree_reply_t> r(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr),
          &std::free);
      if (!r) continue;
      const xcb_window_t* children = xcb_query_tree_children(r.get());
      for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i)
        if (property(children[i], XCB_ATOM_WM_NAME) == title) return children[i];
    }
    return 0;
  }

  xcb_window_t root() const { return screen_->root; }

  xcb_window_t parent(xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr), &std::free);
    return r ? r->parent : 0;
  }

  // A mapped window for a window manager to manage.
  xcb_window_t normal_window() {
    const xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }

  // WM_NORMAL_HINTS with only a maximum size (PMaxSize), as a client sets it.
  void set_max_size(xcb_window_t w, int width, int height) {
    uint32_t hints[18] = {};
    hints[0] = 32;  // PMaxSize
    hints[7] = uint32_t(width);
    hints[8] = uint32_t(height);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // A round trip: the server has the hints before any request made after this.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
  };
  Geometry geometry(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr), &std::free);
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, w, screen_->root, 0, 0), nullptr),
        &std::free);
    if (!g || !t) return {};
    return {t->dst_x, t->dst_y, g->width, g->height};
  }

  xcb_window_t focus() {
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
        &std::free);
    return r ? r->focus : 0;
  }

  bool viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w),
                                        nullptr),
        &std::free);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // The server's pixel at (x, y) of the window, as the raw pixel value.
  std::optional<uint32_t> pixel(xcb_window_t w, int x, int y) {
    Reply<xcb_get_image_reply_t> r(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x),
                                          int16_t(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (!r) return std::nullopt;
    const uint8_t* data = xcb_get_image_data(r.get());
    uint32_t value = 0;
    std::memcpy(&value, data, size_t(bits_per_pixel_ / 8));
    return bits_per_pixel_ == 32 ? value & 0xffffff : value;
  }

  bool pixel_is(xcb_window_t w, int x, int y, uint32_t expected) {
    return eventually([&] { return pixel(w, x, y) == expected; });
  }

  // A window manager's WM_PROTOCOLS message to the client window w: the
  // protocol, a timestamp and (for a ping) the window.
  void send_protocol(xcb_window_t w, const char* protocol, uint32_t timestamp = 0) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom(protocol);
    e.data.data32[1] = timestamp;
    e.data.data32[2] = w;
    xcb_send_event(connection_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(connection_);
  }
  void send_delete(xcb_window_t w) { send_protocol(w, "WM_DELETE_WINDOW"); }

  // Hear what clients send to the root, as a window manager does.
  void listen_to_root() {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    free(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                            connection_, screen_->root, XCB_CW_EVENT_MASK, &mask)));
  }

  // The next ClientMessage sent to the root, within `timeout_ms`.
  std::optional<xcb_client_message_event_t> root_message(int timeout_ms = 5000) {
    std::optional<xcb_client_message_event_t> found;
    eventually([&] {
      while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && !found)
          found = *reinterpret_cast<const xcb_client_message_event_t*>(e);
        free(e);
      }
      return found.has_value();
    }, timeout_ms);
    return found;
  }


  // A mapped window of this client over (x, y, width, height) of the screen.
  xcb_window_t cover(int x, int y, int width, int height) {
    const xcb_window_t w = xcb_generate_id(connection_);
    const uint32_t values[] = {screen_->white_pixel, 1};  // background, override-redirect
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, screen_->root, int16_t(x),
                      int16_t(y), uint16_t(width), uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }

  void resize(xcb_window_t w, int width, int height) {
    const uint32_t size[] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(connection_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  int bits_per_pixel_ = 32;
};

bool is_paint(const native::Message& m) { return m.type == native::MessageType::Paint; }

// ---- The backend itself, with and without MIT-SHM ----------------------------------

class XcbBackendTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok()) << xvfb_.error();
    ASSERT_TRUE(observer_.ok());
    native::XcbOptions options;
    options.allow_shm = GetParam();
    backend_ = native::open_xcb_backend(options);
    ASSERT_NE(backend_, nullptr);
  }

  native::XcbStats stats() {
    native::XcbStats s;
    EXPECT_TRUE(native::xcb_stats(*backend_, s));
    return s;
  }

  Xvfb xvfb_;
  Observer observer_;
  std::unique_ptr<native::Backend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Presentation, XcbBackendTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

TEST_P(XcbBackendTest, UsesSharedMemoryOnlyWhenAllowed) {
  EXPECT_EQ(stats().shm, GetParam());  // Xvfb offers MIT-SHM
  EXPECT_EQ(backend_->screen_width(), 1280);
  EXPECT_EQ(backend_->screen_height(), 1024);
}

TEST_P(XcbBackendTest, WindowAppearsHiddenWithTitleSizeAndPosition) {
  native::NativeWindow* window = backend_->create_window(40, 30, 200, 120);
  ASSERT_NE(window, nullptr);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("Tamsel")) != 0; }));
  EXPECT_EQ(observer_.property(id, observer_.atom("_NET_WM_NAME")), "Tamsel");
  // The close button and the window manager's ping, which the backend answers.
  const std::string protocols = observer_.property(id, observer_.atom("WM_PROTOCOLS"));
  const xcb_atom_t listed[] = {observer_.atom("WM_DELETE_WINDOW"), observer_.atom("_NET_WM_PING")};
  EXPECT_EQ(protocols, std::string(reinterpret_cast<const char*>(listed), sizeof listed));
  const Observer::Geometry g = observer_.geometry(id);
  EXPECT_EQ(g.x, 40);
  EXPECT_EQ(g.y, 30);
  EXPECT_EQ(g.width, 200);
  EXPECT_EQ(g.height, 120);
  EXPECT_FALSE(observer_.viewable(id));

  backend_->set_title(window, "mivane \xe2\x80\x94 \xc3\xbc");
  EXPECT_TRUE(eventually([&] {
    return observer_.property(id, observer_.atom("_NET_WM_NAME")) == "mivane \xe2\x80\x94 \xc3\xbc";
  }));

  backend_->show(window);
  EXPECT_TRUE(eventually([&] { return observer_.viewable(id); }));
  // The server's Expose series arrives as one Paint of the whole window.
  const auto paint = next_matching(*backend_, is_paint);
  ASSERT_TRUE(paint);
  EXPECT_EQ(paint->window, window);
  EXPECT_EQ(paint->x, 0);
  EXPECT_EQ(paint->y, 0);
  EXPECT_EQ(paint->width, 200);
  EXPECT_EQ(paint->height, 120);

  backend_->move(window, 70, 80);
  EXPECT_TRUE(eventually([&] { return observer_.geometry(id).x == 70; }));
  const native::Box outer = backend_->outer_rect(window);  // no window manager: no frame
  EXPECT_EQ(outer, (native::Box{70, 80, 270, 200}));

  // Raising makes it the foreground window: with no window manager it takes the focus.
  backend_->raise(window);
  EXPECT_TRUE(eventually([&] { return observer_.focus() == id; }));

  backend_->hide(window);
  EXPECT_TRUE(eventually([&] { return !observer_.viewable(id); }));
  backend_->destroy_window(window);
  EXPECT_TRUE(eventually([&] { return observer_.find("Tamsel") == 0; }));
}

TEST_P(XcbBackendTest, PresentShowsExactlyTheGivenArea) {
  const int w = 300, h = 200;
  native::NativeWindow* window = backend_->create_window(0, 0, w, h);
  ASSERT_NE(window, nullptr);
  backend_->show(window);
  ASSERT_TRUE(next_matching(*backend_, is_paint));
  const xcb_window_t id = observer_.find("Tamsel");
  ASSERT_NE(id, 0u);

  std::vector<uint32_t> buffer(size_t(w) * h, 0xff0000);
  buffer[size_t(h - 1) * w + (w - 1)] = 0x123456;
  backend_->present(window, buffer.data(), w, h, {0, 0, w, h});
  EXPECT_TRUE(observer_.pixel_is(id, 0, 0, 0xff0000));
  EXPECT_TRUE(observer_.pixel_is(id, w - 1, h - 1, 0x123456));

  // Change two places but present only the first: the second stays old on screen.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 60; ++x) buffer[size_t(y) * w + x] = 0x0000ff;
  buffer[size_t(150) * w + 250] = 0x00ff00;
  backend_->present(window, buffer.data(), w, h, {10, 10, 60, 30});
  EXPECT_TRUE(observer_.pixel_is(id, 10, 10, 0x0000ff));
  EXPECT_TRUE(observer_.pixel_is(id, 59, 29, 0x0000ff));
  EXPECT_EQ(observer_.pixel(id, 60, 30), 0xff0000u);
  EXPECT_EQ(observer_.pixel(id, 250, 150), 0xff0000u);

  // Presenting again right away reuses the segment only after the server is done.
  for (uint32_t round = 1; round <= 20; ++round) {
    std::fill(buffer.begin(), buffer.end(), round);
    backend_->present(window, buffer.data(), w, h, {0, 0, w, h});
  }
  EXPECT_TRUE(observer_.pixel_is(id, 123, 45, 20));

  const native::XcbStats s = stats();
  EXPECT_EQ(s.presents, 22u);
  if (GetParam())
    EXPECT_EQ(s.shm_puts, 22u);
  else
    EXPECT_GE(s.put_requests, 22u);
  // Area outside the buffer is clipped; an empty area sends nothing.
  backend_->present(window, buffer.data(), w, h, {w, h, w + 10, h + 10});
  EXPECT_EQ(stats().presents, 22u);
}

TEST_P(XcbBackendTest, ServerMessagesBecomeNativeMessages) {
  native::NativeWindow* window = backend_->create_window(0, 0, 160, 100);
  ASSERT_NE(window, nullptr);
  backend_->show(window);
  ASSERT_TRUE(next_matching(*backend_, is_paint));
  const xcb_window_t id = observer_.find("Tamsel");

  // Our own resize is reported by the layer itself, not again by the backend.
  backend_->resize(window, 220, 130);
  EXPECT_TRUE(eventually([&] { return observer_.geometry(id).width == 220; }));
  std::vector<native::Message> seen;
  const auto paint = next_matching(*backend_, is_paint, &seen);
  ASSERT_TRUE(paint);
  EXPECT_EQ(paint->width, 220);
  EXPECT_EQ(paint->height, 130);
  for (const native::Message& m : seen) EXPECT_NE(m.type, native::MessageType::Size);

  // A size chosen by someone else arrives as Size.
  observer_.resize(id, 250, 90);
  const auto size = next_matching(
      *backend_, [](const native::Message& m) { return m.type == native::MessageType::Size; });
  ASSERT_TRUE(size);
  EXPECT_EQ(size->window, window);
  EXPECT_EQ(size->width, 250);
  EXPECT_EQ(size->height, 90);

  observer_.send_delete(id);
  const auto close = next_matching(
      *backend_, [](const native::Message& m) { return m.type == native::MessageType::Close; });
  ASSERT_TRUE(close);
  EXPECT_EQ(close->window, window);
}

// Uncovering an L-shaped part of the window makes the server send an Expose
// series of several rectangles; the layer gets one Paint of their bounding box.
TEST_P(XcbBackendTest, ExposeSeriesBecomesOnePaint) {
  native::NativeWindow* window = backend_->create_window(0, 0, 200, 200);
  ASSERT_NE(window, nullptr);
  backend_->show(window);
  ASSERT_TRUE(next_matching(*backend_, is_paint));
  const xcb_window_t ours = observer_.find("Tamsel");
  xcb_connection_t* c = observer_.connection();
  const xcb_window_t lower = observer_.cover(20, 20, 100, 100);
  const xcb_window_t upper = observer_.cover(60, 60, 100, 100);
  ASSERT_TRUE(eventually([&] { return observer_.viewable(upper); }));
  native::Message m;
  while (backend_->next_message(m)) {
  }
  xcb_unmap_window(c, lower);
  xcb_flush(c);
  std::vector<native::Message> paints;
  eventually([&] {
    while (backend_->next_message(m))
      if (is_paint(m)) paints.push_back(m);
    return !paints.empty();
  }, 2000);
  // Anything else the unmap caused was sent before the answer to a later request.
  native::xcb_round_trip(*backend_);
  while (backend_->next_message(m))
    if (is_paint(m)) paints.push_back(m);
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].x, 20);
  EXPECT_EQ(paints[0].y, 20);
  EXPECT_EQ(paints[0].width, 100);
  EXPECT_EQ(paints[0].height, 100);
  EXPECT_NE(ours, 0u);
}

TEST_P(XcbBackendTest, ServerGoingAwayWhileWaitingGivesOneQuit) {
  native::NativeWindow* window = backend_->create_window(0, 0, 100, 100);
  ASSERT_NE(window, nullptr);
  backend_->show(window);
  ASSERT_TRUE(next_matching(*backend_, is_paint));
  native::Message m;
  while (backend_->next_message(m)) {
  }

  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xvfb_.stop();
  });
  backend_->wait_message(-1);  // blocks until the server's end of the connection closes
  killer.join();
  std::vector<native::MessageType> types;
  eventually([&] {
    while (backend_->next_message(m)) types.push_back(m.type);
    return !types.empty();
  });
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0], native::MessageType::Quit);

  // From now on: nothing more, no blocking, no crash when used.
  std::vector<uint32_t> buffer(100 * 100, 0);
  backend_->present(window, buffer.data(), 100, 100, {0, 0, 100, 100});
  backend_->show(window);
  const auto start = Clock::now();
  backend_->wait_message(-1);
  backend_->wait_message(-1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(backend_->next_message(m));
  EXPECT_EQ(backend_->create_window(0, 0, 10, 10), nullptr);
  backend_->destroy_window(window);
}

// ---- Other screens ------------------------------------------------------------------

class XcbScreenTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Presentation, XcbScreenTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

// A 16-bit screen needs our 0x00RRGGBB words converted to 5-6-5.
TEST_P(XcbScreenTest, SixteenBitScreenGetsConvertedPixels) {
  XvfbOptions options;
  options.depth = 16;
  Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  Observer observer;
  ASSERT_EQ(observer.depth(), 16);
  native::XcbOptions xcb_options;
  xcb_options.allow_shm = GetParam();
  auto backend = native::open_xcb_backend(xcb_options);
  ASSERT_NE(backend, nullptr);
  native::NativeWindow* window = backend->create_window(0, 0, 33, 7);  // odd width: row padding
  ASSERT_NE(window, nullptr);
  backend->show(window);
  ASSERT_TRUE(next_matching(*backend, is_paint));
  const xcb_window_t id = observer.find("Tamsel");
  std::vector<uint32_t> buffer(33 * 7, 0xff0000);
  buffer[6 * 33 + 32] = 0x00ff00;
  buffer[3 * 33 + 16] = 0x0000ff;
  backend->present(window, buffer.data(), 33, 7, {0, 0, 33, 7});
  EXPECT_TRUE(observer.pixel_is(id, 0, 0, 0xf800));
  EXPECT_TRUE(observer.pixel_is(id, 32, 6, 0x07e0));
  EXPECT_TRUE(observer.pixel_is(id, 16, 3, 0x001f));
}

// A server without MIT-SHM gets plain requests even when shared memory is allowed.
TEST(XcbNoShmServerTest, FallsBackToPutImage) {
  XvfbOptions options;
  options.extra_args = {"-extension", "MIT-SHM"};
  Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  Observer observer;
  auto backend = native::open_xcb_backend(native::XcbOptions{});
  ASSERT_NE(backend, nullptr);
  native::NativeWindow* window = backend->create_window(0, 0, 64, 48);
  backend->show(window);
  ASSERT_TRUE(next_matching(*backend, is_paint));
  std::vector<uint32_t> buffer(64 * 48, 0x445566);
  backend->present(window, buffer.data(), 64, 48, {0, 0, 64, 48});
  EXPECT_TRUE(observer.pixel_is(observer.find("Tamsel"), 63, 47, 0x445566));
  native::XcbStats s;
  ASSERT_TRUE(native::xcb_stats(*backend, s));
  EXPECT_FALSE(s.shm);
  EXPECT_EQ(s.shm_puts, 0u);
  EXPECT_EQ(s.put_requests, 1u);
}

// A buffer larger than the server's biggest request goes out in strips.
TEST(XcbLargeWindowTest, PutImageSplitsToTheRequestLimit) {
  XvfbOptions options;
  options.width = 2560;
  options.height = 2048;
  Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  Observer observer;
  native::XcbOptions xcb_options;
  xcb_options.allow_shm = false;
  auto backend = native::open_xcb_backend(xcb_options);
  ASSERT_NE(backend, nullptr);
  const int w = 2400, h = 2000;  // 19.2 MB, above Xvfb's 16 MB request limit
  native::NativeWindow* window = backend->create_window(0, 0, w, h);
  ASSERT_NE(window, nullptr);
  backend->show(window);
  ASSERT_TRUE(next_matching(*backend, is_paint));
  const xcb_window_t id = observer.find("Tamsel");
  std::vector<uint32_t> buffer(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buffer[size_t(y) * w + x] = uint32_t(y * 7 + x) & 0xffffff;
  backend->present(window, buffer.data(), w, h, {0, 0, w, h});
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {w - 1, h / 2}, {5, h - 1}})
    EXPECT_TRUE(observer.pixel_is(id, x, y, uint32_t(y * 7 + x) & 0xffffff)) << x << "," << y;
  native::XcbStats s;
  ASSERT_TRUE(native::xcb_stats(*backend, s));
  EXPECT_GE(s.put_requests, 3u);
  EXPECT_LE(s.max_request_bytes, 16u << 20);
  EXPECT_EQ(s.bytes_sent, uint64_t(w) * h * 4);
}

// A server resets when its last client leaves (as Xvfb without -noreset and
// Xorg do) and drops connections made meanwhile: an open right after the
// close must still succeed, every time.
class XcbReopenTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Server, XcbReopenTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "NoShm"; });

TEST_P(XcbReopenTest, OpenAfterCloseSucceedsEveryTime) {
  XvfbOptions options;
  options.extra_args = {"-reset"};
  if (!GetParam()) options.extra_args.insert(options.extra_args.end(), {"-extension", "MIT-SHM"});
  Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  native::set_headless(false);
  // The first open may meet the reset that Xvfb's start-up probe caused.
  Display* display = nullptr;
  ASSERT_TRUE(eventually([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }));
  int reopened = 0;
  for (int round = 0; round < 100 && display != nullptr; ++round) {
    const Window w = XCreateSimpleWindow(display, 1, 0, 0, 200, 150, 0, 0, 0xffffff);
    XSelectInput(display, w, ExposureMask | StructureNotifyMask);
    XMapWindow(display, w);
    XSetForeground(display, TMXDefaultGC(display, 0), 0x336699);
    XFillRectangle(display, w, TMXDefaultGC(display, 0), 10, 10, 100, 50);
    XFlush(display);
    XCloseDisplay(display);  // with the server's replies and events still unread
    display = XOpenDisplay(nullptr);
    reopened += display != nullptr;
  }
  EXPECT_EQ(reopened, 100);
  if (display != nullptr) XCloseDisplay(display);
}

// The names the backend uses without asking the server are the server's own.
TEST(XcbAtomTest, PredefinedAtomsMatchTheServer) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  Observer observer;
  ASSERT_TRUE(observer.ok());
  for (xcb_atom_t atom = 1; atom <= XCB_ATOM_WM_TRANSIENT_FOR; ++atom) {
    Reply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(observer.connection(),
                                xcb_get_atom_name(observer.connection(), atom), nullptr),
        &std::free);
    ASSERT_TRUE(name);
    const std::string text(xcb_get_atom_name_name(name.get()),
                           size_t(xcb_get_atom_name_name_length(name.get())));
    EXPECT_EQ(native::predefined_atom(text), atom) << text;
  }
  EXPECT_EQ(native::predefined_atom("_NET_WM_PID"), 0u);
  EXPECT_EQ(native::predefined_atom("cardinal"), 0u);
  EXPECT_EQ(native::predefined_atom(""), 0u);
}

TEST(XcbOpenTest, NoServerGivesNull) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":999999", 1);
  EXPECT_EQ(native::open_xcb_backend(native::XcbOptions{}), nullptr);
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// A server that takes the connection and never answers, and one that answers
// the set-up and then nothing: the open gives up in its time limit instead of
// waiting for good, and does not try again.
class XcbSilentServerTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Answers, XcbSilentServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SetUpOnly" : "Nothing"; });

TEST_P(XcbSilentServerTest, OpenGivesUpInItsTimeLimit) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  FakeDisplay fake(GetParam() ? xvfb.display() : "");
  ASSERT_TRUE(fake.ok());
  setenv("DISPLAY", fake.display().c_str(), 1);  // the Xvfb restores DISPLAY at the end
  native::XcbOptions options;
  options.set_up_limit = std::chrono::milliseconds(500);
  const auto start = Clock::now();
  {
    Watchdog watchdog("opening a display that does not answer", std::chrono::seconds(30));
    EXPECT_EQ(native::open_xcb_backend(options), nullptr);
  }
  const auto took = Clock::now() - start;
  EXPECT_GE(took, options.set_up_limit);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(fake.connections(), 1);
}

// ---- Through the display layer ------------------------------------------------------

// Under an address-space limit (ulimit -v) a 7680 x 4320 buffer cannot be
// had, neither in shared memory nor in our own: the window is refused whole,
// and the server keeps no window of it beside the next one. Exits with the
// first check that failed, or 0.
[[noreturn]] void create_windows_under_a_limit(bool shm) {
  Xvfb xvfb;
  Observer observer;
  native::set_headless(false);
  native::XcbOptions options;
  options.allow_shm = shm;
  native::set_default_xcb_options(options);
  Display* display = xvfb.ok() && observer.ok() ? XOpenDisplay(nullptr) : nullptr;
  if (display == nullptr || !limit_address_space(size_t{64} << 20)) std::exit(10);
  if (XCreateSimpleWindow(display, 1, 0, 0, 7680, 4320, 0, 0, 0) != None) std::exit(1);
  const Window next = XCreateSimpleWindow(display, 1, 0, 0, 200, 100, 0, 0, 0xffffff);
  if (next != 2) std::exit(2);
  XStoreName(display, next, "mivane - beside the refusal");
  XMapWindow(display, next);
  XSync(display, False);
  int ours = 0, beside = 0;
  for (xcb_window_t w : observer.top_level_windows()) {
    const std::string title = observer.property(w, XCB_ATOM_WM_NAME);
    ours += title == "Tamsel";  // what a window keeps until it is named
    beside += title == "mivane - beside the refusal";
  }
  std::exit(ours != 0 ? 3 : beside != 1 ? 4 : 0);
}

class XcbUnderALimitTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Presentation, XcbUnderALimitTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

TEST_P(XcbUnderALimitTest, AWindowWhoseBufferCannotBeAllocatedIsNone) {
#ifdef MIVANE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(create_windows_under_a_limit(GetParam()), ::testing::ExitedWithCode(0), "");
}

class XcbDisplayTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok()) << xvfb_.error();
    ASSERT_TRUE(observer_.ok());
    native::set_headless(false);
    native::XcbOptions options;
    options.allow_shm = GetParam();
    native::set_default_xcb_options(options);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    native::set_default_xcb_options(native::XcbOptions{});
  }

  native::XcbStats stats() {
    x11w::Lock lock(x11w::g_mu);
    native::XcbStats s;
    EXPECT_TRUE(native::xcb_stats(*x11w::g_display->backend, s));
    return s;
  }

  // A named 100 x 100 window with StructureNotifyMask, mapped.
  Window resizable_window(const char* title) {
    const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 100, 100, 0, 0, 0);
    XStoreName(display_, w, title);
    XSelectInput(display_, w, StructureNotifyMask);
    XMapWindow(display_, w);
    return w;
  }

  // A white 160 x 100 window named `title`, mapped and on the server: its
  // server id, 0 when it never shows.
  xcb_window_t white_window(const char* title, Window& w) {
    w = XCreateSimpleWindow(display_, 1, 0, 0, 160, 100, 0, 0, 0xffffff);
    XStoreName(display_, w, title);
    XMapWindow(display_, w);
    xcb_window_t id = 0;
    if (!eventually([&] { return (id = observer_.find(title)) != 0; })) return 0;
    EXPECT_TRUE(observer_.pixel_is(id, 5, 5, 0xffffff));
    return id;
  }

  // The widths of the ConfigureNotify events the program gets until the
  // server shows the window `width` wide and its reports (after `settle_ms`
  // for a window manager's late copies) have all arrived.
  std::vector<int> configured_until(xcb_window_t id, int width, int settle_ms = 0) {
    EXPECT_TRUE(eventually([&] { return observer_.geometry(id).width == width; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    {
      x11w::Lock lock(x11w::g_mu);
      native::xcb_round_trip(*x11w::g_display->backend);
    }
    std::vector<int> widths;
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ConfigureNotify) widths.push_back(e.xconfigure.width);
    }
    return widths;
  }

  Xvfb xvfb_;
  Observer observer_;
  Display* display_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Presentation, XcbDisplayTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

TEST_P(XcbDisplayTest, DrawnPixelsReachTheServerAfterXFlush) {
  EXPECT_EQ(stats().shm, GetParam());
  EXPECT_EQ(TMXDisplayWidth(display_, 0), 1280);
  const Window w = XCreateSimpleWindow(display_, TMXRootWindow(display_, 0), 10, 20, 160, 100, 0,
                                       0, 0xffffff);
  ASSERT_NE(w, 0u);
  XStoreName(display_, w, "mivane - util_slabform");
  XSelectInput(display_, w, ExposureMask | StructureNotifyMask);
  XMapWindow(display_, w);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - util_slabform")) != 0; }));
  const Observer::Geometry g = observer_.geometry(id);
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 20);
  EXPECT_EQ(g.width, 160);
  EXPECT_EQ(g.height, 100);
  EXPECT_TRUE(observer_.pixel_is(id, 5, 5, 0xffffff));  // XMapWindow shows the buffer

  GC gc = XCreateGC(display_, w, 0, nullptr);
  XSetForeground(display_, gc, 0x336699);
  XFillRectangle(display_, w, gc, 20, 10, 40, 30);
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 20, 10, 0x336699));
  EXPECT_TRUE(observer_.pixel_is(id, 59, 39, 0x336699));
  EXPECT_EQ(observer_.pixel(id, 60, 40), 0xffffffu);

  // Nothing changed: XFlush sends nothing. One pixel: only its damage goes out.
  const native::XcbStats before = stats();
  XFlush(display_);
  EXPECT_EQ(stats().presents, before.presents);
  EXPECT_EQ(stats().bytes_sent, before.bytes_sent);
  XSetForeground(display_, gc, 0xcc0000);
  XDrawPoint(display_, w, gc, 100, 70);
  XFlush(display_);
  EXPECT_EQ(stats().presents, before.presents + 1);
  EXPECT_LE(stats().bytes_sent - before.bytes_sent, 16u);
  EXPECT_TRUE(observer_.pixel_is(id, 100, 70, 0xcc0000));

  // The window manager's close button arrives as the close ClientMessage.
  Atom protocol = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, w, &protocol, 1);
  observer_.send_delete(id);
  XEvent event{};
  bool closed = false;
  while (!closed) {
    XNextEvent(display_, &event);
    closed = event.type == ClientMessage;
  }
  EXPECT_EQ(event.xclient.window, w);
  EXPECT_EQ(event.xclient.data.l[0], protocol);
  XFreeGC(display_, gc);
}

// What a window manager reads, as xprop shows it: the position is the
// program's, not the user's, with the program's minimum size beside it; the
// client machine is a STRING; the state an ATOM list of the server's atoms,
// set before the window is mapped.
TEST_P(XcbDisplayTest, WindowManagerHintsReadBackWithXprop) {
  const Window w = XCreateSimpleWindow(display_, 1, 20, 30, 300, 200, 0, 0, 0);
  XStoreName(display_, w, "mivane - hints");
  XSizeHints hints{};
  hints.flags = PMinSize;
  hints.min_width = 250;
  hints.min_height = 150;
  XSetWMNormalHints(display_, w, &hints);
  const auto change = [&](const char* name, const char* type, int format, const void* data,
                          int count) {
    return XChangeProperty(display_, w, XInternAtom(display_, name, False),
                           XInternAtom(display_, type, False), format, PropModeReplace,
                           static_cast<const unsigned char*>(data), count);
  };
  EXPECT_EQ(change("WM_CLIENT_MACHINE", "STRING", 8, "testhost", 8), 1);
  const Atom states[] = {XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False),
                         XInternAtom(display_, "_NET_WM_STATE_ABOVE", False)};
  EXPECT_EQ(change("_NET_WM_STATE", "ATOM", 32, states, 2), 1);
  const Atom never = 99;  // no atom of this layer: nothing to name on the server
  EXPECT_EQ(change("_NET_WM_STATE", "ATOM", 32, &never, 1), 0);
  XSync(display_, False);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - hints")) != 0; }));
  const RunResult xprop = run_process(
      "/usr/bin/xprop",
      {"-id", std::to_string(id), "WM_NORMAL_HINTS", "WM_CLIENT_MACHINE", "_NET_WM_STATE"});
  EXPECT_EQ(xprop.out,
            "WM_NORMAL_HINTS(WM_SIZE_HINTS):\n"
            "\t\tprogram specified location: 20, 30\n"
            "\t\tprogram specified size: 300 by 200\n"
            "\t\tprogram specified minimum size: 250 by 150\n"
            "\t\twindow gravity: NorthWest\n"
            "WM_CLIENT_MACHINE(STRING) = \"testhost\"\n"
            "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_ABOVE\n")
      << xprop.err;

  // Moving keeps the minimum size; a later call replaces it.
  XMoveWindow(display_, w, 40, 50);
  hints.flags = PMaxSize | USSize;
  hints.max_width = 640;
  hints.max_height = 480;
  XSetWMNormalHints(display_, w, &hints);
  XSync(display_, False);
  EXPECT_EQ(run_process("/usr/bin/xprop", {"-id", std::to_string(id), "WM_NORMAL_HINTS"}).out,
            "WM_NORMAL_HINTS(WM_SIZE_HINTS):\n"
            "\t\tprogram specified location: 40, 50\n"
            "\t\tuser specified size: 300 by 200\n"
            "\t\tprogram specified size: 300 by 200\n"
            "\t\tprogram specified maximum size: 640 by 480\n"
            "\t\twindow gravity: NorthWest\n");
}

// While presents are held, flushes send nothing and the server keeps the old
// picture; the release sends the whole change in one present.
TEST_P(XcbDisplayTest, HeldPresentsReachTheServerOnlyAtTheRelease) {
  Window w = 0;
  const xcb_window_t id = white_window("mivane - held", w);
  ASSERT_NE(id, 0u);
  GC gc = TMXDefaultGC(display_, 0);
  const native::XcbStats before = stats();
  ASSERT_EQ(TMXHoldPresents(display_, w, True), 1);
  XSetForeground(display_, gc, 0x336699);
  XFillRectangle(display_, w, gc, 0, 0, 80, 50);
  XFlush(display_);
  XFillRectangle(display_, w, gc, 80, 50, 80, 50);
  XFlush(display_);
  XSync(display_, False);
  {
    x11w::Lock lock(x11w::g_mu);
    native::xcb_round_trip(*x11w::g_display->backend);
  }
  EXPECT_EQ(stats().presents, before.presents);
  EXPECT_EQ(observer_.pixel(id, 5, 5), 0xffffffu) << "the server shows a held window's change";
  ASSERT_EQ(TMXHoldPresents(display_, w, False), 1);
  EXPECT_EQ(stats().presents, before.presents + 1);
  EXPECT_TRUE(observer_.pixel_is(id, 5, 5, 0x336699));
  EXPECT_TRUE(observer_.pixel_is(id, 159, 99, 0x336699));

  // A present still on its way when the hold begins shows the picture of its
  // flush, never what the held redraw draws into the buffer after it.
  for (uint32_t round = 1; round <= 20; ++round) {
    XSetForeground(display_, gc, 0xff0000);
    XFillRectangle(display_, w, gc, 0, 0, 160, 100);
    XFlush(display_);
    TMXHoldPresents(display_, w, True);
    XSetForeground(display_, gc, 0x0000ff);
    XFillRectangle(display_, w, gc, 0, 0, 160, 100);
    XFlush(display_);
    {
      x11w::Lock lock(x11w::g_mu);
      native::xcb_round_trip(*x11w::g_display->backend);
    }
    EXPECT_EQ(observer_.pixel(id, 80, 50), 0xff0000u) << "round " << round;
    TMXHoldPresents(display_, w, False);
  }
}

// In a batch each flush still presents its own area, but nothing reaches the
// server before the batch ends; then all of it does.
TEST_P(XcbDisplayTest, BatchedPresentsReachTheServerWhenTheBatchEnds) {
  Window w = 0;
  const xcb_window_t id = white_window("mivane - batch", w);
  ASSERT_NE(id, 0u);
  GC gc = TMXDefaultGC(display_, 0);
  const native::XcbStats before = stats();
  EXPECT_EQ(TMXBatchPresents(display_, True), 1);
  XSetForeground(display_, gc, 0x336699);
  XFillRectangle(display_, w, gc, 0, 0, 10, 10);
  XFlush(display_);
  XFillRectangle(display_, w, gc, 150, 90, 10, 10);
  XFlush(display_);
  EXPECT_EQ(stats().presents, before.presents + 2) << "one present a flush";
  EXPECT_EQ(stats().bytes_sent, before.bytes_sent + 2 * 10 * 10 * 4) << "each flush its own area";
  EXPECT_EQ(observer_.pixel(id, 5, 5), 0xffffffu) << "sent before the batch ended";
  EXPECT_EQ(TMXBatchPresents(display_, False), 1);
  EXPECT_TRUE(observer_.pixel_is(id, 5, 5, 0x336699));
  EXPECT_TRUE(observer_.pixel_is(id, 155, 95, 0x336699));
  EXPECT_EQ(observer_.pixel(id, 80, 50), 0xffffffu);
  // Ending a batch that is not there sends nothing and harms nothing.
  EXPECT_EQ(TMXBatchPresents(display_, False), 1);
  XFillRectangle(display_, w, gc, 80, 50, 1, 1);
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 80, 50, 0x336699));
}

// A batch that puts much goes out in parts as it grows (each of 256 KiB or
// more), so the server shows the first while the rest is drawn; what is put
// after the last part still waits for the batch's end.
TEST_P(XcbDisplayTest, ALargeBatchReachesTheServerInParts) {
  Window w = 0;
  const xcb_window_t id = white_window("mivane - parts", w);
  ASSERT_NE(id, 0u);
  GC gc = TMXDefaultGC(display_, 0);
  EXPECT_EQ(TMXBatchPresents(display_, True), 1);
  const uint32_t colours[] = {0x102030, 0x203040, 0x304050, 0x405060, 0x506070};
  for (const uint32_t colour : colours) {  // 64,000 bytes each: the fifth makes a part
    XSetForeground(display_, gc, colour);
    XFillRectangle(display_, w, gc, 0, 0, 160, 100);
    XFlush(display_);
  }
  EXPECT_TRUE(observer_.pixel_is(id, 80, 50, 0x506070)) << "the part was not sent";
  XSetForeground(display_, gc, 0x336699);
  XFillRectangle(display_, w, gc, 0, 0, 10, 10);
  XFlush(display_);
  EXPECT_EQ(observer_.pixel(id, 5, 5), 0x506070u) << "sent before the batch ended";
  EXPECT_EQ(TMXBatchPresents(display_, False), 1);
  EXPECT_TRUE(observer_.pixel_is(id, 5, 5, 0x336699));
}

// A window manager's ping is answered at once, to the root, while the
// program waits for an event; the program never sees it.
TEST_P(XcbDisplayTest, PingIsAnsweredAtOnceAndNeverReachesTheProgram) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 120, 80, 0, 0, 0);
  XStoreName(display_, w, "mivane - ping");
  Atom protocol = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, w, &protocol, 1);
  XMapWindow(display_, w);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - ping")) != 0; }));
  observer_.listen_to_root();

  std::atomic<bool> returned{false};
  XEvent first{};
  std::thread program([&] {
    XNextEvent(display_, &first);
    returned = true;
  });
  for (uint32_t timestamp : {1234u, 5678u}) {
    observer_.send_protocol(id, "_NET_WM_PING", timestamp);
    const auto pong = observer_.root_message();
    EXPECT_TRUE(pong) << "no answer to the ping " << timestamp;
    if (!pong) break;
    EXPECT_EQ(pong->window, observer_.root());
    EXPECT_EQ(pong->type, observer_.atom("WM_PROTOCOLS"));
    EXPECT_EQ(pong->data.data32[0], observer_.atom("_NET_WM_PING"));
    EXPECT_EQ(pong->data.data32[1], timestamp);
    EXPECT_EQ(pong->data.data32[2], id);
  }
  EXPECT_FALSE(returned) << "the program was handed an event";
  observer_.send_delete(id);
  program.join();
  EXPECT_EQ(first.type, ClientMessage);
  EXPECT_EQ(first.xclient.window, w);
  EXPECT_EQ(first.xclient.data.l[0], protocol);
}

}  // namespace

namespace {

// The server reports both sizes of two quick resizes after the fact; neither
// is a new size: what was drawn after the second stays, and the program hears
// of each change once.
TEST_P(XcbDisplayTest, LateReportsOfQuickResizesAreHistory) {
  const Window w = resizable_window("mivane - resize pair");
  ASSERT_NE(w, 0u);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - resize pair")) != 0; }));
  ASSERT_TRUE(eventually([&] { return observer_.viewable(id); }));
  XSync(display_, True);

  XResizeWindow(display_, w, 150, 150);
  XResizeWindow(display_, w, 200, 200);
  GC gc = XCreateGC(display_, w, 0, nullptr);
  XSetForeground(display_, gc, 0xff0000);
  XFillRectangle(display_, w, gc, 0, 0, 200, 200);
  XFlush(display_);
  EXPECT_EQ(configured_until(id, 200), (std::vector<int>{150, 200}));
  XImage* image = XGetImage(display_, w, 180, 180, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0), 0xff0000u);
  XDestroyImage(image);
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 180, 180, 0xff0000));
  XFreeGC(display_, gc);
}

// Under a window manager (openbox) the reports come later still, some as
// synthetic copies; and when it picks another size, that size is new.
TEST_P(XcbDisplayTest, ResizesUnderAWindowManagerKeepWhatWasDrawn) {
  TempDir home;
  BackgroundProcess openbox("/usr/bin/openbox", {"--sm-disable"},
                            {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home / "config"},
                             {"XDG_CACHE_HOME", home / "cache"}});
  // It manages windows once it frames one of the observer's.
  const xcb_window_t probe = observer_.normal_window();
  ASSERT_TRUE(eventually([&] { return observer_.parent(probe) != observer_.root(); }, 20000))
      << "openbox did not start";
  const Window w = resizable_window("mivane - managed");
  ASSERT_NE(w, 0u);
  xcb_window_t id = 0;
  // Managed: framed (it has frame extents) and shown.
  ASSERT_TRUE(eventually([&] {
    return (id = observer_.find_client("mivane - managed")) != 0 && observer_.viewable(id) &&
           observer_.property(id, observer_.atom("_NET_FRAME_EXTENTS")).size() == 16;
  }, 20000));
  GC gc = XCreateGC(display_, w, 0, nullptr);
  XSetForeground(display_, gc, 0xff0000);
  // The manager's copies take their time.
  constexpr int kSettle = 300;
  configured_until(id, 100, kSettle);

  XResizeWindow(display_, w, 150, 150);
  XResizeWindow(display_, w, 200, 200);
  XFillRectangle(display_, w, gc, 0, 0, 200, 200);
  XFlush(display_);
  EXPECT_EQ(configured_until(id, 200, kSettle), (std::vector<int>{150, 200}));
  EXPECT_EQ(x11w::find_drawable(w)->width, 200);
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 180, 180, 0xff0000));

  // The manager holds the window to at most 180 x 180 (WM_NORMAL_HINTS' maximum).
  observer_.set_max_size(id, 180, 180);
  XResizeWindow(display_, w, 250, 250);
  EXPECT_EQ(configured_until(id, 180, kSettle), (std::vector<int>{250, 180}));
  EXPECT_EQ(x11w::find_drawable(w)->width, 180);
  XSetForeground(display_, gc, 0x0000ff);
  XFillRectangle(display_, w, gc, 0, 0, 180, 180);
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 170, 170, 0x0000ff));
  XFreeGC(display_, gc);
}

// Properties go to the server under the server's atoms of the same names.
TEST_P(XcbDisplayTest, ChangedPropertiesReadBackFromTheServer) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 64, 48, 0, 0, 0);
  ASSERT_NE(w, 0u);
  XStoreName(display_, w, "mivane - properties");
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - properties")) != 0; }));
  const auto bytes = [](const std::vector<uint32_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
  };
  const auto change = [&](const char* name, const char* type, int format, int mode,
                          const void* data, int count) {
    return XChangeProperty(display_, w, XInternAtom(display_, name, False),
                           XInternAtom(display_, type, False), format, mode,
                           static_cast<const unsigned char*>(data), count);
  };

  const std::vector<uint32_t> pid = {uint32_t(getpid())};
  ASSERT_EQ(change("_NET_WM_PID", "CARDINAL", 32, PropModeReplace, pid.data(), 1), 1);
  // A 2 x 1 icon: width, height, then ARGB pixels; a second size appended.
  const std::vector<uint32_t> icon = {2, 1, 0xffff0000, 0xff00ff00};
  const std::vector<uint32_t> more = {1, 1, 0xff0000ff};
  ASSERT_EQ(change("_NET_WM_ICON", "CARDINAL", 32, PropModeReplace, icon.data(), 4), 1);
  ASSERT_EQ(change("_NET_WM_ICON", "CARDINAL", 32, PropModeAppend, more.data(), 3), 1);
  ASSERT_EQ(change("TAMSEL_TEST", "UTF8_STRING", 8, PropModeReplace, "\xc3\xa9t\xc3\xa9", 5), 1);
  ASSERT_EQ(change("TAMSEL_TEST", "UTF8_STRING", 8, PropModePrepend, "l'", 2), 1);
  const uint16_t halves[] = {1, 0xfffe};
  ASSERT_EQ(change("TAMSEL_SHORTS", "INTEGER", 16, PropModeReplace, halves, 2), 1);

  EXPECT_TRUE(eventually([&] { return observer_.typed_property(id, "TAMSEL_SHORTS").format; }));
  Observer::Property got = observer_.typed_property(id, "_NET_WM_PID");
  EXPECT_EQ(got.type, "CARDINAL");
  EXPECT_EQ(got.format, 32);
  EXPECT_EQ(got.bytes, bytes(pid));
  got = observer_.typed_property(id, "_NET_WM_ICON");
  EXPECT_EQ(got.bytes, bytes({2, 1, 0xffff0000, 0xff00ff00, 1, 1, 0xff0000ff}));
  got = observer_.typed_property(id, "TAMSEL_TEST");
  EXPECT_EQ(got.type, "UTF8_STRING");
  EXPECT_EQ(got.format, 8);
  EXPECT_EQ(got.bytes, "l'\xc3\xa9t\xc3\xa9");
  got = observer_.typed_property(id, "TAMSEL_SHORTS");
  EXPECT_EQ(got.format, 16);
  EXPECT_EQ(got.bytes, std::string(reinterpret_cast<const char*>(halves), 4));

  // More than the server's largest request is refused before anything is sent.
  const std::vector<uint32_t> huge(size_t{5} << 20, 0);
  EXPECT_EQ(change("_NET_WM_ICON", "CARDINAL", 32, PropModeReplace, huge.data(), int(huge.size())),
            0);
  EXPECT_EQ(observer_.typed_property(id, "_NET_WM_ICON").bytes.size(), 28u);
}

// The buffer the layer draws in is the shared segment itself: a full-window
// change goes out as one put, resizing keeps the overlap, and however fast
// the flushes come the server ends with the buffer's last state.
TEST_P(XcbDisplayTest, WindowBufferSurvivesResizeAndBackToBackFlushes) {
  const int w = 760, h = 560;
  const Window win = XCreateSimpleWindow(display_, 1, 0, 0, w, h, 0, 0, 0x00ff00);
  ASSERT_NE(win, 0u);
  XStoreName(display_, win, "mivane - zero copy");
  XMapWindow(display_, win);
  xcb_window_t id = 0;
  ASSERT_TRUE(eventually([&] { return (id = observer_.find("mivane - zero copy")) != 0; }));
  GC gc = XCreateGC(display_, win, 0, nullptr);

  for (uint32_t round = 1; round <= 30; ++round) {
    const native::XcbStats before = stats();
    XSetForeground(display_, gc, round * 0x010203);
    XFillRectangle(display_, win, gc, 0, 0, w, h);
    XFlush(display_);
    if (GetParam()) {
      EXPECT_EQ(stats().shm_puts, before.shm_puts + 1);
    }
  }
  EXPECT_TRUE(observer_.pixel_is(id, w - 1, h - 1, 30 * 0x010203));

  XSetForeground(display_, gc, 0x123456);
  XFillRectangle(display_, win, gc, 0, 0, 10, 10);
  XFlush(display_);  // in flight while the buffer is replaced
  XResizeWindow(display_, win, 800, 300);
  x11w::DrawableImpl* record = nullptr;
  {
    x11w::Lock lock(x11w::g_mu);
    record = x11w::find_drawable(win);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->width, 800);
    EXPECT_EQ(record->bits[0], 0x123456u);
    EXPECT_EQ(record->bits[size_t(299) * 800 + 759], 30u * 0x010203);
    EXPECT_EQ(record->bits[size_t(299) * 800 + 760], 0x00ff00u);  // new area: background
  }
  XFlush(display_);
  EXPECT_TRUE(observer_.pixel_is(id, 0, 0, 0x123456));
  EXPECT_TRUE(observer_.pixel_is(id, 799, 299, 0x00ff00));

  // Destroyed with a put in flight: the record keeps its pixels.
  XFillRectangle(display_, win, gc, 0, 0, 800, 300);
  XFlush(display_);
  XDestroyWindow(display_, win);
  XImage* image = XGetImage(display_, win, 799, 299, 1, 1, ~0u, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0), 0x123456u);
  XDestroyImage(image);
  XFreeGC(display_, gc);
}

}  // namespace
