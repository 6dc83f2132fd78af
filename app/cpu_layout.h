// cpu_layout.h: where the live view puts every CPU. layout_cpus picks the
// richest form in which all of them fit the view (full cells, compact cells,
// tiles) as a balanced grid; state_segments splits a bar among the states.
#pragma once

#include <algorithm>
#include <array>

enum class CellForm {
  full,     // number, percentage, state bar, a history row under it; legend line on top
  compact,  // number, percentage, state bar
  tiles,    // one square per CPU, rows labelled with their first CPU number
  none,     // not even one-pixel tiles fit
};

// The monospaced font as the view draws it, in pixels.
struct CellMetrics {
  int glyph_w = 0;  // advance of every glyph
  int line_h = 0;   // height of one text line
};

// Pixels, relative to the view's top-left corner.
struct CellRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const CellRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Cells run down the columns (full, compact) or along the rows (tiles);
// every column (tiles: row) holds `rows` (`columns`) cells but the last.
struct CpuGrid {
  CellForm form = CellForm::none;
  CellMetrics font;  // as laid out for
  int cpus = 0;
  int columns = 0, rows = 0;
  int cell_w = 0, cell_h = 0;
  int gap = 0;   // between neighbouring columns (tiles: and rows)
  int left = 0;  // x of the first column: right of the row labels (tiles)
  int top = 0;   // y of the first row: under the legend line (full)
  // Full and compact cells: the number right-aligned in number_chars glyphs,
  // a blank, the percentage ("%5.1f%%"), a blank, then the bar from bar_x
  // (in the cell) over bar_w pixels; full cells put the history row under
  // the bar, one glyph per value.
  int number_chars = 0;
  int bar_x = 0, bar_w = 0;
  // Tiles: whether the number fits inside a square, and which rows carry
  // their label (every label_every-th, so that labels never overlap).
  bool number_inside = false;
  int label_every = 1;

  CellRect cell(int i) const;
  // Positions follow one another along a line: a row of tiles, a column of cells.
  int line_cells() const { return std::max(1, form == CellForm::tiles ? columns : rows); }
  CellRect legend() const;            // full: the line above the cells
  CellRect row_label(int row) const;  // tiles: a text line, centred on taller squares
  int row_first(int row) const { return row * columns; }  // tiles: position of its first CPU
};

// `items` in as few lines of at most `most` as hold them, each as long as
// the first but the last, which holds as many as that leaves room for:
// {lines, per_line}; {0, 0} without items or room.
struct Balance {
  int lines = 0, per_line = 0;
};
Balance balance(int items, int most);

// The grid for `cpus` CPUs whose largest kernel number is `widest_cpu`, in a
// view of view_w x view_h pixels; form none when not even one-pixel tiles
// fit, and for a count, view or font of zero or less.
CpuGrid layout_cpus(int cpus, int widest_cpu, int view_w, int view_h, const CellMetrics& font);

// The states a bar's segments show, in bar order; "irq" stands for irq +
// softirq.
constexpr int kBarStates = 6;
constexpr const char* kBarStateNames[kBarStates] = {"user", "nice", "system",
                                                    "irq",  "iowait", "steal"};

// The legend line reads "█ user █ nice █ system █ irq █ iowait █ steal", each
// swatch in its state's colour: the glyph column where state's swatch
// stands (its name two columns on), and the line's width in glyphs.
int legend_column(int state);
int legend_columns();

// How much of a bar of `length` a busy percentage fills: percent x length /
// 100 rounded half up, within 0..length (as the console's bars count).
int busy_length(double percent, int length);

// Splits `length` among the states in proportion to their shares (ticks or
// percentages; negative and NaN count as 0) by largest remainder, ties to the
// earlier state: the segments sum to `length` exactly, and a state without a
// share gets none. All 0 when no state has a share.
std::array<int, kBarStates> state_segments(const std::array<double, kBarStates>& shares,
                                           int length);
