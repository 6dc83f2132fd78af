// The live window on the headless display, reading a /proc/stat fixture: the
// start and its short first sample, a refresh (the grid's bars, its repaint
// equal to a full redraw in every form and look), the view following the
// window's size, what each control does in live mode, failing readings, the
// schedule after a delay, and the text the view falls back to when not even
// tiles fit (its caret kept by a refresh, its scroll indicator).
#include <gtest/gtest.h>

#include <chrono>

#include "console_graph.h"
#include "cpu_sampler.h"
#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_text_view.h"
#include "gui_fixture.h"
#include "gui_live.h"
#include "gui_text.h"
#include "live_grid.h"
#include "scoped_env.h"
#include "stat_fixture.h"
#include "test_picture.h"
#include "test_text.h"
#include "tm_design.h"

namespace {

using gui_test::kVkReturn;

const std::string kInvalid = golden_line("gui_invalid_input.txt");
const std::string kHalfBusyAverage = "avg    50.0% |####################--------------------|";

// The clock of live mode in these tests: it moves only when a test moves it.
struct LiveClock {
  static inline GuiClock::duration elapsed{};
  static GuiClock::time_point now() { return GuiClock::time_point{} + elapsed; }
};

// The runs of equal pixels along a row: (pixel, length), left to right.
std::vector<std::pair<uint32_t, int>> runs(const std::vector<uint32_t>& row) {
  std::vector<std::pair<uint32_t, int>> out;
  for (const uint32_t p : row) {
    if (out.empty() || out.back().first != p) out.emplace_back(p, 0);
    ++out.back().second;
  }
  return out;
}

class GuiLive : public gui_test::GuiWindow {
 protected:
  void SetUp() override {
    gui_test::GuiWindow::SetUp();
    LiveClock::elapsed = std::chrono::hours(1);
  }
  // Live mode on the fixture (`cpus` CPUs), at `interval` when given, timed by the clock.
  void open_live(double interval = 0, int cpus = 1) {
    cpu_count = cpus;
    add_all(1000, 1000);
    GuiMode mode;
    mode.live = true;
    mode.live_settings.stat_path = stat.path();
    mode.live_settings.now = LiveClock::now;
    if (interval > 0) {
      mode.live_settings.interval = interval;
      mode.live_settings.interval_given = true;
    }
    open(mode);
  }
  // Busy and idle ticks for every CPU, CPU i getting i more busy ones.
  void add_all(unsigned long long busy, unsigned long long idle) {
    for (int cpu = 0; cpu < cpu_count; ++cpu)
      stat.add({{cpu, busy + static_cast<unsigned long long>(cpu) % 50, idle}});
  }
  // The next reading with busy and idle ticks for every CPU, then a refresh.
  void refresh(unsigned long long busy = 50, unsigned long long idle = 50) {
    add_all(busy, idle);
    live_refresh();
  }
  void press_return_in(GtkEntry* entry, const char* text) {
    click(300, entry->y1 + 10);
    entry->set_text(text);
    key(kVkReturn, "\r");
  }
  void resize(int width, int height) {
    backend->post_resize(native_window, width, height);
    pump();
  }

  TempDir dir;
  StatFixture stat{dir / "stat"};
  int cpu_count = 1;
};

// The first frame comes after a short sample, the later ones every interval.
TEST_F(GuiLive, StartsWithItsStatusAndAShortFirstSample) {
  testing::internal::CaptureStdout();
  open_live();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
  EXPECT_EQ(g_view->text, "");
  EXPECT_EQ(g_summary_label->text, "");
  EXPECT_GT(live_wait_ms(), 0);
  EXPECT_LE(live_wait_ms(), 100);
  LiveClock::elapsed += std::chrono::milliseconds(100);
  add_all(50, 50);
  live_refresh_if_due();
  EXPECT_EQ(g_summary_label->text, kHalfBusyAverage);
  EXPECT_GT(live_wait_ms(), 900);
}

// The grid shows the frame: the view keeps no text (nor a caret), the
// summary line the average, and nothing is echoed.
TEST_F(GuiLive, ARefreshShowsTheGridWithoutAnEcho) {
  open_live();
  testing::internal::CaptureStdout();
  click(100, 300);  // the view, focused
  refresh();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_view->text, "");
  EXPECT_FALSE(g_view->cursor_visible);
  EXPECT_EQ(g_summary_label->text, kHalfBusyAverage);
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
}

// One CPU's bar, read back from the pixels: the six states' colours in bar
// order, together as long as the time not idle, the empty part after them;
// a second CPU with the same shares has the same colours.
TEST_F(GuiLive, TheStatesColoursSumToTheBarsLength) {
  const std::string path = dir / "states";
  // user nice system idle iowait irq softirq steal, 100 ticks a second.
  auto write = [&](unsigned long long n) {
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int cpu = 0; cpu < 2; ++cpu)
      text += fmt("cpu%d %llu %llu %llu %llu %llu %llu %llu %llu 0 0\n", cpu, 40 * n, 10 * n,
                  20 * n, 5 * n, 10 * n, 5 * n, 5 * n, 5 * n);
    write_file(path, text);
  };
  write(1);
  GuiMode mode;
  mode.live = true;
  mode.live_settings.stat_path = path;
  mode.live_settings.now = LiveClock::now;
  open(mode);
  write(2);
  live_refresh();
  // Full cells, one column of two: the view (20..740) less 8 px each side
  // is 704 wide; the bar starts after "0 100.0% " (72 px) and is 632 long;
  // under the legend line (19 px) each cell is 38 px, its bar 4 px below its top.
  std::vector<std::vector<std::pair<uint32_t, int>>> bars;
  for (const int top : {164 + 8 + 19, 164 + 8 + 19 + 38}) bars.push_back(runs(pixels(28 + 72, top + 9, 632, 1)));
  // 95 of 100 ticks not idle: 600 px (95 % of 632, rounded), split 40 : 10 :
  // 20 : 10 : 10 : 5 by largest remainder; then the empty part.
  const int lengths[] = {253, 63, 126, 63, 63, 32, 32};
  for (const auto& bar : bars) {
    ASSERT_EQ(bar.size(), 7u);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(bar[size_t(k)].second, lengths[k]) << k;
  }
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bars[1][size_t(k)].first, bars[0][size_t(k)].first) << k;
}

// A strip's copies are the pixels the glyphs drawn there give, and a text
// with a glyph the strip lacks is left to be drawn.
TEST_F(GuiLive, GlyphStripCopiesWhatDrawingTheGlyphsGives) {
  open_live();
  XFontStruct* font = g_view->resolve_style().font;
  ASSERT_NE(font, nullptr);
  const uint32_t face = 0x203040, ink = 0xf0e0a0;
  GlyphStrip strip;
  strip.make(font, " 0123456789.%", face, ink);
  XSetForeground(g_display, g_gc, face);
  XFillRectangle(g_display, g_window, g_gc, 0, 0, 400, 60);
  XSetFont(g_display, g_gc, font->fid);
  XSetForeground(g_display, g_gc, ink);
  const std::string text = " 98.7%";
  XDrawString(g_display, g_window, g_gc, 10, 5 + 2 + font->ascent, text.data(), int(text.size()));
  ASSERT_TRUE(strip.copy(text.data(), int(text.size()), 200, 5));
  const int w = XTextWidth(font, text.data(), int(text.size()));
  const int line = font->ascent + font->descent + 4;
  EXPECT_EQ(pixels(200, 5, w, line), pixels(10, 5, w, line));
  EXPECT_NE(pixels(10, 5, w, line), std::vector<uint32_t>(size_t(w * line), face));
  EXPECT_FALSE(strip.copy("12x", 3, 300, 30));
  EXPECT_EQ(pixels(300, 30, w, line), std::vector<uint32_t>(size_t(w * line), face));
}

// A refresh repaints only what changed, with the pixels a full redraw gives:
// full cells, compact cells and tiles; plain, themed, themed without the
// rounded look, and with the focused view's ring.
struct Look {
  const char* theme;
  bool focused;
  int cpus;
  const char* rounded = nullptr;
};
class GuiLiveLook : public GuiLive, public ::testing::WithParamInterface<Look> {};

TEST_P(GuiLiveLook, ARefreshPaintsWhatAFullRedrawPaints) {
  const ScopedEnv rounded("TAMSEL_ROUNDED", GetParam().rounded ? std::optional<std::string>(GetParam().rounded) : std::nullopt);
  g_theme = tm_theme_find(GetParam().theme);
  tm_apply_design(g_theme);
  open_live(0, GetParam().cpus);
  post_expose();  // arms the retained copy
  pump();
  if (GetParam().focused) click(100, 300);
  // Past 32 values a history moves on; then the same shares again, which
  // leave a tile or a full history as it is.
  for (int i = 0; i < 34; ++i) refresh(10 + i % 3 * 40, 90 - i % 3 * 40);
  refresh(90, 10);
  refresh(90, 10);
  const std::vector<uint32_t> refreshed = pixels(0, 0, 760, 560);
  draw_all();
  const std::vector<uint32_t> redrawn = pixels(0, 0, 760, 560);
  if (redrawn != refreshed) {
    write_ppm(test_picture_name() + ".refreshed.ppm", refreshed, 760, 560);
    write_ppm(test_picture_name() + ".redrawn.ppm", redrawn, 760, 560);
  }
  EXPECT_EQ(redrawn, refreshed);
}

INSTANTIATE_TEST_SUITE_P(Looks, GuiLiveLook,
                         ::testing::Values(Look{"", false, 1}, Look{"", true, 16},
                                           Look{"nord", false, 16}, Look{"nord", true, 64},
                                           Look{"nord", false, 64, "off"},
                                           Look{"", false, 256}, Look{"dracula", false, 256}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           const Look& look = info.param;
                           return std::string(*look.theme ? look.theme : "plain") +
                                  (look.focused ? "_focused" : "") +
                                  (look.rounded ? "_flat" : "") + "_" +
                                  std::to_string(look.cpus);
                         });

TEST_F(GuiLive, AnExposeAfterARefreshRepaintsTheNewFrame) {
  open_live(0, 16);
  post_expose();
  pump();
  refresh();
  const std::vector<uint32_t> shown = pixels(0, 0, 760, 560);
  XSetForeground(g_display, g_gc, 0);
  XFillRectangle(g_display, g_window, g_gc, 0, 0, 760, 560);
  post_expose();
  pump();
  EXPECT_EQ(pixels(0, 0, 760, 560), shown);
}

// The view takes the room between the controls and the summary line, which
// stays at the bottom; back at 760 x 560 the layout is the fixed one again.
TEST_F(GuiLive, TheViewFollowsTheWindowsSize) {
  open_live(0, 64);
  refresh();
  const struct {
    int width, height;
    int view_x2, view_y2, summary_y1;
  } sizes[] = {{1920, 1080, 1900, 1032, 1040}, {400, 300, 380, 252, 260}, {760, 560, 740, 512, 520}};
  for (const auto& size : sizes) {
    resize(size.width, size.height);
    EXPECT_EQ(g_view->x1, 20);
    EXPECT_EQ(g_view->y1, 164);
    EXPECT_EQ(g_view->x2, size.view_x2) << size.width;
    EXPECT_EQ(g_view->y2, size.view_y2) << size.height;
    EXPECT_EQ(g_summary_label->x2, size.view_x2);
    EXPECT_EQ(g_summary_label->y1, size.summary_y1);
    EXPECT_EQ(g_summary_label->y2, size.summary_y1 + 22);
  }
  // Drawn at the new size: the summary line's text at the bottom.
  resize(1000, 700);
  const std::vector<uint32_t> band = pixels(20, 660, 200, 22);
  EXPECT_TRUE(std::any_of(band.begin(), band.end(), [&](uint32_t p) { return p != band[0]; }));
}

// The plain window keeps its fixed layout whatever the size.
TEST_F(GuiLive, ThePlainWindowKeepsItsLayout) {
  testing::internal::CaptureStdout();  // the example data's echo
  open();
  testing::internal::GetCapturedStdout();
  backend->post_resize(native_window, 1200, 900);
  pump();
  EXPECT_EQ(g_view->x2, 740);
  EXPECT_EQ(g_view->y2, 512);
  EXPECT_EQ(g_summary_label->y1, 520);
}

// Frames sets how many of the newest frames the grid's figures average.
TEST_F(GuiLive, ReturnInAnEntrySetsTheIntervalAndTheFramesAveraged) {
  open_live();
  press_return_in(g_interval_entry, "0.5");
  EXPECT_EQ(g_status_label->text, "live: every 0.5s");
  EXPECT_LE(live_wait_ms(), 500);
  refresh();
  press_return_in(g_frames_entry, "3");
  for (unsigned long long busy : {10, 30, 50, 70}) refresh(busy, 100 - busy);
  EXPECT_EQ(g_summary_label->text.rfind("avg    50.0%", 0), 0u) << g_summary_label->text;
  press_return_in(g_frames_entry, "1");
  refresh(80, 20);
  EXPECT_EQ(g_summary_label->text.rfind("avg    80.0%", 0), 0u) << g_summary_label->text;
}

// Out of range: the draw's message, status and summary, and the view holds
// them through refreshes until the entries are right again.
TEST_F(GuiLive, EntriesOutOfRangeAreRefusedAsADrawRefusesThem) {
  open_live();
  refresh();
  testing::internal::CaptureStderr();
  press_return_in(g_frames_entry, "9");
  gui_test::expect_draw_refused(testing::internal::GetCapturedStderr());
  refresh();
  EXPECT_EQ(g_view->text, std::string(kInvalid) + "\n");
  EXPECT_TRUE(g_view->cursor_visible);

  press_return_in(g_frames_entry, "1");
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
  EXPECT_EQ(g_view->text, "");
  EXPECT_EQ(g_summary_label->text, kHalfBusyAverage);

  // An interval in range that is no number of seconds, as a draw refuses it.
  testing::internal::CaptureStderr();
  press_return_in(g_interval_entry, "0.5s");
  const std::string message = "mivane: error: invalid --interval '0.5s' (want seconds > 0)";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message + "\n");
  EXPECT_EQ(g_status_label->text, "draw: rc 2");
  EXPECT_EQ(g_view->text, message + "\n");
  EXPECT_GT(live_wait_ms(), 500);  // still every second
}

// "Run selftest" and "Show example data" show their results and hold the
// view; "Draw frames" brings the live view back, with the newest frame at once.
TEST_F(GuiLive, OtherResultsHoldTheViewUntilDrawFrames) {
  open_live();
  refresh();
  testing::internal::CaptureStdout();
  click(435, 110);  // "Show example data"
  EXPECT_EQ(testing::internal::GetCapturedStdout(), mock_result().out);
  EXPECT_EQ(g_status_label->text, "mock data");
  EXPECT_EQ(g_view->text, sanitize_display(mock_result().out));
  refresh(100, 0);
  EXPECT_EQ(g_view->text, sanitize_display(mock_result().out));

  click(100, 110);  // "Draw frames"
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
  EXPECT_EQ(g_view->text, "");
  EXPECT_EQ(g_summary_label->text.rfind("avg   100.0% |", 0), 0u);

  testing::internal::CaptureStdout();
  click(260, 110);  // "Run selftest"
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("selftest: ok"), std::string::npos);
  EXPECT_EQ(g_status_label->text, "selftest: rc 0");
  refresh();
  EXPECT_EQ(g_view->text, sanitize_display(out));
}

TEST_F(GuiLive, FailingReadingsAreShownAndReportedOnce) {
  open_live();
  refresh();
  write_file(stat.path(), "");  // a reading that fails
  testing::internal::CaptureStderr();
  live_refresh();
  live_refresh();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kStatUnreadable) + "\n");
  EXPECT_EQ(g_view->text, std::string(kStatUnreadable) + "\n");
  EXPECT_EQ(g_summary_label->text, kStatUnreadable);
  refresh();
  EXPECT_EQ(g_view->text, "");
  EXPECT_EQ(g_summary_label->text, kHalfBusyAverage);
}

// A late loop (a suspended process) refreshes once, then waits a whole
// interval again: no burst of refreshes to catch up.
TEST_F(GuiLive, ADelayLeadsToOneRefreshNotACatchUp) {
  open_live(0.3);
  EXPECT_EQ(g_status_label->text, "live: every 0.3s");
  EXPECT_EQ(g_interval_entry->text, "0.3");
  LiveClock::elapsed += std::chrono::milliseconds(1200);  // four intervals missed
  unsigned long long busy = 0;
  for (int i = 0; i < 5; ++i) {
    busy += 10;  // each reading busier than the one before
    stat.add({{0, busy, 100 - busy}});
    live_refresh_if_due();
  }
  // The one frame spans the start to the first of them: 10 %.
  EXPECT_EQ(g_summary_label->text.rfind("avg    10.0%", 0), 0u) << g_summary_label->text;
  EXPECT_GT(live_wait_ms(), 0);
}

// Where not even one-pixel tiles fit (256 CPUs, a view 40 px wide), the view
// shows the newest frame as text: a refresh keeps the user's caret, and the
// scroll indicator on the right edge moves with Page Down.
TEST_F(GuiLive, TooNarrowForTilesTheViewShowsTextWithItsScrollIndicator) {
  open_live(0, 256);
  resize(60, 560);
  refresh();
  ASSERT_EQ(count_of(g_view->text, "CPU usage per core"), 1);
  EXPECT_TRUE(g_view->cursor_visible);
  click(30, 164 + 20);
  ASSERT_TRUE(g_view->has_focus);
  g_view->cursor = 5;
  refresh();
  EXPECT_EQ(g_view->cursor, 5);

  // The indicator: 3 px wide, 3 px inside the right margin (pad 6 / 2).
  draw_all();
  auto thumb_rows = [&] {
    const std::vector<uint32_t> column = pixels(g_view->x2 - 3 - 3, 164, 1, 348);
    const uint32_t face = pixels(g_view->x2 - 3 - 5, 300, 1, 1)[0];
    std::vector<int> rows;
    for (int y = 2; y < 346; ++y)  // inside the outline
      if (column[size_t(y)] != face) rows.push_back(y);
    return rows;
  };
  const std::vector<int> at_top = thumb_rows();
  ASSERT_FALSE(at_top.empty());
  EXPECT_EQ(at_top.front(), 6);  // from the top of the text on
  EXPECT_EQ(at_top.size(), 6u);  // 17 rows of thousands of lines: the shortest thumb
  // Halfway down the lines, the thumb is halfway down its track (6 .. 342).
  std::vector<GtkTextView::Line> lines;
  g_view->build_lines(lines);
  g_view->scroll_row = (int(lines.size()) - 17) / 2;
  draw_all();
  const std::vector<int> halfway = thumb_rows();
  ASSERT_EQ(halfway.size(), 6u);
  EXPECT_NEAR(halfway.front(), 6 + (336 - 6) / 2, 1);
}

}  // namespace
