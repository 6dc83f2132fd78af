// gui_main.h: the windowed mode of mivane: the window's set-up and its event
// loop. The window's state is in gui_window.h, the actions in gui_actions.h,
// live mode in gui_live.h.
#pragma once

#include "gui_live.h"
#include "x11_win32.h"

// How the window runs: with its three actions, or as a live monitor that
// refreshes its view by itself.
struct GuiMode {
  bool live = false;
  LiveSettings live_settings;
};

// Runs the window until it is closed: 0 when the user closed it (or a stop
// signal came), 1 when the connection to the display was lost, 2 when the
// window could not be created. Finds its inputs in g_display, g_theme and
// g_opts; closes the display.
int gui_main(const GuiMode& mode = {});

// Starts drawing the window's icon on a thread of its own. Called before the
// display is opened: a thread started while the display layer loads its font
// libraries would wait for the loader until they are in.
void gui_start_icon();
// Builds the window and its widgets (set-up steps up to the first draw);
// gui_main then runs gui_dispatch on every event until it returns false.
// False, with nothing made, when the display layer cannot create the window.
bool gui_setup(const GuiMode& mode = {});
// Handles one event; false for the close request.
bool gui_dispatch(const XEvent& event);
