// gui_text.h: the text cleaning between a Result and the window's widgets,
// and where a terminal would show its last screen.
#pragma once

#include <string>

// s without leading and trailing spaces, tabs, carriage returns and newlines.
std::string trim(const std::string& s);

// s with every "ESC [ ... letter" sequence dropped, any other ESC and every
// byte outside tab, newline and 32..126 shown as "?".
std::string sanitize_display(const std::string& s);

// The summary line for s: its last line with content after cleaning, cut to
// 110 bytes; empty when s has none.
std::string summary_of(const std::string& s);

// Where, in sanitize_display(s), the last screen of s starts: just after its
// last screen clear ("ESC [ 2 J"), which a terminal shows at its top; 0
// without one.
std::size_t last_screen_start(const std::string& s);
