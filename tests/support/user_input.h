// user_input.h: a user's hand on a window of the private X server, through
// xdotool: finding the window by its title once it shows, clicking and typing in it.
#pragma once

#include <xcb/xcb.h>

#include <string>

// The first visible window titled `title`, waited for (xdotool search
// --sync, at most 20 s); 0 when none came.
xcb_window_t wait_for_window(const char* title);

// Button 1 pressed and released at (x, y) of the window.
void click_in(xcb_window_t window, int x, int y);

// Types `text` into the window that has the keyboard (the pointer's).
void type_text(const std::string& text);
