// Retained presentation: a copy of the window taken after every full redraw,
// from which Expose events are answered in the dirty and retained render
// modes (xf::render_mode_state(), xf_render_mode.h). The copy keeps each run
// of identical rows once, so a window far larger than its widgets (mostly
// background rows) costs little beside its own buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "x11_win32.h"

namespace xf {

struct RetainedScene {
  std::vector<uint32_t> rows;  // the distinct rows, `width` pixels each, 0x00RRGGBB
  std::vector<int> row_of;     // per window row: which of `rows` it is; empty: no copy yet
  int width = 0;               // the copy's size
  int height = 0;
  bool valid = false;  // holds the window's last full draw
  bool armed = false;  // retained_present has run once; copies only after that
  Window window = 0;   // the window the copy belongs to

  bool has_copy() const { return !row_of.empty(); }
};
RetainedScene& retained_scene();

// Last step of a full redraw: copies the (viewable) window into the scene.
void retained_capture(Display* display, Window window);

// For an Expose of (x, y, width, height): true when the window was repainted
// from the scene (dirty: only the exposed part; retained: all of it), false
// when the caller must redraw everything.
bool retained_present(Display* display, Window window, int x, int y, int width, int height);

}  // namespace xf
