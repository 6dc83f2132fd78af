// The retained scene: capture after a full redraw, present on Expose.
#include "xf_retained.h"

#include <algorithm>

#include "xf_render_mode.h"

namespace xf {
namespace {

GC default_gc(Display* display) { return TMXDefaultGC(display, TMXDefaultScreen(display)); }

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
  if (window != scene.window) {
    scene.valid = false;
    scene.window = window;
  }
  if (scene.pixmap == 0 || scene.width != attributes.width || scene.height != attributes.height) {
    if (scene.pixmap != 0) XFreePixmap(display, scene.pixmap);
    scene.width = attributes.width;
    scene.height = attributes.height;
    scene.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(std::max(scene.width, 0)),
                                 static_cast<unsigned>(std::max(scene.height, 0)),
                                 static_cast<unsigned>(attributes.depth));
    scene.valid = false;
  }
  // A pixmap that could not be made (a 0 x 0 window) holds no copy.
  scene.valid = scene.pixmap != 0 &&
                XCopyArea(display, window, scene.pixmap, default_gc(display), 0, 0,
                          static_cast<unsigned>(scene.width), static_cast<unsigned>(scene.height),
                          0, 0) != 0;
}

bool retained_present(Display* display, Window window, int x, int y, int width, int height) {
  RetainedScene& scene = retained_scene();
  scene.armed = true;
  const int mode = render_mode_state();
  if (mode == immediate || !scene.valid || scene.pixmap == 0 || window != scene.window)
    return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.width != scene.width || attributes.height != scene.height) {
    scene.valid = false;
    return false;
  }
  if (mode == dirty && width > 0 && height > 0) {
    const long left = std::max(x, 0), top = std::max(y, 0);
    const long right = std::min(static_cast<long>(x) + width, static_cast<long>(scene.width));
    const long bottom = std::min(static_cast<long>(y) + height, static_cast<long>(scene.height));
    if (left < right && top < bottom)
      XCopyArea(display, scene.pixmap, window, default_gc(display), static_cast<int>(left),
                static_cast<int>(top), static_cast<unsigned>(right - left),
                static_cast<unsigned>(bottom - top), static_cast<int>(left),
                static_cast<int>(top));
  } else {
    XCopyArea(display, scene.pixmap, window, default_gc(display), 0, 0,
              static_cast<unsigned>(scene.width), static_cast<unsigned>(scene.height), 0, 0);
  }
  XFlush(display);
  return true;
}

}  // namespace xf
