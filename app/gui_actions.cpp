// gui_actions.cpp: the window's actions, the way their results are shown,
// and the wiring of the actions to the widgets.
#include "gui_actions.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "console_graph.h"
#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_events.h"
#include "gui_text.h"
#include "gui_window.h"
#include "result.h"

namespace {

void echo(const Result& r) {
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  std::fflush(stdout);
  for (const std::string& message : r.err) std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

void show_example_data() { show_mock("mock data"); }

// The action, then the full redraw.
std::function<void()> redrawing(void (*action)()) {
  return [action] {
    action();
    draw_all();
  };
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
  echo(r);
  std::string text = sanitize_display(r.out);
  for (const std::string& message : r.err) text += sanitize_display(message) + "\n";
  set_view_text(std::move(text));
  set_label_text(g_status_label, sanitize_display(status));
  if (r.err.empty())
    set_summary(r.out);
  else
    set_label_text(g_summary_label, sanitize_display(r.err.back()));
}

void show_mock(const char* status) {
  Result r = mock_result();
  echo(r);
  set_view_text(sanitize_display(r.out));
  set_label_text(g_status_label, status);
  set_summary(r.out);
}

bool read_draw_entries(const std::string& interval_text, const std::string& frames_text,
                       DrawEntries& entries) {
  entries.interval_text = trim(interval_text);
  entries.frames_text = trim(frames_text);
  entries.interval = entries.interval_text.empty() ? 1.0 : std::atof(entries.interval_text.c_str());
  entries.frames = entries.frames_text.empty() ? 1 : std::atol(entries.frames_text.c_str());
  return entries.interval > 0 && entries.interval <= 2 && entries.frames >= 1 &&
         entries.frames <= 5;
}

bool draw_arguments(const std::string& interval_text, const std::string& frames_text,
                    std::vector<std::string>& args) {
  DrawEntries entries;
  if (!read_draw_entries(interval_text, frames_text, entries)) return false;
  const std::string& iv = entries.interval_text;
  const std::string& fr = entries.frames_text;
  args.clear();
  if (!iv.empty()) args = {"--interval", iv};
  args.push_back("--frames");
  args.push_back(fr.empty() ? "1" : fr);
  return true;
}

void show_invalid_draw_input() {
  Result invalid;
  invalid.err.push_back(
      "mivane: GUI interval must be over 0 to 2 seconds and frames 1 to 5 (empty = 1.0s / 1 "
      "frame)");
  invalid.code = 2;
  show_result(invalid, "draw: bad interval/frames");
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
    set_view_text(sanitize_display(out));
    set_summary(out);
    draw_all();
  };
  return hooks;
}

void draw_action() {
  std::vector<std::string> args;
  if (!draw_arguments(g_interval_entry->text, g_frames_entry->text, args)) {
    show_invalid_draw_input();
    return;
  }
  const SampleHooks hooks = sampling_hooks("draw");
  Result r = logic_run(args, false, &hooks);
  show_result(r, fmt("draw: rc %d", r.code));
}

void selftest_action() {
  const SampleHooks hooks = sampling_hooks("selftest");
  Result r = logic_run({"--selftest"}, false, &hooks);
  show_result(r, fmt("selftest: rc %d", r.code));
}
