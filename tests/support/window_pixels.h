// window_pixels.h: another client's view of a window, for the end-to-end
// tests: its pixels read back from the X server, the ink of a band of text,
// the close request and the window manager's ping, a window laid over it and
// taken away again, and polling for a condition.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <vector>

// A rectangle of a window, in its own pixels.
struct Area {
  int x, y, w, h;
};
// Row by row, 0x00RRGGBB.
using Pixels = std::vector<uint32_t>;

// The area as the server shows it; empty when the window cannot be read.
Pixels window_pixels(xcb_connection_t* connection, xcb_window_t window, const Area& area);

// Text and lines on the window's light faces: below half brightness.
bool dark(uint32_t pixel);

// The dark pixels of a band of text, cut to their bounding box (and its
// width): what the text looks like, wherever it stands. Empty without text.
Pixels ink(const Pixels& band, int w, int h);

// The monotonic clock in seconds.
double now_seconds();

// Polls `done` every 20 ms until it holds or `seconds` pass; its last answer.
bool wait_until(const std::function<bool()>& done, double seconds = 10);

// What a window manager sends when the user clicks the close button.
void send_delete_window(xcb_connection_t* connection, xcb_window_t window);

// Pings the window as a window manager does (_NET_WM_PING): true when the
// answer reached the root window within `seconds`.
bool answers_ping(xcb_connection_t* connection, xcb_window_t window, uint32_t timestamp,
                  double seconds = 5);

// Lays a window over the whole screen until `area` of `window` shows it, then
// takes it away: the seconds until the area looks as before again (printed),
// or -1 when it was never covered or did not come back within `seconds`.
double seconds_to_restore(xcb_connection_t* connection, xcb_window_t window, const Area& area,
                          double seconds = 3);

// A plain black window over a part of the screen, as a window dragged across
// another would be; a window manager leaves it alone (override-redirect).
class CoveringWindow {
 public:
  CoveringWindow(xcb_connection_t* connection, const Area& on_screen);
  ~CoveringWindow();
  CoveringWindow(const CoveringWindow&) = delete;
  CoveringWindow& operator=(const CoveringWindow&) = delete;

  // Both wait for the server to have done it (a round trip).
  void show();
  void hide();

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_;
};
