// window_pixels.cpp: reading a window's pixels through XCB, the ink of a text
// band, the close request, the covering window and the polling helper.
#include "window_pixels.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The 0 for only_if_exists makes the server create a name it does not know yet, so 0 comes back
// only when the request itself failed.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : 0;
  std::free(reply);
  return value;
}

// A round trip: the server has handled every request sent before it.
void sync(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

// Reads the area with one GetImage request, taking each pixel as a 32-bit word. A failed request
// gives a null reply and so an empty result, which callers see as different from any picture they
// hold.
Pixels window_pixels(xcb_connection_t* connection, xcb_window_t window, const Area& a) {
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(a.x), int16_t(a.y),
                    uint16_t(a.w), uint16_t(a.h), ~0u),
      nullptr);
  Pixels out;
  // The loop reads four bytes for each pixel. A reply with less data than that, as from a
  // shallower window, gives an empty result instead of a read past its end.
  if (reply && xcb_get_image_data_length(reply) >= a.w * a.h * 4) {
    const auto* words = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    // The top byte is no part of the colour, so it is cleared to let pixels compare equal by RGB
    // alone.
    for (int i = 0; i < a.w * a.h; ++i) out.push_back(words[i] & 0xffffff);
  }
  std::free(reply);
  return out;
}

// Compares the sum of the channels with 384, an average of 128 each: 0xff0000 sums to 255 and is
// dark, 0x808080 sums to exactly 384 and is not.
bool dark(uint32_t p) { return ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) < 3 * 128; }

Pixels ink(const Pixels& band, int w, int h) {
  // The box starts inside out. If no dark pixel shrinks it into shape, y0 = h stays above y1 = -1,
  // the copying loop never runs and the result is empty.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(band[size_t(y) * w + x])) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  Pixels out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.push_back(dark(band[size_t(y) * w + x]) ? 1 : 0);
  // Three dark pixels in a row give 1 1 1 2, the same three in a column 1 1 1 0; without the last
  // value both would be equal.
  if (x1 >= 0) out.push_back(uint32_t(x1 - x0));  // the width, so shapes of other widths differ
  return out;
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool wait_until(const std::function<bool()>& done, double seconds) {
  const double deadline = now_seconds() + seconds;
  while (!done()) {
    // Asks once more after the deadline, so a condition that came true during the last sleep still
    // counts. As `done` is also asked before the clock is read, it runs at least once even for
    // zero seconds.
    if (now_seconds() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

namespace {

// A window manager's WM_PROTOCOLS message to a client window: the protocol,
// a time stamp and (what a ping carries) the window.
void send_protocol(xcb_connection_t* connection, xcb_window_t window, const char* protocol,
                   uint32_t timestamp) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = atom(connection, protocol);
  event.data.data32[1] = timestamp;
  event.data.data32[2] = window;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&event));
  sync(connection);
}

}  // namespace

void send_delete_window(xcb_connection_t* connection, xcb_window_t window) {
  send_protocol(connection, window, "WM_DELETE_WINDOW", XCB_CURRENT_TIME);
}

bool answers_ping(xcb_connection_t* connection, xcb_window_t window, uint32_t timestamp,
                  double seconds) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The answer to a ping is sent to the root window, and this connection sees it only after
  // selecting for it there. That has to be in force before the ping goes out, hence the sync; it
  // replaces the mask this connection had on the root.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  sync(connection);
  send_protocol(connection, window, "_NET_WM_PING", timestamp);
  const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
  bool answered = false;
  wait_until([&] {
    // Empties the queue on each poll. Events of other kinds waiting on this connection are dropped
    // too, so a caller that needs them should ping through a separate connection.
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(e);
      // The high bit of response_type marks events made by SendEvent, as this answer is, so it is
      // masked off. Comparing the time stamp keeps a late answer to an earlier ping from counting
      // for this one.
      answered = answered || ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                              message->window == screen->root && message->data.data32[0] == ping &&
                              message->data.data32[1] == timestamp &&
                              message->data.data32[2] == window);
      free(e);
    }
    return answered;
  }, seconds);
  return answered;
}

CoveringWindow::CoveringWindow(xcb_connection_t* connection, const Area& on_screen)
    : connection_(connection), window_(xcb_generate_id(connection)) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The values must stand in the order of their mask bits: the background pixel first, then
  // override-redirect.
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(on_screen.x),
                    int16_t(on_screen.y), uint16_t(on_screen.w), uint16_t(on_screen.h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
}

CoveringWindow::~CoveringWindow() {
  // The round trip also flushes the request, so the window is gone from the screen when the
  // destructor returns.
  xcb_destroy_window(connection_, window_);
  sync(connection_);
}

void CoveringWindow::show() {
  xcb_map_window(connection_, window_);
  sync(connection_);
}

void CoveringWindow::hide() {
  xcb_unmap_window(connection_, window_);
  sync(connection_);
}

double seconds_to_restore(xcb_connection_t* connection, xcb_window_t window, const Area& area,
                          double seconds) {
  // Taken before the cover goes up, as the picture to come back to. The comparison is exact, so an
  // area that changes by itself, such as a running clock, may never match again.
  const Pixels shown = window_pixels(connection, window, area);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  CoveringWindow cover(connection, {0, 0, screen->width_in_pixels, screen->height_in_pixels});
  cover.show();
  // Leaving early here still uncovers the screen, as the destructor of `cover` destroys the
  // window.
  if (!wait_until([&] { return window_pixels(connection, window, area) != shown; }, seconds))
    return -1;
  cover.hide();
  // The clock starts after hide() has made its round trip, so the time for unmapping is not
  // counted.
  const double uncovered = now_seconds();
  if (!wait_until([&] { return window_pixels(connection, window, area) == shown; }, seconds))
    return -1;
  const double took = now_seconds() - uncovered;
  std::printf("restored %.1f ms after it was uncovered (looked at every 20 ms)\n", took * 1000);
  return took;
}
