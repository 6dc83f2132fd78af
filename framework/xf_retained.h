// Retained presentation: a pixmap copy of the window taken after every full
// redraw, from which Expose events are answered in the dirty and retained
// render modes (xf::render_mode_state(), xf_render_mode.h).
#pragma once

#include "x11_win32.h"

namespace xf {

struct RetainedScene {
  Pixmap pixmap = 0;   // 0: none yet
  int width = 0;       // the pixmap's size
  int height = 0;
  bool valid = false;  // holds the window's last full draw
  bool armed = false;  // retained_present has run once; copies only after that
  Window window = 0;   // the window the copy belongs to
};
RetainedScene& retained_scene();

// Last step of a full redraw: copies the (viewable) window into the scene,
// recreating the pixmap when the window or its size changed.
void retained_capture(Display* display, Window window);

// For an Expose of (x, y, width, height): true when the window was repainted
// from the scene (dirty: only the exposed part; retained: all of it), false
// when the caller must redraw everything.
bool retained_present(Display* display, Window window, int x, int y, int width, int height);

}  // namespace xf
