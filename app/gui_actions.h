// gui_actions.h: what the window does when the user acts (draw frames, run
// the self-test, show example data) and how a Result reaches the widgets:
// echoed on the console, cleaned into the view, the status and summary lines.
#pragma once

#include <string>
#include <vector>

struct Result;
struct SampleHooks;

// The three actions behind the buttons and the entries' Return, each
// followed by draw_all: the plain window's, or live mode's (gui_live.h).
struct GuiActions {
  void (*draw)();
  void (*selftest)();
  void (*mock)();
};
// The plain window's: draw_action, selftest_action, show_mock("mock data").
GuiActions plain_actions();
// Wires `actions` to the buttons and the entries, once.
void install_actions(const GuiActions& actions);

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
