// mivane --live's grid end to end: the real program on /proc/stat fixtures of
// 15 to 4096 CPUs in a private Xvfb, read back through XCB. Every CPU's
// number is where the layout puts it, once, and no cell is cut, at the
// default size and at 1920 x 1080; under openbox, maximising and resizing
// reflow the grid; the first frame shows soon after the map.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "background_process.h"
#include "cpu_layout.h"
#include "proc_stat_mount.h"
#include "temp_dir.h"
#include "test_picture.h"
#include "user_input.h"
#include "window_pixels.h"
#include "xvfb.h"

namespace {

const char* const kTitle = "mivane - util_slabform";
// DejaVu Sans Mono at 13 px as the view draws it: 8 px glyphs, 19 px lines.
constexpr CellMetrics kFont{8, 19};
constexpr int kGlyphPixels = 8 * 19;

// The fixture, rewritten in place every 100 ms with a second more of ticks.
class Ticker {
 public:
  Ticker(std::string path, int cpus) : path_(std::move(path)), cpus_(cpus) {
    write_file(path_, proc_stat_text(cpus_, 1));
    thread_ = std::thread([this] {
      for (unsigned long long step = 2; !stop_; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        write_file(path_, proc_stat_text(cpus_, step));
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string path_;
  int cpus_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A window's picture with its size.
struct Picture {
  Pixels pixels;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * w + x]; }
};

int distance(uint32_t a, uint32_t b) {
  auto channel = [](uint32_t p, int shift) { return int(p >> shift & 0xff); };
  return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
         std::abs(channel(a, 0) - channel(b, 0));
}

// What the grid of a w x h window should look like, and the checks of it.
class GridCheck {
 public:
  GridCheck(const Picture& picture, int cpus) : p_(picture) {
    x1_ = 20 + 8;
    y1_ = 164 + 8;
    grid_ = layout_cpus(cpus, cpus - 1, p_.w - 20 - 8 - x1_, p_.h - 48 - 8 - y1_, kFont);
  }
  const CpuGrid& grid() const { return grid_; }

  // Every number the grid shows is the one the layout puts there: the glyphs
  // of each digit look the same wherever it stands and unlike every other
  // digit's, and a blank stays blank. Empty when so, else what is wrong.
  std::string numbers() {
    for (int i = 0; i < grid_.cpus; ++i) {
      const CellRect c = grid_.cell(i);
      const int x = x1_ + c.x, y = y1_ + c.y;
      if (grid_.form != CellForm::tiles) {
        expect_number(x, y, i, grid_.number_chars);
      } else if (grid_.number_inside) {
        const int n = int(std::to_string(i).size());
        expect_number(x + (c.w - n * 8) / 2, y + (c.h - 19) / 2, i, n);
      }
    }
    if (grid_.form == CellForm::tiles)
      for (int row = 0; row < grid_.rows; row += grid_.label_every) {
        const CellRect r = grid_.row_label(row);
        expect_number(x1_ + r.x, y1_ + r.y, grid_.row_first(row), grid_.number_chars);
      }
    for (const auto& [a, mask_a] : digits_)
      for (const auto& [b, mask_b] : digits_)
        if (a < b && differing(mask_a, mask_b) < 8) wrong("digits " + std::string{a, ' ', b} + " look alike");
    return problems_;
  }

  // No cell cut: each one's far corner is painted (a bar's end, a square's
  // corner), none lies outside the view.
  std::string whole_cells() {
    for (int i = 0; i < grid_.cpus; ++i) {
      const CellRect c = grid_.cell(i);
      int x = x1_ + c.x + c.w - 1, y = y1_ + c.y + c.h - 1;
      if (grid_.form != CellForm::tiles) y = y1_ + c.y + 9;  // the bar's middle
      if (x >= p_.w - 20 - 8 || y >= p_.h - 48 - 8) wrong("cell " + std::to_string(i) + " outside");
      else if (distance(p_.at(x, y), face(y)) < 12) wrong("cell " + std::to_string(i) + " cut");
    }
    return problems_;
  }

 private:
  // The face behind row y: the view's inner margin.
  uint32_t face(int y) const { return p_.at(20 + 4, y); }

  // A glyph's ink: the pixels far from the face, measured against the
  // farthest one, so that any colour of text on any face compares.
  std::string mask(int x, int y) const {
    const uint32_t ground = p_.at(x, y);  // a glyph cell's corner is blank
    int most = 0;
    for (int j = 0; j < 19; ++j)
      for (int i = 0; i < 8; ++i) most = std::max(most, distance(p_.at(x + i, y + j), ground));
    std::string bits(kGlyphPixels, '.');
    if (most < 60) return std::string(kGlyphPixels, '.');
    for (int j = 0; j < 19; ++j)
      for (int i = 0; i < 8; ++i)
        if (distance(p_.at(x + i, y + j), ground) * 2 > most) bits[size_t(j * 8 + i)] = '#';
    return bits;
  }
  static int differing(const std::string& a, const std::string& b) {
    int n = 0;
    for (size_t k = 0; k < a.size(); ++k) n += a[k] != b[k];
    return n;
  }
  void expect_number(int x, int y, int number, int chars) {
    char text[16];
    std::snprintf(text, sizeof text, "%*d", chars, number);
    for (int k = 0; k < chars && problems_.size() < 2000; ++k) {
      const std::string m = mask(x + k * 8, y);
      const char want = text[k];
      const std::string where = " of " + std::to_string(number) + " at " +
                                std::to_string(x + k * 8) + "," + std::to_string(y);
      if (want == ' ') {
        if (m.find('#') != std::string::npos) wrong("ink in a blank" + where);
        continue;
      }
      const auto [known, added] = digits_.emplace(want, m);
      if (m.find('#') == std::string::npos) wrong(std::string("no digit ") + want + where);
      else if (!added && differing(known->second, m) > 4) wrong(std::string("not a ") + want + where);
    }
  }
  void wrong(const std::string& what) { problems_ += what + "\n"; }

  const Picture& p_;
  CpuGrid grid_;
  int x1_ = 0, y1_ = 0;
  std::map<char, std::string> digits_;
  std::string problems_;
};

class MivaneLiveGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    if (!can_read_fixture_as_proc_stat()) GTEST_SKIP() << "no private mount namespace here";
    connection = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
  }
  void TearDown() override {
    app.reset();
    ticker.reset();
    wm.reset();
    if (connection) xcb_disconnect(connection);
  }

  // mivane --live on a fixture of `cpus` CPUs; true once its window is mapped.
  bool start(int cpus, std::vector<std::string> args) {
    const std::string path = dir / "stat";
    ticker = std::make_unique<Ticker>(path, cpus);
    args.insert(args.begin(), {"--live", "--interval", "0.2"});
    app = std::make_unique<BackgroundProcess>(kUnshare, reading_fixture(path, MIVANE_BIN, args));
    window = wait_for_window(kTitle);
    return window != 0;
  }
  Picture picture() {
    Picture p;
    const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection, window);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, cookie, nullptr);
    if (geometry == nullptr) return p;
    p.w = geometry->width;
    p.h = geometry->height;
    free(geometry);
    p.pixels = window_pixels(connection, window, {0, 0, p.w, p.h});
    if (p.pixels.size() != size_t(p.w) * p.h) p = {};
    return p;
  }
  // Waits until the grid for `cpus` is whole in the window: the problems
  // seen last, empty when it was. The picture is kept when asked for
  // (MIVANE_TEST_PICTURES: a directory) and when the grid was never right.
  std::string wait_for_grid(int cpus, CellForm form) {
    std::string problems = "no picture";
    Picture p;
    wait_until([&] {
      p = picture();
      if (p.w == 0) return false;
      GridCheck check(p, cpus);
      if (check.grid().form != form) {
        problems = "another form for " + std::to_string(p.w) + " x " + std::to_string(p.h);
        return false;
      }
      problems = check.numbers() + check.whole_cells();
      return problems.empty();
    }, 15);
    const char* keep = std::getenv("MIVANE_TEST_PICTURES");
    if (keep != nullptr || !problems.empty())
      write_ppm(std::string(keep ? keep : ".") + "/" + test_picture_name() + ".ppm", p.pixels, p.w,
                p.h);
    return problems.substr(0, 2000);
  }

  Xvfb xvfb{XvfbOptions{2000, 1200, 24, {}}};
  xcb_connection_t* connection = nullptr;
  TempDir dir;
  std::unique_ptr<Ticker> ticker;
  std::unique_ptr<BackgroundProcess> wm, app;
  xcb_window_t window = 0;
};

// The goals: 16 CPUs in full cells and 64 in compact ones at 760 x 560, 256
// in compact cells and 4096 as tiles at 1920 x 1080. (4096 CPUs need a
// sampler that reads them all.)
struct Case {
  int cpus;
  bool large;
  CellForm form;
};
class MivaneLiveGridSizes : public MivaneLiveGrid, public ::testing::WithParamInterface<Case> {};

TEST_P(MivaneLiveGridSizes, EveryCpuNumberOnceAndNoCellCut) {
  const Case c = GetParam();
  std::vector<std::string> args;
  if (c.large) args = {"--geometry", "1920x1080"};
  ASSERT_TRUE(start(c.cpus, args)) << "no window: " << app->err();
  EXPECT_EQ(wait_for_grid(c.cpus, c.form), "");
}

INSTANTIATE_TEST_SUITE_P(
    Goals, MivaneLiveGridSizes,
    ::testing::Values(Case{15, false, CellForm::full}, Case{64, false, CellForm::compact},
                      Case{256, false, CellForm::tiles}, Case{4096, false, CellForm::tiles},
                      Case{15, true, CellForm::full}, Case{64, true, CellForm::full},
                      Case{256, true, CellForm::compact}, Case{4096, true, CellForm::tiles}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::to_string(info.param.cpus) + (info.param.large ? "_1920x1080" : "_default");
    });

// Themed, and without the rounded look: the same grid on other faces.
TEST_F(MivaneLiveGrid, ThemesKeepTheGrid) {
  for (const char* rounded : {"on", "off"}) {
    SCOPED_TRACE(rounded);
    setenv("TAMSEL_ROUNDED", rounded, 1);
    ASSERT_TRUE(start(64, {"--theme", "nord"}));
    EXPECT_EQ(wait_for_grid(64, CellForm::compact), "");
    app.reset();
    ticker.reset();
  }
  unsetenv("TAMSEL_ROUNDED");
}

// Sends the window manager the request to maximise the window.
void maximise(xcb_connection_t* connection, xcb_window_t window) {
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("_NET_WM_STATE");
  event.data.data32[0] = 1;  // add
  event.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  event.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  event.data.data32[3] = 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

TEST_F(MivaneLiveGrid, MaximisingAndResizingUnderOpenboxReflowTheGrid) {
  const std::string ready = dir / "openbox-ready";
  wm = std::make_unique<BackgroundProcess>(
      "/usr/bin/openbox", std::vector<std::string>{"--startup", "touch " + ready});
  ASSERT_TRUE(wait_until([&] { return file_exists(ready); })) << "openbox did not start";
  ASSERT_TRUE(start(64, {}));
  EXPECT_EQ(wait_for_grid(64, CellForm::compact), "");
  const uint32_t size[] = {1200, 640};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(connection);
  ASSERT_TRUE(wait_until([&] { return picture().w == 1200; })) << "not resized";
  EXPECT_EQ(wait_for_grid(64, CellForm::compact), "");  // in 5 columns now
  maximise(connection, window);
  ASSERT_TRUE(wait_until([&] { return picture().w > 1500; })) << "not maximised";
  EXPECT_EQ(wait_for_grid(64, CellForm::full), "");  // 2000 x 1200 less the frame
}

// Even at a 5 s interval the first frame follows the map at once: within a
// generous second here (the benchmark times it).
TEST_F(MivaneLiveGrid, TheFirstFrameFollowsTheMapAtOnce) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  const std::string path = dir / "stat";
  ticker = std::make_unique<Ticker>(path, 15);
  app = std::make_unique<BackgroundProcess>(
      kUnshare, reading_fixture(path, MIVANE_BIN, {"--live", "--interval", "5"}));
  double mapped = 0;
  ASSERT_TRUE(wait_until([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped == 0) {
        window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        mapped = now_seconds();  // within the 20 ms of a poll
      }
      free(event);
    }
    return mapped != 0;
  })) << "no window: " << app->err();
  // cpu0's bar (from x 108, under the legend) on the face of the view's margin.
  const Area row{24, 164 + 8 + 19 + 9, 84 + 100, 1};
  ASSERT_TRUE(wait_until([&] {
    const Pixels p = window_pixels(connection, window, row);
    return !p.empty() && std::any_of(p.begin() + 84, p.end(), [&](uint32_t q) { return q != p[0]; });
  }, 10)) << "no frame";
  const double seconds = now_seconds() - mapped;
  std::printf("first frame %.3f s after the map\n", seconds);
  EXPECT_LT(seconds, 1.0);
}

}  // namespace
