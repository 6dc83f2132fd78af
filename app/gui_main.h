// The windowed mode of mivane and the display connection it runs on.
#pragma once

#include "x11_win32.h"

// The connection main opened for the windowed mode.
extern Display* g_display;

// Runs the window until it is closed. Finds its inputs in g_display,
// g_theme and g_opts.
int gui_main();
