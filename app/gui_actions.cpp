// gui_actions.cpp: the window's actions, the way their results are shown,
// and the wiring of the actions to the widgets.
#include "gui_actions.h"

#include <cstdlib>
#include <functional>

#include "console_graph.h"
#include "console_precheck.h"
#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_events.h"
#include "gui_text.h"
#include "gui_window.h"
#include "result.h"
#include "tm_options.h"

namespace {

void show_example_data() { show_mock("mock data"); }

// The action, then the full redraw (none for a window about to close).
std::function<void()> redrawing(void (*action)()) {
  return [action] {
    action();
    if (!window_closing()) draw_all();
  };
}

// The view shows `out`, cleaned, and `messages` after it, from the start of
// the last screen of `out`: the frame drawn last, at the top, as a terminal
// shows it after its clear.
void show_output(const std::string& out, const std::string& messages) {
  set_view_text(sanitize_display(out) + messages);
  if (const std::size_t start = last_screen_start(out)) g_view->show_from(int(start));
}

}  // namespace

GuiActions plain_actions() { return {draw_action, selftest_action, show_example_data}; }

void install_actions(const GuiActions& actions) {
  g_draw_button->on_click = redrawing(actions.draw);
  g_interval_entry->on_activate = redrawing(actions.draw);
  g_frames_entry->on_activate = redrawing(actions.draw);
  g_selftest_button->on_click = redrawing(actions.selftest);
  g_mock_button->on_click = redrawing(actions.mock);
}

void show_result(const Result& r, const std::string& status) {
  print_result(r);  // the console echo
  std::string messages;
  for (const std::string& message : r.err) messages += sanitize_display(message) + "\n";
  show_output(r.out, messages);
  set_label_text(g_status_label, sanitize_display(status));
  if (r.err.empty())
    set_summary(r.out);
  else
    set_label_text(g_summary_label, sanitize_display(r.err.back()));
}

void show_mock(const char* status) {
  Result r = mock_result();
  print_result(r);  // the console echo
  set_view_text(sanitize_display(r.out));
  set_label_text(g_status_label, status);
  set_summary(r.out);
}

EntriesRefusal read_draw_entries(const std::string& interval_text, const std::string& frames_text,
                                 DrawEntries& entries) {
  const std::string interval = trim(interval_text), frames = trim(frames_text);
  const double in_range = interval.empty() ? 1.0 : std::atof(interval.c_str());
  entries.frames = frames.empty() ? 1 : std::atol(frames.c_str());
  if (!(in_range > 0 && in_range <= 2 && entries.frames >= 1 && entries.frames <= 5))
    return EntriesRefusal::out_of_range;
  entries.interval = 1.0;
  if (!interval.empty() && !tm_parse_seconds(interval.c_str(), entries.interval))
    return EntriesRefusal::not_seconds;
  return EntriesRefusal::none;
}

bool take_draw_entries(DrawEntries& entries) {
  const std::string interval = trim(g_interval_entry->text);
  Result refused;
  refused.code = 2;
  switch (read_draw_entries(interval, g_frames_entry->text, entries)) {
    case EntriesRefusal::none:
      return true;
    case EntriesRefusal::out_of_range:
      refused.err.push_back(
          "mivane: GUI interval must be over 0 to 2 seconds and frames 1 to 5 (empty = 1.0s / 1 "
          "frame)");
      show_result(refused, "draw: bad interval/frames");
      return false;
    case EntriesRefusal::not_seconds:
      // As the console refuses an interval of that text.
      refused.err.push_back(invalid_interval_message(interval));
      show_result(refused, fmt("draw: rc %d", refused.code));
      return false;
  }
  return false;
}

SampleHooks sampling_hooks(const char* action) {
  SampleHooks hooks;
  hooks.sampling = [action](long frame, long frames) {
    set_label_text(g_status_label, fmt("%s: frame %ld of %ld", action, frame, frames));
    draw_all();
  };
  hooks.pause = [](long long milliseconds) {
    wait_answering_expose(GuiClock::now() + std::chrono::milliseconds(milliseconds));
  };
  hooks.drawn = [](const std::string& out) {
    show_output(out, "");
    set_summary(out);
    draw_all();
  };
  hooks.stopped = window_closing;  // the close request, Ctrl+Q, a lost display, a stop signal
  return hooks;
}

void draw_action() {
  DrawEntries entries;
  if (!take_draw_entries(entries)) return;
  GraphOptions options;
  options.interval = entries.interval;
  options.frames = entries.frames;
  const SampleHooks hooks = sampling_hooks("draw");
  Result r = run_frames(options, &hooks);
  show_result(r, fmt("draw: rc %d", r.code));
}

void selftest_action() {
  GraphOptions options;
  options.selftest = true;
  const SampleHooks hooks = sampling_hooks("selftest");
  Result r = run_frames(options, &hooks);
  show_result(r, fmt("selftest: rc %d", r.code));
}
