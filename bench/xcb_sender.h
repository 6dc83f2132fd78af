// xcb_sender.h: a second X client for the event benchmarks. It finds our window
// on the server by its title and sends it the window manager's close request
// (a WM_DELETE_WINDOW ClientMessage), which the layer hands out through
// XNextEvent like any input.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace bench_support {

class XcbSender {
 public:
  XcbSender() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XcbSender() { xcb_disconnect(connection_); }
  XcbSender(const XcbSender&) = delete;
  XcbSender& operator=(const XcbSender&) = delete;

  // Looks for the top-level window titled `title`; false when there is none.
  bool find(const std::string& title) {
    if (xcb_connection_has_error(connection_)) return false;
    protocols_ = atom("WM_PROTOCOLS");
    delete_window_ = atom("WM_DELETE_WINDOW");
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    if (tree == nullptr) return false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && target_ == 0; ++i) {
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          connection_,
          xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                           0, 256),
          nullptr);
      if (name == nullptr) continue;
      std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                       xcb_get_property_value_length(name));
      if (text == title) target_ = children[i];
      std::free(name);
    }
    std::free(tree);
    return target_ != 0;
  }

  // The window find() found, 0 before.
  xcb_window_t window() const { return target_; }

  void send_close() {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target_;
    event.type = protocols_;
    event.data.data32[0] = delete_window_;
    xcb_send_event(connection_, 0, target_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return value;
  }

  xcb_connection_t* connection_;
  xcb_window_t target_ = 0;
  xcb_atom_t protocols_ = 0, delete_window_ = 0;
};

}  // namespace bench_support
