// gui_main.h: the windowed mode of mivane: its globals, set-up and event loop
// (gui_main.cpp) and its actions and full redraw (gui_actions.cpp).
#pragma once

#include <string>
#include <vector>

#include "x11_win32.h"

class SStyle_Manager;
struct GtkButton;
struct GtkEntry;
struct GtkLabel;
struct GtkTextView;

// Set once by main (the connection) and by gui_main (the rest).
extern Display* g_display;
extern Window g_window;
extern GC g_gc;
extern SStyle_Manager* g_styles;
extern GtkLabel* g_interval_label;
extern GtkLabel* g_frames_label;
extern GtkEntry* g_interval_entry;
extern GtkEntry* g_frames_entry;
extern GtkEntry* g_focused_entry;
extern GtkButton* g_draw_button;
extern GtkButton* g_selftest_button;
extern GtkButton* g_mock_button;
extern GtkLabel* g_status_label;
extern GtkLabel* g_summary_label;
extern GtkTextView* g_view;

// How the window runs: with its three actions, or as a live monitor
// (gui_live.cpp) that refreshes its view by itself.
struct GuiMode {
  bool live = false;
  std::string interval_text;              // the live interval as given; empty: 1.0 s
  std::string stat_path = "/proc/stat";   // what the live view reads
};

// Runs the window until it is closed: 0 when the user closed it, 1 when the
// connection to the display was lost. Finds its inputs in g_display,
// g_theme and g_opts.
int gui_main(const GuiMode& mode = {});

// Starts drawing the window's icon on a thread of its own. Called before the
// display is opened: a thread started while the display layer loads its font
// libraries would wait for the loader until they are in.
void gui_start_icon();
// Builds the window and its widgets (set-up steps up to the first draw);
// gui_main then runs gui_dispatch on every event until it returns false.
void gui_setup(const GuiMode& mode = {});
// Handles one event; false for the close request.
bool gui_dispatch(const XEvent& event);

// Actions and display of results.
struct Result;
struct SampleHooks;
// A label's text (its selection cleared); the view's text, cut to its
// max_length, with caret and scroll back at the start.
void set_label_text(GtkLabel* label, const std::string& text);
void set_view_text(std::string text);
void set_summary(const std::string& s);
void show_result(const Result& r, const std::string& status);
void show_mock(const char* status);
// The two entries as a draw reads them: the texts trimmed, and their values
// (atof and atol; empty means 1.0 s and 1 frame).
struct DrawEntries {
  std::string interval_text, frames_text;
  double interval = 1.0;
  long frames = 1;
};
// False when out of range (interval over 0 to 2 seconds, frames 1 to 5).
bool read_draw_entries(const std::string& interval_text, const std::string& frames_text,
                       DrawEntries& entries);
// The arguments of a draw for the two entry texts; false when out of range.
bool draw_arguments(const std::string& interval_text, const std::string& frames_text,
                    std::vector<std::string>& args);
// The message, status and summary of entries out of range.
void show_invalid_draw_input();
// What an action does while it samples (`action` starts the status line):
// the status names the frame being sampled, each frame shows as soon as it is
// drawn, and every pause answers Expose while input waits.
SampleHooks sampling_hooks(const char* action);
void draw_action();
void selftest_action();
void draw_all();
