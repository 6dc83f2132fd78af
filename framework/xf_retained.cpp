// The retained scene: capture after a full redraw, present on Expose.
#include "xf_retained.h"

#include <algorithm>
#include <cstring>

#include "xf_render_mode.h"
#include "xf_rows.h"

namespace xf {
namespace {

// Keeps a copy of one window's pixels and answers later repaints from it instead of drawing again.
// Capture does nothing until a present call has armed the scene; it then fills row_of with one
// index per window row into rows, where a run of equal rows is stored once. Present looks rows up
// through that index and returns false when the caller has to draw. Both work on the same static
// scene and take no lock.
const uint32_t* stored_row(const RetainedScene& scene, int y) {
  return scene.rows.data() + static_cast<std::size_t>(scene.row_of[y]) * scene.width;
}

// Reads the window into the scene, storing a row only when it differs from
// the row above it.
bool copy_window(Display* display, Window window, RetainedScene& scene) {
  scene.rows.clear();
  scene.row_of.clear();
  const std::size_t width = static_cast<std::size_t>(scene.width);
  int stored = -1;
  auto keep = [&](int, const uint32_t* pixels) {
    // Looked up anew for each row, because the insert below may move the storage.
    const uint32_t* last = stored < 0 ? nullptr : scene.rows.data() + stored * width;
    if (last == nullptr || std::memcmp(pixels, last, width * sizeof(uint32_t)) != 0) {
      scene.rows.insert(scene.rows.end(), pixels, pixels + width);
      ++stored;
    }
    // Window rows A, A, B give indices 0, 0, 1 and two stored rows; a later A would be stored
    // again.
    scene.row_of.push_back(stored);
    return true;
  };
  if (read_rows(display, window, 0, 0, scene.width, scene.height, keep)) return true;
  // A read that fails midway may have kept some rows, so both lists are emptied together.
  scene.rows.clear();
  scene.row_of.clear();
  return false;
}

}  // namespace

RetainedScene& retained_scene() {
  static RetainedScene scene;
  return scene;
}

void retained_capture(Display* display, Window window) {
  RetainedScene& scene = retained_scene();
  if (render_mode_state() == immediate || !scene.armed) return;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) ||
      attributes.map_state != IsViewable)
    return;
  scene.window = window;
  scene.width = std::max(attributes.width, 0);
  scene.height = std::max(attributes.height, 0);
  // A 0 x 0 window holds no copy.
  scene.valid = copy_window(display, window, scene) && scene.has_copy();
}

bool retained_present(Display* display, Window window, int x, int y, int width, int height) {
  RetainedScene& scene = retained_scene();
  // Set before any check, so even a present that fails lets the next capture run.
  scene.armed = true;
  const int mode = render_mode_state();
  if (mode == immediate || !scene.valid || !scene.has_copy() || window != scene.window)
    return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.width != scene.width || attributes.height != scene.height) {
    scene.valid = false;
    return false;
  }
  long left = 0, top = 0, right = scene.width, bottom = scene.height;
  // Only dirty mode with a non-empty box narrows the repaint: x = -5, width = 20 becomes columns 0
  // to 15. Otherwise the whole copy is written.
  if (mode == dirty && width > 0 && height > 0) {
    left = std::max(x, 0);
    top = std::max(y, 0);
    right = std::min(static_cast<long>(x) + width, right);
    bottom = std::min(static_cast<long>(y) + height, bottom);
  }
  // A box wholly outside the window writes nothing and still counts as presented.
  if (left < right && top < bottom) {
    const int l = static_cast<int>(left), t = static_cast<int>(top);
    write_rows(display, window, l, t, static_cast<int>(right - left),
               static_cast<int>(bottom - top), [&](int index, uint32_t* pixels) {
                 const uint32_t* from = stored_row(scene, t + index) + l;
                 std::copy(from, from + (right - left), pixels);
               });
  }
  XFlush(display);
  return true;
}

}  // namespace xf
