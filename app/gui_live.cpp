// gui_live.cpp: live mode of the window: the refresh schedule on the
// monotonic clock, the view of the newest frames, what the controls do, and
// the partial repaint of a refresh.
#include "gui_live.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <memory>

#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_actions.h"
#include "gui_window.h"
#include "live_monitor.h"
#include "result.h"
#include "xf_retained.h"

namespace {

constexpr std::size_t kMostFramesShown = 5;  // as many as a draw shows

struct LiveView {
  explicit LiveView(const LiveSettings& settings)
      : monitor(settings.stat_path), interval(settings.interval), now(settings.now) {}

  LiveMonitor monitor;
  double interval = 1.0;
  long frames_shown = 1;
  std::deque<std::string> frames;  // newest first
  bool holding = false;            // another control's result is shown
  bool failing = false;            // the last reading failed (said once)
  GuiClock::time_point (*now)();
  GuiClock::time_point due;
};

std::unique_ptr<LiveView>& live_view() {
  static std::unique_ptr<LiveView> view;
  return view;
}

// Held at about 30 years, so that any interval the options let through (up
// to 1e308 seconds) converts.
GuiClock::duration seconds(double s) {
  const std::chrono::duration<double> held(std::min(s, 1e9));
  return std::chrono::duration_cast<GuiClock::duration>(held);
}

// The newest frames, newest first; `keep_place` leaves caret and scroll where
// the user put them (a refresh), otherwise the view starts at the top.
void show_frames(LiveView& live, bool keep_place) {
  std::string text;
  for (std::size_t i = 0; i < live.frames.size() && i < std::size_t(live.frames_shown); ++i)
    text += live.frames[i];
  const int cursor = g_view->cursor, scroll_row = g_view->scroll_row;
  set_view_text(std::move(text));
  if (keep_place) {
    g_view->cursor = cursor;  // kept inside the text, on a character, by the view
    g_view->scroll_row = scroll_row;
  }
  set_summary(live.frames.empty() ? std::string() : live.frames.front());
}

// The status line of live mode: "live: every 1.0s".
std::string live_status(double interval) { return fmt("live: every %.1fs", interval); }

void show_unreadable() {
  set_view_text(std::string(kStatUnreadable) + "\n");
  set_label_text(g_summary_label, kStatUnreadable);
}

// Clears `area` and lets `draw` repaint it under a clip: the pixels a full
// redraw gives there, as long as `draw` runs everything that paints into it.
template <typename Draw>
void repaint(int x1, int y1, int x2, int y2, Draw draw) {
  XClearArea(g_display, g_window, x1, y1, unsigned(x2 - x1), unsigned(y2 - y1), False);
  const TmClip clip(g_display, g_gc, x1, y1, x2, y2);
  draw();
}

// What a refresh changes: the view, and below it the summary line, into
// which the view's shadow falls; nothing else paints between their tops and
// bottoms. Copying the whole window for Expose after every refresh would cost
// more than the rest of it; the copy is dropped instead, and a (rare) Expose
// repaints everything, which takes a new one.
void draw_refreshed() {
  repaint(g_view->x1, g_view->y1, g_view->x2, g_summary_label->y2, [] {
    g_view->draw();
    g_summary_label->draw();
  });
  XFlush(g_display);
  xf::retained_scene().valid = false;
}

// Return in an entry, or "Draw frames": the entries checked as a draw checks
// them; in range, they set the interval and the frames shown and the view
// goes live again.
void apply_entries() {
  LiveView& live = *live_view();
  DrawEntries entries;
  if (!take_draw_entries(entries)) {
    live.holding = true;
    return;
  }
  live.interval = entries.interval;
  live.frames_shown = entries.frames;
  live.holding = false;
  live.monitor.restart();  // the next frame spans the new interval
  live.due = live.now() + seconds(live.interval);
  set_label_text(g_status_label, live_status(live.interval));
  show_frames(live, false);
}

void hold() { live_view()->holding = true; }

void selftest_held() {
  selftest_action();
  hold();
}

void example_data_held() {
  show_mock("mock data");
  hold();
}

// The interval as the entry shows it: the shortest text that reads back as it.
std::string interval_text(double seconds) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, written.ptr);
}

}  // namespace

GuiActions live_actions() { return {apply_entries, selftest_held, example_data_held}; }

void live_setup(const LiveSettings& settings) {
  live_view() = std::make_unique<LiveView>(settings);
  LiveView& live = *live_view();
  if (settings.interval_given) g_interval_entry->set_text(interval_text(settings.interval));
  set_label_text(g_status_label, live_status(live.interval));
  set_view_text("");
  set_label_text(g_summary_label, "");
  live.monitor.restart();
  live.due = live.now() + seconds(live.interval);
}

void live_stop() { live_view().reset(); }

int live_wait_ms() {
  return live_view() ? milliseconds_until(live_view()->due, live_view()->now()) : -1;
}

void live_refresh_if_due() {
  if (!live_view()) return;
  LiveView& live = *live_view();
  if (live.now() < live.due) return;
  live_refresh();
  const GuiClock::time_point now = live.now();
  live.due += seconds(live.interval);
  if (live.due <= now) live.due = now + seconds(live.interval);
}

void live_refresh() {
  LiveView& live = *live_view();
  switch (live.monitor.refresh(live.interval)) {
    case LiveMonitor::Step::first_reading:
      return;
    case LiveMonitor::Step::unreadable:
      if (!live.failing) std::fprintf(stderr, "%s\n", kStatUnreadable);
      live.failing = true;
      if (!live.holding) show_unreadable();
      break;
    case LiveMonitor::Step::frame:
      live.failing = false;
      live.frames.push_front(live.monitor.frame());
      if (live.frames.size() > kMostFramesShown) live.frames.pop_back();
      if (!live.holding) show_frames(live, true);
      break;
  }
  if (!live.holding) draw_refreshed();
}
