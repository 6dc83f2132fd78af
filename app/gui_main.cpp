// gui_main.cpp: the window of mivane: its set-up, the routing of each event
// to the widgets, and the event loop.
#include "gui_main.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_text_view.h"
#include "gui_actions.h"
#include "gui_events.h"
#include "gui_icon.h"
#include "gui_window.h"
#include "log_values.h"
#include "styles.h"
#include "tm_options.h"
#include "tm_service.h"
#include "tm_themes.h"

namespace {

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 163917, "the window's event mask");

std::unique_ptr<SStyle_Manager> g_style_manager;

uint32_t background_pixel(int screen) {
  if (g_theme) {
    XColor colour{};
    colour.red = static_cast<unsigned short>(g_theme->bg.r * 257);
    colour.green = static_cast<unsigned short>(g_theme->bg.g * 257);
    colour.blue = static_cast<unsigned short>(g_theme->bg.b * 257);
    colour.flags = 7;  // DoRed | DoGreen | DoBlue
    if (XAllocColor(g_display, TMXDefaultColormap(g_display, screen), &colour)) return colour.pixel;
  }
  return TMXWhitePixel(g_display, screen);
}

bool on_key_press(XEvent event) {
  KeySym keysym = 0;
  char buffer[32];
  int n = XLookupString(&event.xkey, buffer, 31, &keysym, nullptr);
  buffer[n] = 0;
  // Only the focus owner has has_focus: of these, it alone can take the key.
  return (g_focused_entry != nullptr && g_focused_entry->on_key(keysym, buffer)) ||
         g_draw_button->on_key(keysym, buffer) || g_selftest_button->on_key(keysym, buffer) ||
         g_mock_button->on_key(keysym, buffer) || g_view->on_key(keysym, buffer) ||
         focus_cycle(keysym);
}

// The widget's own press, and the focus it takes with it.
template <typename Widget>
bool press(Widget* widget, const XButtonEvent& e) {
  if (!widget->on_button_press(e.x, e.y, e.button)) return false;
  focus_take_press(widget);
  return true;
}

bool on_button_press(const XButtonEvent& e) {
  // A wheel turn scrolls the view and leaves the focus where it is.
  if (e.button == Button4 || e.button == Button5) return g_view->on_wheel(e.x, e.y, e.button);
  const bool ring_gone = focus_follow_press(e.x, e.y);
  return press(g_draw_button, e) || press(g_selftest_button, e) || press(g_mock_button, e) ||
         press(g_view, e) || press(g_interval_entry, e) || press(g_frames_entry, e) || ring_gone;
}

bool on_button_release(const XButtonEvent& e) {
  if (g_draw_button->on_button_release(e.x, e.y, e.button) ||
      g_selftest_button->on_button_release(e.x, e.y, e.button) ||
      g_mock_button->on_button_release(e.x, e.y, e.button))
    return true;
  if (e.button != 1) return false;
  for (GtkEntry* entry : {g_interval_entry, g_frames_entry}) {
    if (entry->dragging) {
      entry->dragging = false;
      return true;
    }
  }
  return false;
}

bool on_motion(const XMotionEvent& e) {
  for (GtkEntry* entry : {g_interval_entry, g_frames_entry})
    if (entry->dragging) return entry->on_motion(e.x, e.y);
  return false;
}

void set_property(Display* display, const char* property, const char* type, int format,
                  const void* data, int count) {
  XChangeProperty(display, g_window, XInternAtom(display, property, False),
                  XInternAtom(display, type, False), format, PropModeReplace,
                  static_cast<const unsigned char*>(data), count);
}

void set_cardinals(Display* display, const char* property, const std::vector<uint32_t>& values) {
  set_property(display, property, "CARDINAL", 32, values.data(), int(values.size()));
}

// What a window manager reads before it maps the window, beside its process
// id: the machine it runs on, the layout's extent as the smallest size (but
// never more than the size asked for), and with --fullscreen the full-screen
// state, on top of the screen-sized geometry.
void set_window_manager_hints(Display* display, unsigned width, unsigned height) {
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) == 0)
    set_property(display, "WM_CLIENT_MACHINE", "STRING", 8, host, int(std::strlen(host)));
  XSizeHints hints{};
  hints.flags = PMinSize;
  hints.min_width = std::min(int(width), kLayoutWidth);
  hints.min_height = std::min(int(height), kLayoutHeight);
  XSetWMNormalHints(display, g_window, &hints);
  if (g_opts.fullscreen) {
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    set_property(display, "_NET_WM_STATE", "ATOM", 32, &fullscreen, 1);
  }
}

// The icon a desktop shows for the window: the installed icon's drawing at
// 16, 32 and 48 pixels, each as its width, height and ARGB pixels.
std::vector<uint32_t> window_icon() {
  std::vector<uint32_t> icons;
  for (uint32_t size : {16u, 32u, 48u}) {
    const std::vector<uint32_t> argb = mivane_icon_argb(int(size));
    icons.insert(icons.end(), {size, size});
    icons.insert(icons.end(), argb.begin(), argb.end());
  }
  return icons;
}

// Drawing the icon takes a millisecond: it runs beside the window's set-up
// (here, where no thread can be had, when it is asked for).
std::future<std::vector<uint32_t>> g_icon;

}  // namespace

void gui_start_icon() {
  if (g_icon.valid()) return;
  try {
    g_icon = std::async(std::launch::async, window_icon);
  } catch (const std::system_error&) {
    g_icon = std::async(std::launch::deferred, window_icon);
  }
}

bool gui_setup(const GuiMode& mode) {
  gui_start_icon();
  Display* display = g_display;
  const int screen = TMXDefaultScreen(display);
  const uint32_t background = background_pixel(screen);
  const uint32_t border = TMXBlackPixel(display, screen);

  int x = 20, y = 20;
  unsigned width = g_opts.width ? unsigned(g_opts.width) : unsigned(kLayoutWidth);
  unsigned height = g_opts.height ? unsigned(g_opts.height) : unsigned(kLayoutHeight);
  if (g_opts.fullscreen) {
    x = y = 0;
    width = unsigned(TMXDisplayWidth(display, screen) - 2);
    height = unsigned(TMXDisplayHeight(display, screen) - 2);
  }
  g_window = XCreateSimpleWindow(display, TMXRootWindow(display, screen), x, y, width, height, 1,
                                 border, background);
  if (g_window == None) return false;  // no buffer of that size to be had
  tm_start_common(display, g_window, {"mivane", kLogFields, tm_log_values});
  XStoreName(display, g_window, "mivane - util_slabform");
  XSelectInput(display, g_window, kEventMask);
  Atom wm_delete = close_protocol();
  XSetWMProtocols(display, g_window, &wm_delete, 1);
  set_cardinals(display, "_NET_WM_PID", {uint32_t(getpid())});
  set_window_manager_hints(display, width, height);
  XMapWindow(display, g_window);
  g_gc = TMXDefaultGC(display, screen);

  forget_held_events();
  g_style_manager = std::make_unique<SStyle_Manager>(display, g_window, screen, g_gc);
  g_styles = g_style_manager.get();
  register_styles(*g_styles, g_theme);
  make_widgets();
  live_stop();  // nothing left of a window before
  if (mode.live) {
    install_actions(live_actions());
    live_setup(mode.live_settings);
  } else {
    install_actions(plain_actions());
    show_mock("mock data (launch)");
  }
  draw_all();
  set_cardinals(display, "_NET_WM_ICON", g_icon.get());  // after the first paint
  return true;
}

bool gui_dispatch(const XEvent& event) {
  if (closes_window(event)) return false;
  bool redraw = false;
  switch (event.type) {
    case KeyPress:
      redraw = on_key_press(event);
      break;
    case ButtonPress:
      redraw = on_button_press(event.xbutton);
      break;
    case ButtonRelease:
      redraw = on_button_release(event.xbutton);
      break;
    case MotionNotify:
      redraw = on_motion(event.xmotion);
      break;
    case Expose:
      answer_expose(event.xexpose);
      break;
    case ConfigureNotify:  // live mode's view follows the size; the plain layout is fixed
      redraw = live_resize(event.xconfigure.width, event.xconfigure.height);
      break;
    default:  // KeyRelease, other client messages: nothing to do
      break;
  }
  if (redraw && !window_closing()) draw_all();
  return true;
}

int gui_main(const GuiMode& mode) {
  if (!gui_setup(mode)) {
    XCloseDisplay(g_display);
    return 2;
  }
  XEvent event{};
  // A stop signal wakes the wait (tm_watch_stop_signals) and ends the loop as a close does.
  while (!stop_signalled()) {
    live_refresh_if_due();
    // Without live mode this waits for the next event without limit.
    if (!next_window_event(event, live_wait_ms())) continue;
    if (stop_signalled() || !gui_dispatch(event)) break;
  }
  live_stop();
  // A close request for window 0 is the lost display, never the user's close.
  const bool lost = event.type == ClientMessage && event.xclient.window == 0;
  XCloseDisplay(g_display);
  g_style_manager.reset();
  g_styles = nullptr;
  return lost ? 1 : 0;
}
