// gui_actions.h: what the window does when the user acts (draw frames, run
// the self-test, show example data) and how a Result reaches the widgets:
// echoed on the console, cleaned into the view, the status and summary lines.
#pragma once

#include <string>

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

// What a draw takes from the two entries.
struct DrawEntries {
  double interval = 1.0;
  long frames = 1;
};
// Why a draw refuses them.
enum class EntriesRefusal { none, out_of_range, not_seconds };
// The two entry texts as a draw reads them, trimmed (empty means 1.0 s and
// 1 frame): in range as atof and atol read them (an interval over 0 to 2
// seconds, 1 to 5 frames), and then the interval read by the one rule for
// seconds (tm_parse_seconds), which wants the whole text a number.
EntriesRefusal read_draw_entries(const std::string& interval_text, const std::string& frames_text,
                                 DrawEntries& entries);
// The window's entries, read so; false when a draw refuses them, once the
// view, the status and summary lines and the console show why.
bool take_draw_entries(DrawEntries& entries);
// What an action does while it samples (`action` starts the status line):
// the status names the frame being sampled, each frame shows as soon as it is
// drawn, at the top of the view, every pause answers Expose while input
// waits, and the action stops once the window is to close.
SampleHooks sampling_hooks(const char* action);

void draw_action();
void selftest_action();
