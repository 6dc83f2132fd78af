// live_window_setup.h: mivane's window as gui_main builds it, on a private
// Xvfb, for the benchmarks of live mode and of a draw's pauses: set up,
// mapped, and its first Expose handled (which arms the retained copy).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "display_internal.h"
#include "gui_main.h"
#include "gui_window.h"
#include "native/xcb_backend.h"
#include "tm_design.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xvfb.h"

namespace live_bench {

// Runs `body` with standard output sent to /dev/null (the window echoes the
// results it shows; the report stays readable).
template <typename Body>
void quietly(Body body) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, 1);
  body();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
  if (null_fd >= 0) close(null_fd);
}

inline std::unique_ptr<Xvfb>& server() {
  static std::unique_ptr<Xvfb> xvfb;
  return xvfb;
}

// Opens the window once per process (theme "nord" or none); false with
// `error` when there is no Xvfb or no display.
inline bool open_window(const GuiMode& mode, bool nord, std::string& error) {
  if (g_display != nullptr) return true;
  server() = std::make_unique<Xvfb>();
  if (!server()->ok()) {
    error = "no private Xvfb: " + server()->error();
    return false;
  }
  const TmTheme* theme = nord ? tm_theme_find("nord") : nullptr;
  g_theme = g_opts.theme = tm_theme_active_ref() = theme;
  tm_apply_design(theme);
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    error = "XOpenDisplay failed";
    return false;
  }
  quietly([&] { gui_setup(mode); });
  XEvent event;
  do {
    XNextEvent(g_display, &event);
    gui_dispatch(event);
  } while (event.type != Expose);
  return true;
}

inline native::Backend& backend() { return *x11w::g_display->backend; }

}  // namespace live_bench
