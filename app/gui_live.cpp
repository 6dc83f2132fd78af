// gui_live.cpp: live mode of the window: the refresh schedule on the
// monotonic clock, the view that fills the window, what it shows (the grid of
// every CPU, or text), what the controls do, and the partial repaint of a
// refresh.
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
#include "live_grid.h"
#include "live_monitor.h"
#include "result.h"
#include "tm_themes.h"
#include "xf_colour.h"
#include "xf_retained.h"
#include "xf_sizes.h"

namespace {

constexpr std::size_t kMostFramesShown = 5;  // as many as a draw shows
// The first frame's sample, so that the view is filled soon after the map.
constexpr double kFirstSample = 0.1;
// The fixed layout's margins: the view 20 px from the sides and 48 px above
// the bottom, the summary line 8 px under it and 22 px high.
constexpr int kSideMargin = 20, kViewBottomMargin = 48, kSummaryGap = 8, kSummaryHeight = 22;
constexpr int kLeastViewSide = 40;
constexpr int kIndicatorWidth = 3;

struct LiveView {
  explicit LiveView(const LiveSettings& settings)
      : monitor(settings.stat_path), interval(settings.interval), now(settings.now) {}

  LiveMonitor monitor;
  double interval = 1.0;
  long frames_shown = 1;
  std::deque<std::string> frames;  // newest first, while the view shows text frames
  bool holding = false;            // another control's result is shown
  bool failing = false;            // the last reading failed (said once)
  bool grid_shown = false;         // the view shows the grid
  LiveGrid grid;
  GridColours colours;
  SavedArea summary_band;          // what is under the summary line's text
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

WindowArea area_of(const TmWidget& widget) { return {widget.x1, widget.y1, widget.x2, widget.y2}; }

XFontStruct* view_font() { return g_view->resolve_style().font; }

// The status line of live mode: "live: every 1.0s".
std::string live_status(double interval) { return fmt("live: every %.1fs", interval); }

// What the view shows of the newest frame: the grid when it fits, else the
// newest frames as text; the summary line shows the average.
LiveGrid::Arranged show_newest(LiveView& live) {
  set_label_text(g_summary_label, live.monitor.average_row());
  const LiveGrid::Arranged arranged =
      live.grid.arrange(area_of(*g_view), live.monitor.cpus(), view_font());
  live.grid_shown = arranged != LiveGrid::Arranged::none;
  g_view->cursor_visible = !live.grid_shown;  // no text to walk
  if (live.grid_shown) {
    live.frames.clear();
    if (!g_view->text.empty()) set_view_text("");
    return arranged;
  }
  std::string text;
  for (std::size_t i = 0; i < live.frames.size() && i < std::size_t(live.frames_shown); ++i)
    text += live.frames[i];
  // A refresh leaves caret and scroll where the user put them.
  const int cursor = g_view->cursor, scroll_row = g_view->scroll_row;
  set_view_text(std::move(text));
  g_view->cursor = cursor;  // kept inside the text, on a character, by the view
  g_view->scroll_row = scroll_row;
  return arranged;
}

// Text in the view (a result, a message): the caret and keys work on it.
void show_text_state(LiveView& live) {
  live.grid_shown = false;
  g_view->cursor_visible = true;
}

void show_unreadable() {
  set_view_text(std::string(kStatUnreadable) + "\n");
  set_label_text(g_summary_label, kStatUnreadable);
}

// Where the visible part of an overflowing text lies: a thin bar on the
// view's right edge, inside its margin.
void draw_scroll_indicator() {
  std::vector<GtkTextView::Line> lines;
  g_view->build_lines(lines);
  const long long total = static_cast<long long>(lines.size());
  const int rows = g_view->visible_rows();
  if (total <= rows) return;
  const int pad = g_view->pad_px();
  const int top = g_view->y1 + pad, track = g_view->y2 - pad - top;
  if (track <= 0) return;
  const int thumb = std::max<int>(6, int(track * rows / total));
  const long long last_top = total - rows;
  const long long at = std::clamp<long long>(g_view->scroll_row, 0, last_top);
  const int y = top + int((track - thumb) * at / last_top);
  XSetForeground(g_display, g_gc, g_view->pixel_of(g_view->muted_fg));
  XFillRectangle(g_display, g_window, g_gc, g_view->x2 - pad / 2 - kIndicatorWidth, y,
                 kIndicatorWidth, xf::side(std::min(thumb, track)));
}

// Painted by draw_all over the view: the grid, or the scroll indicator.
void paint_over_view() {
  LiveView& live = *live_view();
  live.summary_band.save(area_of(*g_summary_label));
  if (!live.grid_shown) {
    draw_scroll_indicator();
    return;
  }
  live.grid.arrange(area_of(*g_view), live.monitor.cpus(), view_font());
  live.grid.draw_all(live.monitor.cpus(), live.colours);
}

// Clears `area` and lets `draw` repaint it under a clip: the pixels a full
// redraw gives there, as long as `draw` runs everything that paints into it.
template <typename Draw>
void repaint(int x1, int y1, int x2, int y2, Draw draw) {
  XClearArea(g_display, g_window, x1, y1, unsigned(x2 - x1), unsigned(y2 - y1), False);
  const TmClip clip(g_display, g_gc, x1, y1, x2, y2);
  draw();
}

// The view and below it the summary line, into which the view's shadow
// falls; nothing else paints between their tops and bottoms.
void repaint_view() {
  repaint(g_view->x1, g_view->y1, g_view->x2, g_summary_label->y2, [] {
    g_view->draw();
    paint_over_view();
    g_summary_label->draw();
  });
}

// The summary line alone, on what was under it.
void repaint_summary(LiveView& live) {
  if (!live.summary_band.restore(area_of(*g_summary_label))) return repaint_view();
  g_summary_label->draw();
}

// What a refresh changes, its many small presents sent in one go. Copying
// the whole window for Expose after every refresh would cost more than the
// rest of it; the copy is dropped instead, and a (rare) Expose repaints
// everything, which takes a new one.
void draw_refreshed(LiveView& live, LiveGrid::Arranged arranged,
                    const std::string& summary_before) {
  TMXBatchPresents(g_display, True);
  if (arranged == LiveGrid::Arranged::same) {
    live.grid.draw_changed(live.monitor.cpus(), live.colours);
    if (g_summary_label->text != summary_before) repaint_summary(live);
  } else {
    repaint_view();
  }
  XFlush(g_display);
  TMXBatchPresents(g_display, False);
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
    show_text_state(live);
    return;
  }
  live.interval = entries.interval;
  live.frames_shown = entries.frames;
  live.holding = false;
  live.monitor.restart();  // the next frame spans the new interval
  live.due = live.now() + seconds(live.interval);
  set_label_text(g_status_label, live_status(live.interval));
  show_newest(live);
  g_view->cursor = 0;  // the view starts at the top
  g_view->scroll_row = 0;
  if (live.monitor.cpus().empty()) set_label_text(g_summary_label, "");
}

void hold() {
  live_view()->holding = true;
  show_text_state(*live_view());
}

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
  live.colours = grid_colours(tm_theme_active_ref(), g_view->base_bg,
                              xf::readable_text(g_view->resolve_style().fg, g_view->base_bg));
  if (settings.interval_given) g_interval_entry->set_text(interval_text(settings.interval));
  set_label_text(g_status_label, live_status(live.interval));
  set_view_text("");
  set_label_text(g_summary_label, "");
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(g_display, g_window, &attributes))
    live_resize(attributes.width, attributes.height);
  set_view_overlay(paint_over_view);
  live.monitor.restart();
  live.due = live.now() + seconds(std::min(live.interval, kFirstSample));
}

void live_stop() {
  if (live_view()) set_view_overlay(nullptr);
  live_view().reset();
}

bool live_resize(int width, int height) {
  if (!live_view()) return false;
  const int x2 = std::max(g_view->x1 + kLeastViewSide, width - kSideMargin);
  const int y2 = std::max(g_view->y1 + kLeastViewSide, height - kViewBottomMargin);
  if (x2 == g_view->x2 && y2 == g_view->y2) return false;
  g_view->x2 = x2;
  g_view->y2 = y2;
  g_summary_label->x2 = x2;
  g_summary_label->y1 = y2 + kSummaryGap;
  g_summary_label->y2 = y2 + kSummaryGap + kSummaryHeight;
  LiveView& live = *live_view();
  if (!live.holding && !live.failing && !live.monitor.cpus().empty()) show_newest(live);
  return true;
}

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
  // Frames: in the grid, how many of the newest frames its figures average.
  const int averaged = live.grid_shown ? int(live.frames_shown) : 1;
  switch (live.monitor.refresh(live.interval, averaged)) {
    case LiveMonitor::Step::first_reading:
      return;
    case LiveMonitor::Step::unreadable:
      if (!live.failing) std::fprintf(stderr, "%s\n", kStatUnreadable);
      live.failing = true;
      if (live.holding) return;
      show_text_state(live);
      show_unreadable();
      draw_refreshed(live, LiveGrid::Arranged::changed, "");
      return;
    case LiveMonitor::Step::frame:
      live.failing = false;
      if (live.holding) return;
      // The frame's text only where the view shows text (composing it for
      // thousands of CPUs is the largest thing a refresh would make).
      if (!LiveGrid::fits(area_of(*g_view), live.monitor.cpus(), view_font())) {
        live.frames.push_front(live.monitor.frame());
        if (live.frames.size() > kMostFramesShown) live.frames.pop_back();
      }
      const bool was_grid = live.grid_shown;
      const std::string summary = g_summary_label->text;
      LiveGrid::Arranged arranged = show_newest(live);
      if (!was_grid) arranged = LiveGrid::Arranged::changed;
      draw_refreshed(live, arranged, summary);
      return;
  }
}
