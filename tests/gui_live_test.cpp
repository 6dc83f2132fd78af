// The live window on the headless display, reading a /proc/stat fixture: the
// start, a refresh (the frame as it is, its repaint equal to a full redraw),
// what each control does in live mode, failing readings, the schedule after a
// delay, and the caret kept in place by a refresh.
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
#include "stat_fixture.h"
#include "test_text.h"
#include "tm_design.h"

namespace {

using gui_test::kVkReturn;

const std::string kHalf = "\xe2\x96\x85";
const std::string kInvalid = golden_line("gui_invalid_input.txt");
// One CPU at 50 %: the frame after the first refresh.
const std::string kHalfBusyFrame =
    "CPU usage per core (sample 1.0s)  1 cores\n"
    "cpu0    50.0% |####################--------------------|\n"
    "               " + kHalf + "\n"
    "avg    50.0% |####################--------------------|\n";

// The clock of live mode in these tests: it moves only when a test moves it.
struct LiveClock {
  static inline GuiClock::duration elapsed{};
  static GuiClock::time_point now() { return GuiClock::time_point{} + elapsed; }
};

class GuiLive : public gui_test::GuiWindow {
 protected:
  void SetUp() override {
    gui_test::GuiWindow::SetUp();
    LiveClock::elapsed = std::chrono::hours(1);
  }
  // Live mode on the fixture, at `interval` when given, timed by the clock.
  void open_live(double interval = 0) {
    stat.add({{0, 1000, 1000}});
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
  // The next reading with busy and idle ticks for cpu0, then a refresh.
  void refresh(unsigned long long busy = 50, unsigned long long idle = 50) {
    stat.add({{0, busy, idle}});
    live_refresh();
  }
  void press_return_in(GtkEntry* entry, const char* text) {
    click(300, entry->y1 + 10);
    entry->set_text(text);
    key(kVkReturn, "\r");
  }

  TempDir dir;
  StatFixture stat{dir / "stat"};
};

TEST_F(GuiLive, StartsWithItsStatusInsteadOfTheExampleData) {
  testing::internal::CaptureStdout();
  open_live();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
  EXPECT_EQ(g_view->text, "");
  EXPECT_EQ(g_summary_label->text, "");
  EXPECT_GT(live_wait_ms(), 900);
  EXPECT_LE(live_wait_ms(), 1000);
}

TEST_F(GuiLive, ARefreshShowsTheFrameAsItIsWithoutAnEcho) {
  open_live();
  testing::internal::CaptureStdout();
  refresh();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_view->text, kHalfBusyFrame);  // the blocks are not cleaned into "?"
  EXPECT_EQ(g_summary_label->text, "avg    50.0% |####################--------------------|");
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
}

// A refresh repaints only the view and the summary line, with the pixels a
// full redraw gives: plain, themed, and with the focused view's ring and caret.
struct Look {
  const char* theme;
  bool focused;
};
class GuiLiveLook : public GuiLive, public ::testing::WithParamInterface<Look> {};

TEST_P(GuiLiveLook, ARefreshPaintsWhatAFullRedrawPaints) {
  g_theme = tm_theme_find(GetParam().theme);
  tm_apply_design(g_theme);
  open_live();
  post_expose();  // arms the retained copy
  pump();
  if (GetParam().focused) click(100, 300);
  refresh();
  refresh(90, 10);
  const std::vector<uint32_t> refreshed = pixels(0, 0, 760, 560);
  draw_all();
  EXPECT_EQ(pixels(0, 0, 760, 560), refreshed);
}

INSTANTIATE_TEST_SUITE_P(Looks, GuiLiveLook,
                         ::testing::Values(Look{"", false}, Look{"", true}, Look{"nord", false},
                                           Look{"nord", true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(*info.param.theme ? info.param.theme : "plain") +
                                  (info.param.focused ? "_focused" : "");
                         });

TEST_F(GuiLive, AnExposeAfterARefreshRepaintsTheNewFrame) {
  open_live();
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

TEST_F(GuiLive, ReturnInAnEntrySetsTheIntervalAndTheFramesShown) {
  open_live();
  press_return_in(g_interval_entry, "0.5");
  EXPECT_EQ(g_status_label->text, "live: every 0.5s");
  EXPECT_LE(live_wait_ms(), 500);
  press_return_in(g_frames_entry, "3");
  for (unsigned long long busy : {10, 30, 50, 70}) refresh(busy, 100 - busy);
  // The three newest frames, the newest first.
  const std::string& text = g_view->text;
  EXPECT_EQ(count_of(text, "CPU usage per core (sample 0.5s)"), 3);
  EXPECT_LT(text.find("cpu0    70.0%"), text.find("cpu0    50.0%"));
  EXPECT_LT(text.find("cpu0    50.0%"), text.find("cpu0    30.0%"));
  EXPECT_EQ(text.find("cpu0    10.0%"), std::string::npos);
  EXPECT_EQ(g_summary_label->text.rfind("avg    70.0%", 0), 0u);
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

  press_return_in(g_frames_entry, "1");
  EXPECT_EQ(g_status_label->text, "live: every 1.0s");
  EXPECT_EQ(count_of(g_view->text, "CPU usage per core"), 1);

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
  EXPECT_NE(g_view->text.find("cpu0   100.0% |"), std::string::npos);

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
  std::remove(stat.path().c_str());
  testing::internal::CaptureStderr();
  live_refresh();
  live_refresh();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kStatUnreadable) + "\n");
  EXPECT_EQ(g_view->text, std::string(kStatUnreadable) + "\n");
  EXPECT_EQ(g_summary_label->text, kStatUnreadable);
  refresh();
  EXPECT_EQ(count_of(g_view->text, "CPU usage per core"), 1);
}

// A late loop (a suspended process) refreshes once, then waits a whole
// interval again: no burst of refreshes to catch up.
TEST_F(GuiLive, ADelayLeadsToOneRefreshNotACatchUp) {
  open_live(0.3);
  EXPECT_EQ(g_status_label->text, "live: every 0.3s");
  EXPECT_EQ(g_interval_entry->text, "0.3");
  LiveClock::elapsed += std::chrono::milliseconds(1200);  // four intervals missed
  for (int i = 0; i < 5; ++i) {
    stat.add({{0, 50, 50}});
    live_refresh_if_due();
  }
  EXPECT_EQ(count_of(g_view->text, kHalf), 1);
  EXPECT_GT(live_wait_ms(), 0);
}

// The user's caret survives a refresh, and stays on a whole character when
// the text moves under it.
TEST_F(GuiLive, ARefreshKeepsTheCaretWhereTheUserPutIt) {
  open_live();
  refresh();
  click(200, 164 + 20);  // in the header row
  ASSERT_TRUE(g_view->has_focus);
  const int in_header = g_view->cursor;
  ASSERT_GT(in_header, 0);
  refresh();
  EXPECT_EQ(g_view->cursor, in_header);

  const int block = int(g_view->text.find(kHalf));
  g_view->cursor = block + 4;  // inside the second block once the row has grown
  refresh();
  g_view->draw();
  EXPECT_EQ(g_view->cursor, block + 3);
}

}  // namespace
