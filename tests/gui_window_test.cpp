// The window of mivane on the headless display: set-up, layout, the action
// rules, a draw's pauses (Expose answered, frames shown in sight, input held
// back, the close obeyed at once), the focus owner and the event loop's
// routing of keys, presses, the wheel, drags and the close.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console_graph.h"
#include "console_run.h"
#include "gtk_button.h"
#include "gtk_entry.h"
#include "gtk_label.h"
#include "gtk_text_view.h"
#include "gui_actions.h"
#include "gui_fixture.h"
#include "gui_icon.h"
#include "gui_main.h"
#include "gui_text.h"
#include "gui_window.h"
#include "result.h"
#include "styles.h"
#include "test_text.h"
#include "tm_design.h"
#include "tm_service.h"
#include "tm_stdout.h"
#include "tm_themes.h"

namespace {

using gui_test::GuiWindow;
using gui_test::kVk9;
using gui_test::kVkLeft;
using gui_test::kVkPageDown;
using gui_test::kVkQ;
using gui_test::kVkReturn;
using gui_test::kVkSpace;
using gui_test::kVkTab;

const std::string kInvalid = golden_line("gui_invalid_input.txt");

// The entries as a draw reads them: trimmed, in range as atof and atol read
// them, and then the interval by the one rule for seconds.
TEST(GuiActions, DrawEntriesFollowTheEntryRules) {
  using R = EntriesRefusal;
  struct Case {
    const char* interval;
    const char* frames;
    R refusal;
    double seconds = 0;
    long count = 0;
  };
  const Case cases[] = {
      {"", "", R::none, 1.0, 1},
      {"  \t", " ", R::none, 1.0, 1},
      {"0", "", R::out_of_range},
      {"2", "", R::none, 2.0, 1},
      {"2.5", "", R::out_of_range},
      {"-1", "", R::out_of_range},
      {"fast", "", R::out_of_range},
      {"nan", "", R::out_of_range},
      {"inf", "", R::out_of_range},
      {"0.5s", "", R::not_seconds},  // in range, but no number of seconds
      {"1&2", "3", R::not_seconds},
      {"", "0", R::out_of_range},
      {"", "1", R::none, 1.0, 1},
      {"", "5", R::none, 1.0, 5},
      {"", "6", R::out_of_range},
      {"", "3x", R::none, 1.0, 3},
      {" 0.5 ", " 2 ", R::none, 0.5, 2},
      {"2", "5", R::none, 2.0, 5},
  };
  for (const Case& c : cases) {
    DrawEntries entries;
    EXPECT_EQ(read_draw_entries(c.interval, c.frames, entries), c.refusal)
        << "'" << c.interval << "' '" << c.frames << "'";
    if (c.refusal == R::none) {
      EXPECT_EQ(entries.interval, c.seconds) << "'" << c.interval << "'";
      EXPECT_EQ(entries.frames, c.count) << "'" << c.frames << "'";
    }
  }
}

TEST_F(GuiWindow, LaunchShowsTheExampleData) {
  open();
  EXPECT_EQ(backend->title(native_window), "mivane - util_slabform");
  EXPECT_TRUE(backend->shown(native_window));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(g_display, g_window, &attributes));
  EXPECT_EQ(attributes.width, 760);
  EXPECT_EQ(attributes.height, 560);
  EXPECT_EQ(attributes.your_event_mask, 163917);
  native::Box outer = backend->outer_rect(native_window);
  EXPECT_EQ(outer.x0, 20);
  EXPECT_EQ(outer.y0, 20);

  EXPECT_EQ(g_status_label->text, "mock data (launch)");
  EXPECT_EQ(g_summary_label->text, "example per-core usage, sampled over 1.0s");
  EXPECT_EQ(g_view->text, sanitize_display(mock_result().out));
  EXPECT_EQ(g_focused_entry, g_interval_entry);
  EXPECT_EQ(pixel(5, 5), 0xffffffu);  // no theme: white background
  EXPECT_EQ(g_styles->resolve("").name, "default");
}

TEST_F(GuiWindow, WindowCarriesItsIconAndProcessId) {
  open();
  const auto pid = backend->property(native_window, "_NET_WM_PID");
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(pid->type, "CARDINAL");
  EXPECT_EQ(pid->format, 32);
  ASSERT_EQ(pid->bytes.size(), 4u);
  uint32_t pid_value = 0;
  std::memcpy(&pid_value, pid->bytes.data(), 4);
  EXPECT_EQ(pid_value, uint32_t(getpid()));

  const auto icon = backend->property(native_window, "_NET_WM_ICON");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->type, "CARDINAL");
  EXPECT_EQ(icon->format, 32);
  std::vector<uint32_t> expected;
  for (uint32_t size : {16u, 32u, 48u}) {
    const std::vector<uint32_t> argb = mivane_icon_argb(int(size));
    expected.insert(expected.end(), {size, size});
    expected.insert(expected.end(), argb.begin(), argb.end());
  }
  std::vector<uint32_t> words(icon->bytes.size() / 4);
  std::memcpy(words.data(), icon->bytes.data(), words.size() * 4);
  EXPECT_EQ(words, expected);
}

TEST_F(GuiWindow, GeometryOptionsSizeTheWindowNotTheLayout) {
  g_opts.width = 1024;
  g_opts.height = 768;
  open();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(g_display, g_window, &attributes));
  EXPECT_EQ(attributes.width, 1024);
  EXPECT_EQ(attributes.height, 768);
  EXPECT_EQ(g_draw_button->x1, 20);
  EXPECT_EQ(g_view->x2, 740);
}

// The screen less two at (0, 0), and the window manager asked for the full-screen
// state before the window is mapped.
TEST_F(GuiWindow, FullscreenIsTheDisplayLessTwoAndAsksForTheFullScreenState) {
  g_opts.fullscreen = true;
  open();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(g_display, g_window, &attributes));
  EXPECT_EQ(attributes.width, TMXDisplayWidth(g_display, 0) - 2);
  EXPECT_EQ(attributes.height, TMXDisplayHeight(g_display, 0) - 2);
  EXPECT_EQ(backend->outer_rect(native_window).x0, 0);
  const auto state = backend->property(native_window, "_NET_WM_STATE");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->type, "ATOM");
  EXPECT_EQ(state->atoms, std::vector<std::string>{"_NET_WM_STATE_FULLSCREEN"});
}

// What a window manager reads besides the title: the machine beside the
// process id, a position the program chose, and the layout's extent as the
// smallest size (never more than the size asked for); no full-screen state.
struct HintsCase {
  int width, height;  // --geometry, 0: none
  int min_width, min_height;
};

class GuiWindowHints : public GuiWindow, public ::testing::WithParamInterface<HintsCase> {};

TEST_P(GuiWindowHints, WindowManagerHints) {
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  g_opts.width = GetParam().width;
  g_opts.height = GetParam().height;
  open();
  const auto machine = backend->property(native_window, "WM_CLIENT_MACHINE");
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->type, "STRING");
  EXPECT_EQ(machine->format, 8);
  EXPECT_EQ(std::string(machine->bytes.begin(), machine->bytes.end()), host);
  const native::SizeHints hints = backend->size_hints(native_window);
  EXPECT_FALSE(hints.user_position);
  EXPECT_EQ(hints.min_width, GetParam().min_width);
  EXPECT_EQ(hints.min_height, GetParam().min_height);
  EXPECT_EQ(hints.max_width, 0);
  EXPECT_FALSE(backend->property(native_window, "_NET_WM_STATE").has_value());
}

INSTANTIATE_TEST_SUITE_P(Geometries, GuiWindowHints,
                         ::testing::Values(HintsCase{0, 0, 760, 560}, HintsCase{1024, 768, 760, 560},
                                           HintsCase{400, 300, 400, 300},
                                           HintsCase{800, 200, 760, 200}),
                         [](const ::testing::TestParamInfo<HintsCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// A window the display layer cannot make (past its buffer limit): the
// set-up says so and makes nothing else, and gui_main returns 2 for it.
TEST_F(GuiWindow, AWindowThatCannotBeCreatedIsReported) {
  g_opts.width = 40000;
  g_display = open_headless_display();
  ASSERT_NE(g_display, nullptr);
  g_window = 12345;
  EXPECT_FALSE(gui_setup());
  EXPECT_EQ(g_window, 0u);
  EXPECT_EQ(native::HeadlessBackend::current()->last_window(), nullptr);
  EXPECT_EQ(gui_main(), 2);
  g_display = nullptr;  // gui_main closed it
}

TEST_F(GuiWindow, ThemeColoursTheBackgroundAndTheDefaultStyle) {
  g_theme = tm_theme_find("nord");
  ASSERT_NE(g_theme, nullptr);
  open();
  const TmRgb bg = g_theme->bg;
  EXPECT_EQ(pixel(5, 5), uint32_t(bg.r) << 16 | uint32_t(bg.g) << 8 | bg.b);
  SStyle style = g_styles->resolve("");
  EXPECT_EQ(style.bg, (Srgb{g_theme->surface.r, g_theme->surface.g, g_theme->surface.b}));
  EXPECT_EQ(style.fg, (Srgb{g_theme->fg.r, g_theme->fg.g, g_theme->fg.b}));
}

TEST_F(GuiWindow, PressesRouteKeysToEntriesByCoordinates) {
  open();
  click(150, 60, 3);  // any button moves the routing...
  EXPECT_EQ(g_focused_entry, g_frames_entry);
  EXPECT_FALSE(g_frames_entry->has_focus);  // ...but a right click gives no focus
  click(150, 20);
  EXPECT_EQ(g_focused_entry, g_interval_entry);
  EXPECT_TRUE(g_interval_entry->has_focus);
  // Edges outside the bands (x = 740, y = 44) belong to the entry all the
  // same: the one that takes the press owns the focus.
  for (const auto& [x, y] : {std::pair{740, 20}, std::pair{150, 44}}) {
    click(150, 60);
    click(x, y);
    EXPECT_EQ(g_focused_entry, g_interval_entry) << x << "," << y;
    EXPECT_FALSE(g_frames_entry->has_focus);
  }
  click(150, 48);  // between the entries: nothing changes
  EXPECT_EQ(g_focused_entry, g_interval_entry);
  EXPECT_TRUE(g_interval_entry->has_focus);
}

TEST_F(GuiWindow, ReturnRepeatsTheLastClickedButton) {
  open();
  key(kVkReturn, "\r");  // nothing has focus: nothing happens
  EXPECT_EQ(g_status_label->text, "mock data (launch)");

  g_interval_entry->set_text("0.01");
  click(100, 110);  // "Draw frames"
  EXPECT_EQ(g_status_label->text, "draw: rc 0");
  g_status_label->text = "before";
  key(kVkReturn, "\r");  // the entry has no focus, the button takes the key
  EXPECT_EQ(g_status_label->text, "draw: rc 0");
}

TEST_F(GuiWindow, InvalidFramesShowTheMessage) {
  open();
  click(150, 60);
  key(kVk9, "9");
  EXPECT_EQ(g_frames_entry->text, "9");
  testing::internal::CaptureStderr();
  key(kVkReturn, "\r");
  gui_test::expect_draw_refused(testing::internal::GetCapturedStderr());
}

// The console echo of a result goes through the checked writer: a full disk
// is reported as such when the program ends, not as some error of the stream.
TEST_F(GuiWindow, TheEchoGoesThroughTheCheckedWriter) {
  open();
  std::fflush(stdout);
  const int saved = dup(1), full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 1);
  click(435, 110);  // "Show example data"
  const std::string failure = tm_stdout_failure();
  dup2(saved, 1);
  close(full);
  close(saved);
  std::clearerr(stdout);
  EXPECT_EQ(g_status_label->text, "mock data");
  EXPECT_EQ(failure, std::strerror(ENOSPC));
}

TEST_F(GuiWindow, StatusAndSummaryShowTheirTextLiterally) {
  open();
  g_interval_entry->set_text("1&2");
  click(150, 20);
  testing::internal::CaptureStderr();
  key(kVkReturn, "\r");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'1&2'"), std::string::npos) << err;
  EXPECT_NE(g_summary_label->text.find("'1&2'"), std::string::npos);
  expect_shown_literally(g_summary_label);

  show_result(Result{}, "status & '1&&2'");
  draw_all();
  expect_shown_literally(g_status_label);
}

TEST_F(GuiWindow, OnlyTheEntryKeysGoToShowsCaretAndRingAndTabSwitches) {
  open();
  const auto interval_idle = entry_area(g_interval_entry);
  const auto frames_idle = entry_area(g_frames_entry);
  click(150, 20);
  click(150, 60);
  EXPECT_FALSE(g_interval_entry->has_focus);
  EXPECT_EQ(entry_area(g_interval_entry), interval_idle);  // keys go to Frames only
  EXPECT_NE(entry_area(g_frames_entry), frames_idle);

  key(kVkTab, "\t", ShiftMask);  // ISO_Left_Tab goes back
  EXPECT_EQ(g_focused_entry, g_interval_entry);
  EXPECT_NE(entry_area(g_interval_entry), interval_idle);
  EXPECT_EQ(entry_area(g_frames_entry), frames_idle);
  key(kVk9, "9");
  EXPECT_EQ(g_interval_entry->text, "9");

  key(kVkTab, "\t");
  EXPECT_EQ(g_focused_entry, g_frames_entry);
  key(kVk9, "9");
  EXPECT_EQ(g_frames_entry->text, "9");
  EXPECT_EQ(g_interval_entry->text, "9");
}

// Which widgets have the focus, and which of them show it (ring, caret).
std::vector<std::string> focused(bool shown) {
  std::vector<std::string> names;
  const std::pair<const char*, TmWidget*> widgets[] = {
      {"interval", g_interval_entry}, {"frames", g_frames_entry}, {"draw", g_draw_button},
      {"selftest", g_selftest_button}, {"mock", g_mock_button},   {"view", g_view}};
  for (const auto& [name, widget] : widgets)
    if (widget->has_focus && (!shown || widget->shows_focus)) names.push_back(name);
  return names;
}
using Names = std::vector<std::string>;

// One owner after every click and Tab: it alone has the focus, shows it
// unless a click put it on a button, and gets the keys.
TEST_F(GuiWindow, OneWidgetOwnsTheFocus) {
  open();
  EXPECT_EQ(focused(false), Names{});
  click(150, 20);  // the interval entry
  EXPECT_EQ(focused(true), Names{"interval"});
  g_interval_entry->set_text("0.5");
  click(300, 300);  // the view takes focus and its keys
  EXPECT_EQ(focused(false), Names{"view"});
  EXPECT_EQ(focused(true), Names{"view"});
  const int caret = g_view->cursor;
  key(kVkLeft, "");
  key(kVk9, "9");
  EXPECT_EQ(g_view->cursor, caret - 1);
  EXPECT_EQ(g_interval_entry->text, "0.5");
  EXPECT_EQ(g_interval_entry->cursor, 3);

  click(435, 110);  // "Show example data": the button owns the focus, without a ring
  EXPECT_EQ(focused(false), Names{"mock"});
  EXPECT_EQ(focused(true), Names{});
  g_status_label->text = "before";
  key(kVkReturn, "\r");  // a focused button is pressed by Return...
  EXPECT_EQ(g_status_label->text, "mock data");
  struct Step {
    unsigned state;
    const char* owner;
  } steps[] = {{0, "view"}, {0, "interval"}, {0, "frames"}, {0, "draw"}, {0, "selftest"},
               {0, "mock"}, {ShiftMask, "selftest"}, {ShiftMask, "draw"}, {ShiftMask, "frames"},
               {ShiftMask, "interval"}, {ShiftMask, "view"}, {ShiftMask, "mock"}};
  for (const Step& step : steps) {
    key(kVkTab, "\t", step.state);
    EXPECT_EQ(focused(true), Names{step.owner}) << (step.state ? "Shift+Tab to " : "Tab to ")
                                                << step.owner;
  }
  g_status_label->text = "before";
  key(kVkSpace, " ");  // ...and by space, its ring shown now that Tab brought it
  EXPECT_EQ(g_status_label->text, "mock data");
  EXPECT_EQ(g_interval_entry->text, "0.5");
}

// The focus ring shows on one widget at a time in the picture too: with the
// view focused, the entries and buttons look as they do unfocused.
TEST_F(GuiWindow, OnlyTheOwnerDrawsARing) {
  open();
  const auto controls = pixels(0, 0, 760, 132);
  click(150, 20);
  click(150, 60);
  click(300, 110);  // "Run selftest", briefly
  click(300, 300);
  EXPECT_EQ(pixels(0, 0, 760, 132), controls);
}

TEST_F(GuiWindow, CtrlQClosesTheWindowAndNoOtherKeyDoes) {
  open();
  click(150, 20);
  key(kVkQ, "q");
  key(kVkQ, "Q", ShiftMask);
  key(kVkQ, "\x11", ControlMask | ShiftMask);
  key(kVkQ, "\x11", ControlMask | Mod1Mask);
  EXPECT_EQ(g_interval_entry->text, "qQ");
  EXPECT_TRUE(pump());
  backend->post_key(native_window, true, kVkQ, 0, "\x11", ControlMask);
  EXPECT_FALSE(pump());
}

// The wheel scrolls the view in both modes, with or without its focus; over
// anything else it does nothing.
class GuiWindowModes : public GuiWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(GuiWindowModes, TheWheelScrollsTheView) {
  GuiMode mode;
  mode.live = GetParam();
  open(mode);
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
  set_view_text(text);
  wheel(300, 300, -2);
  EXPECT_EQ(g_view->scroll_row, 6);
  EXPECT_EQ(g_view->cursor, 0);
  wheel(300, 300, 1);
  EXPECT_EQ(g_view->scroll_row, 3);
  wheel(300, 60, -1);  // over the frames entry
  EXPECT_EQ(g_view->scroll_row, 3);
  EXPECT_EQ(g_focused_entry, g_interval_entry);
  EXPECT_EQ(focused(false), Names{});
}

INSTANTIATE_TEST_SUITE_P(PlainAndLive, GuiWindowModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Live" : "Plain");
                         });

TEST_F(GuiWindow, TabGivesFocusToAnEntryNeverClicked) {
  open();
  key(kVkTab, "\t");
  EXPECT_EQ(g_focused_entry, g_frames_entry);
  EXPECT_TRUE(g_frames_entry->has_focus);
  key(kVk9, "9");
  EXPECT_EQ(g_frames_entry->text, "9");
}

TEST_F(GuiWindow, ShadowsRunIntoTheStatusAndSummaryBands) {
  g_theme = tm_theme_find("nord");
  tm_apply_design(g_theme);
  open();
  const TmRgb bg = g_theme->bg;
  const uint32_t background = uint32_t(bg.r) << 16 | uint32_t(bg.g) << 8 | bg.b;
  // Below "Show example data" and below the view, clear of the labels' text.
  EXPECT_NE(pixel(435, 137), background);
  EXPECT_NE(pixel(600, 521), background);
  EXPECT_EQ(pixel(435, 150), background);
}

TEST_F(GuiWindow, ALongMessageStaysInsideItsLabel) {
  open();
  g_frames_entry->set_text("9");
  testing::internal::CaptureStderr();
  draw_action();
  testing::internal::GetCapturedStderr();
  draw_all();
  ASSERT_EQ(g_summary_label->text, kInvalid);
  for (uint32_t p : pixels(740, 520, 20, 22)) ASSERT_EQ(p, 0xffffffu);
}

TEST_F(GuiWindow, DragInAnEntryEndsOnReleaseAnywhere) {
  open();
  g_interval_entry->set_text("0.25");
  backend->post_button(native_window, true, 1, 150, 20, Button1Mask);
  pump();
  EXPECT_TRUE(g_interval_entry->dragging);
  backend->post_move(native_window, 700, 20, Button1Mask);
  pump();
  EXPECT_EQ(g_interval_entry->cursor, 4);
  backend->post_button(native_window, false, 1, 10, 400, 0);  // released outside the entry
  pump();
  EXPECT_FALSE(g_interval_entry->dragging);
}

// Each pause of a draw: the status names the frame being sampled, the view
// holds the frames drawn so far, and an Expose is answered before it ends.
TEST_F(GuiWindow, DrawShowsEachFrameAndAnswersExposeWhileItSamples) {
  open();
  post_expose();  // the first Expose arms the retained copy
  pump();
  const SampleHooks window = sampling_hooks("draw");
  std::vector<std::string> statuses, views;
  SampleHooks watched = window;
  watched.pause = [&](long long milliseconds) {
    statuses.push_back(g_status_label->text);
    views.push_back(g_view->text);
    const std::vector<uint32_t> shown = pixels(0, 0, 760, 560);
    XSetForeground(g_display, g_gc, 0);
    XFillRectangle(g_display, g_window, g_gc, 0, 0, 760, 560);  // damaged, then exposed
    post_expose();
    window.pause(milliseconds);
    EXPECT_EQ(pixels(0, 0, 760, 560), shown);
    EXPECT_EQ(backend->screen_pixel(native_window, 5, 5), 0xffffffu);
  };
  const Result r = logic_run({"--interval", "0.05", "--frames", "3"}, false, &watched);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(statuses, (std::vector<std::string>{"draw: frame 1 of 3", "draw: frame 2 of 3",
                                                 "draw: frame 3 of 3"}));
  const std::string frames = sanitize_display(r.out);
  const size_t second = frames.find("CPU usage", 1), third = frames.find("CPU usage", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(views, (std::vector<std::string>{sanitize_display(mock_result().out),
                                              frames.substr(0, second), frames.substr(0, third)}));
}

// Keys that come during a draw wait for its end, in their order; then the
// texts are those of the finished draw.
TEST_F(GuiWindow, InputDuringADrawWaitsForItsEnd) {
  open();
  click(150, 60);
  g_interval_entry->set_text("0.05");
  g_frames_entry->set_text("2");
  backend->post_key(native_window, true, kVk9, 0, "9", 0);
  backend->post_key(native_window, false, kVk9, 0, "", 0);
  testing::internal::CaptureStdout();
  draw_action();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "CPU usage per core"), 2);
  EXPECT_EQ(g_frames_entry->text, "2");
  EXPECT_EQ(g_status_label->text, "draw: rc 0");
  EXPECT_EQ(g_view->text, sanitize_display(out));
  EXPECT_EQ(g_summary_label->text, summary_of(out));
  EXPECT_TRUE(pump());
  EXPECT_EQ(g_frames_entry->text, "29");
}

// The visual row of a position in the view.
int row_of(int pos) {
  std::vector<GtkTextView::Line> lines;
  g_view->build_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].first <= pos && pos <= lines[i].first + lines[i].second) return int(i);
  return -1;
}

// Where each frame starts in a draw's text, as the view shows it.
std::vector<int> frame_starts(const std::string& text) {
  std::vector<int> starts;
  for (size_t at = text.find("CPU usage"); at != std::string::npos; at = text.find("CPU usage", at + 1))
    starts.push_back(int(at));
  return starts;
}

// As a terminal would: each frame, as it is drawn, is at the top of the view
// with the caret on it, and after the draw the last frame stays there while
// the summary shows its average.
TEST_F(GuiWindow, TheFrameBeingDrawnStaysInSight) {
  open();
  const SampleHooks window = sampling_hooks("draw");
  SampleHooks watched = window;
  std::vector<int> tops, carets;
  watched.drawn = [&](const std::string& out) {
    window.drawn(out);
    tops.push_back(g_view->scroll_row);
    carets.push_back(g_view->cursor);
  };
  const Result r = logic_run({"--interval", "0.01", "--frames", "3"}, false, &watched);
  ASSERT_EQ(r.code, 0);
  const std::vector<int> starts = frame_starts(sanitize_display(r.out));
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(carets, starts);
  EXPECT_EQ(tops, (std::vector<int>{0, row_of(starts[1]), row_of(starts[2])}));

  g_interval_entry->set_text("0.01");
  g_frames_entry->set_text("3");
  testing::internal::CaptureStdout();
  draw_action();
  const std::string out = testing::internal::GetCapturedStdout();
  const int last = frame_starts(g_view->text).back();
  EXPECT_EQ(g_view->cursor, last);
  EXPECT_EQ(g_view->scroll_row, row_of(last));
  EXPECT_EQ(g_summary_label->text, summary_of(out));
  EXPECT_EQ(g_summary_label->text.rfind("avg", 0), 0u);

  show_mock("mock data");  // a result without frames starts at the top
  EXPECT_EQ(g_view->scroll_row, 0);
  EXPECT_EQ(g_view->cursor, 0);
}

// What ends a running draw at once, as the user means it: the action samples
// nothing more, what it drew is kept, and the loop then ends the window.
struct DrawEnd {
  const char* what;
  void (*post)(native::HeadlessBackend* backend, native::NativeWindow* window);
};

void PrintTo(const DrawEnd& end, std::ostream* os) { *os << end.what; }

class GuiDrawEnd : public GuiWindow, public ::testing::WithParamInterface<DrawEnd> {};

TEST_P(GuiDrawEnd, EndsTheDrawAtOnce) {
  open();
  g_interval_entry->set_text("0.05");
  g_frames_entry->set_text("5");
  const SampleHooks window = sampling_hooks("draw");
  SampleHooks watched = window;
  watched.drawn = [&](const std::string& out) {
    window.drawn(out);
    GetParam().post(backend, native_window);  // after the first frame
  };
  testing::internal::CaptureStdout();
  const Result r = logic_run({"--interval", "0.05", "--frames", "5"}, false, &watched);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(count_of(r.out, "CPU usage per core"), 1) << "sampled on after the close";
  EXPECT_TRUE(window_closing());

  testing::internal::CaptureStdout();
  draw_action();  // a draw started now samples nothing
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "CPU usage per core"), 0);
  EXPECT_FALSE(pump());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GuiDrawEnd,
    ::testing::Values(
        DrawEnd{"close_button",
                [](native::HeadlessBackend* b, native::NativeWindow* w) { b->post_close(w); }},
        DrawEnd{"ctrl_q",
                [](native::HeadlessBackend* b, native::NativeWindow* w) {
                  b->post_key(w, true, kVkQ, 0, "\x11", ControlMask);
                }},
        DrawEnd{"lost_display",
                [](native::HeadlessBackend* b, native::NativeWindow*) { b->post_quit(); }}),
    [](const ::testing::TestParamInfo<DrawEnd>& info) { return std::string(info.param.what); });

// A stop signal (its handler's flag) ends a draw as the close does.
TEST_F(GuiWindow, AStopSignalEndsADrawAtOnce) {
  open();
  g_interval_entry->set_text("0.05");
  g_frames_entry->set_text("5");
  g_tm_stop = 1;
  testing::internal::CaptureStdout();
  draw_action();
  const std::string out = testing::internal::GetCapturedStdout();
  g_tm_stop = 0;
  EXPECT_EQ(count_of(out, "CPU usage per core"), 0);
}

// A full redraw presents the window once, whole, whatever its widgets flush
// meanwhile: the screen then shows exactly what was drawn.
TEST_F(GuiWindow, AFullRedrawPresentsOnceAndWhole) {
  open();
  click(150, 20);
  const int before = backend->present_count(native_window);
  key(kVk9, "9");  // one redraw
  EXPECT_EQ(backend->present_count(native_window), before + 1);
  const std::vector<uint32_t> drawn = pixels(0, 0, 760, 560);
  for (int y = 0; y < 560; ++y)
    for (int x = 0; x < 760; ++x)
      ASSERT_EQ(backend->screen_pixel(native_window, x, y), drawn[size_t(y) * 760 + x])
          << x << "," << y;
}

TEST_F(GuiWindow, CloseRequestEndsTheLoop) {
  open();
  EXPECT_TRUE(pump());
  backend->post_close(native_window);
  EXPECT_FALSE(pump());
}

}  // namespace
