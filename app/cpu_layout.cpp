// cpu_layout.cpp: the live view's grid (the three forms tried richest first,
// each a balanced grid), the legend's columns and the bars' state segments.
#include "cpu_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "live_monitor.h"

namespace {

constexpr int kLargestView = 1 << 16;  // pixels, beyond any screen
constexpr int kCompactBarGlyphs = 8;   // the shortest bar a compact cell shows
constexpr int kPercentChars = 6;       // "100.0%"

int ceil_div(int a, int b) { return a / b + (a % b != 0); }

int width_of(int number) { return static_cast<int>(std::to_string(number).size()); }

// Full and compact cells: `lines` text lines each, columns a glyph apart.
// False when the bar would be shorter than `shortest`.
bool text_cells(CpuGrid& g, int view_w, int view_h, int lines, int shortest) {
  const Balance b = balance(g.cpus, (view_h - g.top) / (lines * g.font.line_h));
  if (b.lines == 0) return false;
  g.columns = b.lines;
  g.rows = b.per_line;
  g.gap = g.font.glyph_w;
  g.cell_w = (view_w + g.gap) / g.columns - g.gap;
  g.cell_h = lines * g.font.line_h;
  g.bar_x = (g.number_chars + 1 + kPercentChars + 1) * g.font.glyph_w;
  g.bar_w = g.cell_w - g.bar_x;
  return g.bar_w >= shortest;
}

// The largest squares that hold every CPU right of the row labels.
bool tile_cells(CpuGrid& g, int view_w, int view_h) {
  g.left = (g.number_chars + 1) * g.font.glyph_w;
  const int room_w = view_w - g.left;
  if (room_w < 1) return false;
  // A pitch that fits has pitch² x cpus <= room_w x view_h: start from there.
  const double bound = std::sqrt(static_cast<double>(room_w) * view_h / g.cpus);
  int pitch = std::min({room_w, view_h, static_cast<int>(bound)});
  while (pitch >= 1 && static_cast<long long>(room_w / pitch) * (view_h / pitch) < g.cpus) --pitch;
  if (pitch < 1) return false;
  const Balance b = balance(g.cpus, room_w / pitch);
  g.rows = b.lines;
  g.columns = b.per_line;
  g.gap = pitch >= 4 ? 1 : 0;  // smaller squares would vanish in their gaps
  g.cell_w = g.cell_h = pitch - g.gap;
  g.number_inside =
      g.number_chars * g.font.glyph_w <= g.cell_w - 2 && g.font.line_h <= g.cell_h;
  g.label_every = ceil_div(g.font.line_h, pitch);
  return true;
}

}  // namespace

Balance balance(int items, int most) {
  if (items < 1 || most < 1) return {};
  const int lines = ceil_div(items, most);
  return {lines, ceil_div(items, lines)};
}

CpuGrid layout_cpus(int cpus, int widest_cpu, int view_w, int view_h, const CellMetrics& font) {
  view_w = std::min(view_w, kLargestView);
  view_h = std::min(view_h, kLargestView);
  auto in_range = [](int pixels) { return pixels >= 1 && pixels <= kLargestView; };
  if (cpus < 1 || !in_range(view_w) || !in_range(view_h) || !in_range(font.glyph_w) ||
      !in_range(font.line_h))
    return {};
  auto start = [&](CellForm form) {
    CpuGrid g;
    g.form = form;
    g.cpus = cpus;
    g.font = font;
    g.number_chars = width_of(widest_cpu);
    return g;
  };
  CpuGrid g = start(CellForm::full);
  g.top = font.line_h;
  if (legend_columns() * font.glyph_w <= view_w &&
      text_cells(g, view_w, view_h, 2, kHistoryLength * font.glyph_w))
    return g;
  g = start(CellForm::compact);
  if (text_cells(g, view_w, view_h, 1, kCompactBarGlyphs * font.glyph_w)) return g;
  g = start(CellForm::tiles);
  if (tile_cells(g, view_w, view_h)) return g;
  return {};
}

CellRect CpuGrid::cell(int i) const {
  if (form == CellForm::none || i < 0 || i >= cpus) return {};
  const bool along_rows = form == CellForm::tiles;
  const int column = along_rows ? i % columns : i / rows;
  const int row = along_rows ? i / columns : i % rows;
  const int row_gap = along_rows ? gap : 0;
  return {left + column * (cell_w + gap), top + row * (cell_h + row_gap), cell_w, cell_h};
}

CellRect CpuGrid::legend() const {
  if (form != CellForm::full) return {};
  return {0, 0, legend_columns() * font.glyph_w, top};
}

CellRect CpuGrid::row_label(int row) const {
  if (form != CellForm::tiles || row < 0 || row >= rows) return {};
  // Centred on squares taller than a line; from the row's top on smaller ones.
  const int y = top + row * (cell_h + gap) + std::max(0, (cell_h - font.line_h) / 2);
  return {0, y, number_chars * font.glyph_w, font.line_h};
}

int legend_column(int state) {
  int column = 0;
  for (int k = 0; k < std::min(state, kBarStates); ++k)
    column += static_cast<int>(std::strlen(kBarStateNames[k])) + 3;  // "█ name "
  return column;
}

int legend_columns() { return legend_column(kBarStates) - 1; }

int busy_length(double percent, int length) {
  if (length <= 0) return 0;
  // Compared before the conversion: NaN, negative and huge values stay defined.
  const double filled = percent / 100 * length + 0.5;
  return filled >= length ? length : filled >= 1 ? static_cast<int>(filled) : 0;
}

std::array<int, kBarStates> state_segments(const std::array<double, kBarStates>& shares,
                                           int length) {
  std::array<int, kBarStates> segments{};
  double total = 0;
  for (const double share : shares)
    if (share > 0) total += share;
  if (!(total > 0) || !std::isfinite(total) || length <= 0) return segments;
  std::array<double, kBarStates> remainder{};
  int given = 0;
  for (int k = 0; k < kBarStates; ++k) {
    if (!(shares[k] > 0)) {
      remainder[k] = -2;  // below every share's remainder, even one already served
      continue;
    }
    const double quota = shares[k] / total * length;
    segments[k] = static_cast<int>(quota);
    remainder[k] = quota - segments[k];
    given += segments[k];
  }
  // What the floors left, one each to the largest remainders (the first on a tie).
  for (; given < length; ++given) {
    const auto largest = std::max_element(remainder.begin(), remainder.end());
    ++segments[static_cast<std::size_t>(largest - remainder.begin())];
    *largest -= 1;
  }
  return segments;
}
