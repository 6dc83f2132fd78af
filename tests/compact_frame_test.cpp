// The console frame that fits the terminal: the form each CPU count gets in
// a terminal, the plain frame byte for byte where it fits, columns and
// blocks as written down, and nothing wider or taller than the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compact_frame.h"
#include "console_graph.h"
#include "screen_text.h"

namespace {

std::vector<int> numbers(int count) {
  std::vector<int> cpus;
  for (int i = 0; i < count; ++i) cpus.push_back(i);
  return cpus;
}

std::vector<double> busy_of(int count) {
  std::vector<double> busy;
  for (int i = 0; i < count; ++i) busy.push_back((i * 37) % 101);
  return busy;
}

const char* form_name(FrameForm form) {
  switch (form) {
    case FrameForm::rows: return "rows";
    case FrameForm::columns: return "columns";
    case FrameForm::blocks: return "blocks";
  }
  return "?";
}

TEST(PlanFrame, FitsEveryCountIntoItsTerminal) {
  struct Case {
    int count, number_chars;
    TermSize size;
    FrameForm form;
    int lines, per_line, bar, shown;
  } cases[] = {
      {16, 2, {80, 24}, FrameForm::rows, 16, 1, 40, 16},
      {21, 2, {80, 24}, FrameForm::rows, 21, 1, 40, 21},  // 23 lines: the cursor takes the 24th
      {22, 2, {80, 24}, FrameForm::columns, 11, 2, 27, 22},
      {64, 2, {80, 24}, FrameForm::columns, 16, 4, 7, 64},
      {4, 1, {50, 24}, FrameForm::columns, 4, 1, 39, 4},  // too narrow for the rows
      {256, 3, {80, 24}, FrameForm::blocks, 4, 64, 0, 256},
      {300, 3, {80, 24}, FrameForm::blocks, 4, 75, 0, 300},
      {1024, 4, {80, 24}, FrameForm::blocks, 14, 74, 0, 1024},
      {4096, 4, {200, 60}, FrameForm::blocks, 22, 187, 0, 4096},
      {4096, 4, {80, 24}, FrameForm::blocks, 20, 75, 0, 1500},  // and a line for the rest
      {64, 2, {0, -1}, FrameForm::columns, 16, 4, 7, 64},       // no size: 80 x 24
      {0, 1, {80, 24}, FrameForm::rows, 0, 1, 40, 0},
      {5, 1, {1, 1}, FrameForm::blocks, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const FramePlan plan = plan_frame(c.count, c.number_chars, c.size);
    const std::string at = std::to_string(c.count) + " CPUs in " + std::to_string(c.size.columns) +
                           " x " + std::to_string(c.size.rows);
    EXPECT_STREQ(form_name(plan.form), form_name(c.form)) << at;
    EXPECT_EQ(plan.lines, c.lines) << at;
    EXPECT_EQ(plan.per_line, c.per_line) << at;
    EXPECT_EQ(plan.bar, c.bar) << at;
    EXPECT_EQ(plan.shown, c.shown) << at;
  }
}

TEST(CompactFrame, IsThePlainFrameWhereItsRowsFit) {
  for (const int count : {0, 1, 4, 21}) {
    Result plain;
    format_frame(plain, 0.5, busy_of(count), 0);
    EXPECT_EQ(compact_frame(numbers(count), busy_of(count), 0.5, {80, 24}), plain.out) << count;
  }
  // A CPU gone offline keeps its kernel number, as in the other forms.
  EXPECT_EQ(compact_frame({0, 2}, {50, 100}, 1.0, {80, 24}),
            "CPU usage per core (sample 1.0s)  2 cores\n"
            "cpu0    50.0% |####################--------------------|\n"
            "cpu2   100.0% |########################################|\n"
            "avg    75.0% |##############################----------|\n");
  // A line without a number ("cpux") names no CPU, in every form.
  Result unnamed;
  format_frame(unnamed, 1.0, {25, 50}, {7, -1}, 0);
  EXPECT_EQ(compact_frame({7, -1}, {25, 50}, 1.0, {80, 24}), unnamed.out);
  EXPECT_EQ(compact_frame({7, -1, 12}, {25, 50, 100}, 1.0, {44, 6}),
            "CPU usage per core (sample 1.0s)  3 cores\n"
            " 7  25.0% |########------------------------|\n"
            " ?  50.0% |################----------------|\n"
            "12 100.0% |################################|\n"
            "avg    58.3% |################------------|\n");
  EXPECT_EQ(compact_frame({-1, 1, 2, 3}, {0, 0, 0, 100}, 1.0, {8, 6}),
            "CPU usag\n"
            "? \xe2\x96\x81\xe2\x96\x81\xe2\x96\x81\xe2\x96\x88\n"
            "avg    2\n");
}

TEST(CompactFrame, ColumnsRunDownwardWithShorterBars) {
  EXPECT_EQ(compact_frame({0, 1, 2, 4, 5, 6}, {0, 12.5, 50, 100, 87.5, 3}, 1.0, {44, 6}),
            "CPU usage per core (sample 1.0s)  6 cores\n"
            "0   0.0% |----------| 4 100.0% |##########|\n"
            "1  12.5% |#---------| 5  87.5% |#########-|\n"
            "2  50.0% |#####-----| 6   3.0% |----------|\n"
            "avg    42.2% |############----------------|\n");
}

TEST(CompactFrame, BlocksInLabelledLinesAndACountOfWhatDoesNotFit) {
  std::vector<double> busy;
  for (int i = 0; i < 20; ++i) busy.push_back(i * 5);
  // A 16-column terminal cuts the header and leaves the average no bar.
  EXPECT_EQ(compact_frame(numbers(20), busy, 1.0, {16, 8}),
            "CPU usage per co\n"
            " 0 ▁▁▁▂▂▃▃▃▄▄\n"
            "10 ▅▅▅▆▆▇▇▇██\n"
            "avg    47.5% ||\n");
  EXPECT_EQ(compact_frame(numbers(60), std::vector<double>(60, 0.0), 1.0, {20, 6}),
            "CPU usage per core (\n"
            " 0 ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁\n"
            "17 ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁\n"
            "+26 CPUs not shown\n"
            "avg     0.0% |----|\n");
}

// The goal sizes and then some: within the terminal, every CPU once (a cell
// has one "%", a block is one character), and the header's true count.
TEST(CompactFrame, StaysInsideTheTerminalAndShowsEveryCpu) {
  const TermSize sizes[] = {{80, 24}, {200, 60}, {132, 43}, {40, 10}, {56, 30}, {1, 1}, {3, 5}};
  for (const TermSize size : sizes) {
    for (const int count : {1, 2, 15, 22, 64, 65, 256, 300, 1024, 4096, 8192}) {
      const std::string text = compact_frame(numbers(count), busy_of(count), 1.0, size);
      const std::string at = std::to_string(count) + " in " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows);
      const std::vector<std::string> lines = lines_of(text);
      ASSERT_LE(static_cast<int>(lines.size()), std::max(size.rows - 1, 2)) << at;
      for (const std::string& line : lines) ASSERT_LE(columns_of(line), size.columns) << at << ": " << line;
      const FramePlan plan = plan_frame(count, static_cast<int>(std::to_string(count - 1).size()), size);
      if (size.columns < 50) continue;  // cut lines lose cells
      int cells = 0;
      for (std::size_t k = 1; k + 1 < lines.size(); ++k)
        for (std::size_t at_byte = 0; at_byte < lines[k].size(); ++at_byte)
          cells += plan.form == FrameForm::blocks ? lines[k].compare(at_byte, 2, "\xe2\x96") == 0
                                                  : lines[k][at_byte] == '%';
      EXPECT_EQ(cells, plan.shown) << at;
      EXPECT_EQ(lines[0], "CPU usage per core (sample 1.0s)  " + std::to_string(count) + " cores") << at;
    }
  }
}

}  // namespace
