// The live view's grid: which form and grid a CPU count gets in a view,
// cells that never overlap or leave the view, balanced columns, the legend's
// columns, busy lengths and the bars' state segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console_graph.h"
#include "cpu_layout.h"

namespace {

// DejaVu Sans Mono at 13 px, the face of the view's monospaced font, as the
// display layer reports it (measured once): ascent 12, descent 3, every
// advance 8; the view's text line is ascent + descent + 4.
constexpr CellMetrics kFont{8, 19};

const char* form_name(CellForm form) {
  switch (form) {
    case CellForm::full: return "full";
    case CellForm::compact: return "compact";
    case CellForm::tiles: return "tiles";
    case CellForm::none: return "none";
  }
  return "?";
}

// The default window's view is 720 x 348; inside its padding about 704 x
// 332. A 1920 x 1080 screen leaves the view about 1880 x 870.
TEST(LayoutCpus, PicksTheRichestFormThatHoldsEveryCpu) {
  struct Case {
    int cpus, view_w, view_h;
    CellForm form;
    int columns, rows, cell_w, cell_h, bar_w;
  } cases[] = {
      {1, 720, 348, CellForm::full, 1, 1, 720, 38, 648},
      {15, 720, 348, CellForm::full, 2, 8, 356, 38, 276},
      {16, 720, 348, CellForm::full, 2, 8, 356, 38, 276},
      {16, 704, 332, CellForm::full, 2, 8, 348, 38, 268},
      {17, 720, 348, CellForm::compact, 1, 17, 720, 19, 640},
      {64, 720, 348, CellForm::compact, 4, 16, 174, 19, 94},
      {64, 704, 332, CellForm::compact, 4, 16, 170, 19, 90},
      {4, 340, 348, CellForm::compact, 1, 4, 340, 19, 268},  // the legend needs 360
      {256, 1880, 870, CellForm::compact, 6, 43, 306, 19, 218},
      {300, 720, 348, CellForm::tiles, 25, 12, 26, 26, 0},
      {4096, 1880, 870, CellForm::tiles, 96, 43, 18, 18, 0},
      {8192, 1880, 870, CellForm::tiles, 139, 59, 12, 12, 0},
      {8192, 100, 50, CellForm::none, 0, 0, 0, 0, 0},
      {0, 720, 348, CellForm::none, 0, 0, 0, 0, 0},
      {4, 0, 348, CellForm::none, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const CpuGrid g = layout_cpus(c.cpus, c.cpus - 1, c.view_w, c.view_h, kFont);
    const std::string at = std::to_string(c.cpus) + " CPUs in " + std::to_string(c.view_w) +
                           " x " + std::to_string(c.view_h);
    EXPECT_STREQ(form_name(g.form), form_name(c.form)) << at;
    EXPECT_EQ(g.columns, c.columns) << at;
    EXPECT_EQ(g.rows, c.rows) << at;
    EXPECT_EQ(g.cell_w, c.cell_w) << at;
    EXPECT_EQ(g.cell_h, c.cell_h) << at;
    EXPECT_EQ(g.bar_w, c.bar_w) << at;
  }
}

TEST(LayoutCpus, PlacesCellsLabelsAndLegend) {
  const CpuGrid full = layout_cpus(16, 15, 720, 348, kFont);
  EXPECT_EQ(full.number_chars, 2);
  EXPECT_EQ(full.bar_x, 80);  // "15 100.0% "
  EXPECT_EQ(full.legend(), (CellRect{0, 0, 360, 19}));
  EXPECT_EQ(full.cell(0), (CellRect{0, 19, 356, 38}));
  EXPECT_EQ(full.cell(9), (CellRect{364, 57, 356, 38}));  // down the columns
  EXPECT_EQ(full.cell(16), CellRect{});

  const CpuGrid tiles = layout_cpus(4096, 4095, 1880, 870, kFont);
  EXPECT_EQ(tiles.left, 40);  // "4095 "
  EXPECT_FALSE(tiles.number_inside);
  EXPECT_EQ(tiles.label_every, 1);
  EXPECT_EQ(tiles.cell(97), (CellRect{59, 19, 18, 18}));  // along the rows
  EXPECT_EQ(tiles.row_first(1), 96);
  EXPECT_EQ(tiles.row_label(1), (CellRect{0, 19, 32, 19}));
  EXPECT_EQ(tiles.legend(), CellRect{});

  // Squares of 26 px hold "299"; 13 px ones need every second row unlabelled.
  const CpuGrid roomy = layout_cpus(300, 299, 720, 348, kFont);
  EXPECT_TRUE(roomy.number_inside);
  EXPECT_EQ(roomy.row_label(1), (CellRect{0, 30, 24, 19}));
  EXPECT_EQ(layout_cpus(8192, 8191, 1880, 870, kFont).label_every, 2);

  // Offline CPUs leave gaps in the numbers: the widest one sizes the field.
  EXPECT_EQ(layout_cpus(16, 1000, 720, 348, kFont).number_chars, 4);
}

// Every cell inside the view, no two sharing a pixel, every column (tiles:
// row) as full as the first but the last, and bars that fit their cells.
TEST(LayoutCpus, CellsFillABalancedGridWithoutClippingOrOverlap) {
  const int counts[] = {1, 2, 3, 5, 13, 15, 16, 17, 33, 64, 65, 100, 255, 256, 257, 300, 1024, 4096, 8192};
  const int sizes[][2] = {{720, 348}, {704, 332}, {1880, 870}, {400, 200}, {2560, 1440}, {160, 60}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    for (const int cpus : counts) {
      const CpuGrid g = layout_cpus(cpus, cpus - 1, w, h, kFont);
      const std::string at = std::to_string(cpus) + " in " + std::to_string(w) + "x" + std::to_string(h);
      if (g.form == CellForm::none) continue;
      std::vector<unsigned char> painted(static_cast<std::size_t>(w) * h);
      std::vector<int> per_line(static_cast<std::size_t>(g.columns + g.rows));
      for (int i = 0; i < cpus; ++i) {
        const CellRect r = g.cell(i);
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h)
            << at << " cell " << i;
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x)
            ASSERT_EQ(painted[static_cast<std::size_t>(y) * w + x]++, 0) << at << " cell " << i;
        ++per_line[g.form == CellForm::tiles ? i / g.columns : i / g.rows];
      }
      const int lines = g.form == CellForm::tiles ? g.rows : g.columns;
      const int length = g.form == CellForm::tiles ? g.columns : g.rows;
      for (int k = 0; k + 1 < lines; ++k) ASSERT_EQ(per_line[k], length) << at;
      ASSERT_GE(per_line[lines - 1], 1) << at;
      if (g.form != CellForm::tiles) {
        EXPECT_LE(g.bar_x + g.bar_w, g.cell_w) << at;
        EXPECT_GE(g.bar_w, g.form == CellForm::full ? 32 * 8 : 8 * 8) << at;
      }
      if (g.form == CellForm::full) {
        EXPECT_LE(g.legend().w, w) << at;
      }
    }
  }
}

// As few lines as hold the items, then as even as equal lines but the last
// allow: 17 in lines of 16 are 9 + 8, never 16 + 1.
TEST(Balance, FillsEveryLineButTheLast) {
  struct Case {
    int items, most, lines, per_line;
  } cases[] = {{17, 16, 2, 9},  {64, 18, 4, 16},   {13, 4, 4, 4},    {256, 45, 6, 43},
               {1, 1, 1, 1},    {4096, 96, 43, 96}, {10, 100, 1, 10}, {0, 5, 0, 0},
               {5, 0, 0, 0},    {-3, 4, 0, 0}};
  for (const Case& c : cases) {
    const Balance b = balance(c.items, c.most);
    EXPECT_EQ(b.lines, c.lines) << c.items << " by " << c.most;
    EXPECT_EQ(b.per_line, c.per_line) << c.items << " by " << c.most;
  }
}

TEST(Legend, ColumnsOfEachSwatch) {
  // "█ user █ nice █ system █ irq █ iowait █ steal"
  const int columns[] = {0, 7, 14, 23, 29, 38};
  for (int k = 0; k < kBarStates; ++k) EXPECT_EQ(legend_column(k), columns[k]) << k;
  EXPECT_EQ(legend_columns(), 45);
}

TEST(BusyLength, RoundsHalfUpWithinTheBar) {
  struct Case {
    double percent;
    int length, filled;
  } cases[] = {{0, 40, 0},  {1.2, 40, 0}, {1.25, 40, 1}, {12.5, 40, 5},   {100, 40, 40},
               {250, 40, 40}, {-5, 40, 0}, {NAN, 40, 0},  {1e300, 40, 40}, {50, 7, 4},
               {50, 0, 0},  {50, -3, 0}, {43.75, 276, 121}};
  for (const Case& c : cases)
    EXPECT_EQ(busy_length(c.percent, c.length), c.filled) << c.percent << " of " << c.length;
  // The console's bars count the same.
  for (const double percent : {0.0, 1.25, 43.75, 62.5, 98.7}) {
    const std::string b = bar(percent);
    EXPECT_EQ(busy_length(percent, 40), std::count(b.begin(), b.end(), '#')) << percent;
  }
}

TEST(StateSegments, LargestRemainderSumsToTheLength) {
  using Shares = std::array<double, kBarStates>;
  using Segments = std::array<int, kBarStates>;
  struct Case {
    Shares shares;
    int length;
    Segments segments;
  } cases[] = {
      {{50, 0, 25, 0, 0, 25}, 8, {4, 0, 2, 0, 0, 2}},
      {{1, 1, 1, 0, 0, 0}, 10, {4, 3, 3, 0, 0, 0}},  // a tie goes to the earlier state
      {{1, 1, 1, 1, 1, 1}, 3, {1, 1, 1, 0, 0, 0}},
      {{10, 0, 0, 0, 0, 0.001}, 5, {5, 0, 0, 0, 0, 0}},
      {{3, 7, 0, 0, 0, 0}, 1, {0, 1, 0, 0, 0, 0}},
      {{NAN, -5, 2, 0, 0, 0}, 4, {0, 0, 4, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0}, 10, {0, 0, 0, 0, 0, 0}},
      {{20, 10, 5, 1, 2, 3}, 0, {0, 0, 0, 0, 0, 0}},
      {{20, 10, 5, 1, 2, 3}, -4, {0, 0, 0, 0, 0, 0}},
      {{12.5, 0.5, 3.2, 0.8, 1.0, 0.0}, 121, {84, 3, 22, 5, 7, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(state_segments(c.shares, c.length), c.segments) << c.length;

  // Over many uneven shares: the exact sum, each segment its quota's floor
  // or ceiling, and nothing for a state without a share.
  for (int length = 1; length <= 300; length += 7) {
    for (int seed = 0; seed < 50; ++seed) {
      Shares shares;
      double total = 0;
      for (int k = 0; k < kBarStates; ++k) {
        const bool none = (seed * 7 + k * 13) % 11 == 0;
        shares[k] = none ? 0 : (seed * 31 + k * 17) % 97 + 0.3;
        total += shares[k];
      }
      const Segments s = state_segments(shares, length);
      int sum = 0;
      for (int k = 0; k < kBarStates; ++k) {
        const double quota = shares[k] / total * length;
        ASSERT_GE(s[k], std::floor(quota)) << length << " " << seed << " " << k;
        ASSERT_LE(s[k], std::ceil(quota)) << length << " " << seed << " " << k;
        sum += s[k];
      }
      ASSERT_EQ(sum, length) << length << " " << seed;
    }
  }
}

}  // namespace
