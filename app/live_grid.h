// live_grid.h: the live view's grid of CPUs, drawn with the drawing kit over
// the view's face: the layout for the view's size (cpu_layout.h), the state
// colours derived from the theme, the legend, row labels and every cell. A
// refresh redraws and presents only the cells whose picture changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpu_layout.h"
#include "live_monitor.h"
#include "srgb.h"
#include "tm_themes.h"
#include "x11_win32.h"

class CellPresenter;

// Pixels between the view's edge and the grid.
constexpr int kGridInset = 8;

// A rectangle of the window, by its corners (x2, y2 excluded).
struct WindowArea {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int w() const { return x2 - x1; }
  int h() const { return y2 - y1; }
  bool operator==(const WindowArea& o) const {
    return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
  }
};

// The colours of the grid, as RGB (the same in every cell): text, the empty
// part of a bar, one per bar state (kBarStateNames) and the eight steps of a
// busy level (tiles and history columns), idle first.
struct GridColours {
  Srgb text, track;
  std::array<Srgb, kBarStates> states;
  std::array<Srgb, 8> steps;
  std::array<Srgb, 8> step_text;  // a number on each step
};
// Derived from the theme's palette and its success, warning and error
// colours (fixed ones without a theme), each made to stand out on `face`.
GridColours grid_colours(const TmTheme* theme, Srgb face, Srgb text);

// A copy of a window area, to put parts of it back; it goes back through a
// context of its own, free of the clip a repaint puts on the shared one. Rows
// of one colour are kept as that colour and put back as fills (no pixels to
// read); a pixmap holds the copy only when some row is not of one colour.
class SavedArea {
 public:
  SavedArea() = default;
  ~SavedArea();
  SavedArea(const SavedArea&) = delete;
  SavedArea& operator=(const SavedArea&) = delete;

  // Copies `area` of the window.
  void save(const WindowArea& area);
  // Puts back the part of the copy under `part` (window pixels); false when
  // nothing was saved there.
  bool restore(const WindowArea& part) const;
  // Whether the whole copy is of one colour, and which.
  bool one_colour(uint32_t& colour) const;

 private:
  void keep_rows(const WindowArea& area);
  bool copy_rows(const WindowArea& area);
  void put_back(int x1, int x2, int y1, int y2, uint32_t colour) const;

  Pixmap pixmap_ = 0;
  int pixmap_w_ = 0, pixmap_h_ = 0;
  GC gc_ = nullptr;
  WindowArea area_;
  std::vector<uint32_t> rows_;  // by row of area_: its colour, or kMixedRow
};

// Glyphs drawn once in a cell each (an advance wide, a line high) over one
// colour, to be copied into cells of that colour rather than drawn anew: the
// same pixels, where every glyph keeps to its own cell. Only the rows that
// hold ink are copied; the rest of a cell is that colour already.
class GlyphStrip {
 public:
  GlyphStrip() = default;
  ~GlyphStrip();
  GlyphStrip(const GlyphStrip&) = delete;
  GlyphStrip& operator=(const GlyphStrip&) = delete;

  // `glyphs` in `text` over `face` (pixels), as the grid draws a line.
  void make(XFontStruct* font, const char* glyphs, uint32_t face, uint32_t text);
  void clear();
  // Copies the cells of s[0..n) with the first at (x, top); false, having
  // copied nothing, without a strip or for a glyph it lacks.
  bool copy(const char* s, int n, int x, int top) const;

 private:
  Pixmap pixmap_ = 0;
  std::string glyphs_;
  std::array<int16_t, 256> first_at_{};  // each glyph's first cell, or -1
  std::array<int16_t, 256> kind_{};      // each glyph's place among the distinct ones, or -1
  int kinds_ = 0;
  std::vector<int16_t> pair_at_;  // by two kinds side by side: the first's first cell, or -1
  // Where glyphs a then b (both in the strip) are found in pair_at_.
  std::size_t pair_of(char a, char b) const {
    return std::size_t(kind_[static_cast<unsigned char>(a)] * kinds_ +
                       kind_[static_cast<unsigned char>(b)]);
  }
  int advance_ = 0, line_ = 0;
  int ink_top_ = 0, ink_bottom_ = 0;  // the rows any glyph inks
};

// Fills gathered by colour, to be drawn with one call for each: they must
// not overlap one another, nor anything drawn after them before draw().
class FillBatch {
 public:
  void add(Srgb colour, int x, int y, int w, int h);
  void draw();

 private:
  struct Fills {
    Srgb colour;
    std::vector<XRectangle> boxes;  // kept between batches, for their room
  };
  std::vector<Fills> by_colour_;
};

class LiveGrid {
 public:
  enum class Arranged {
    none,     // not even tiles fit: the view shows text
    same,     // as drawn: draw_changed redraws what changed
    changed,  // another layout, or other CPUs: draw_all
  };
  // The grid for `cpus` in `view` (window pixels) with `font`.
  Arranged arrange(const WindowArea& view, const std::vector<LiveCpu>& cpus, XFontStruct* font);
  // Whether arrange would find a grid (not none), arranging nothing.
  static bool fits(const WindowArea& view, const std::vector<LiveCpu>& cpus, XFontStruct* font);
  const CpuGrid& grid() const { return grid_; }
  // Where the grid lies: the view less kGridInset on every side.
  const WindowArea& area() const { return area_; }

  // Draws every cell, the legend and the row labels over the view's face,
  // which is kept to redraw cells on.
  void draw_all(const std::vector<LiveCpu>& cpus, const GridColours& colours);
  // Redraws and presents the cells whose picture changed since they were
  // drawn; the retained copy of the window is kept up to date with them.
  void draw_changed(const std::vector<LiveCpu>& cpus, const GridColours& colours);

 private:
  using Segments = std::array<int, kBarStates>;
  // What a cell shows; equal pictures draw the same pixels.
  struct Picture {
    int tenths = -1;  // the percentage as printed
    Segments segments{};
    int level = -1;   // tiles: the colour step
    std::string history;
    bool operator==(const Picture& o) const {
      return tenths == o.tenths && segments == o.segments && level == o.level &&
             history == o.history;
    }
  };
  Picture picture_of(const LiveCpu& cpu) const;
  void draw_cell(int i, const LiveCpu& cpu, const Picture& now, const Picture& before,
                 const GridColours& colours, CellPresenter& presenter);
  void put_back(const WindowArea& part, CellPresenter& presenter) const;
  void draw_tile(int x, int y, const CellRect& c, int cpu, int level, const GridColours& colours,
                 CellPresenter& presenter);
  friend class CellPresenter;
  void draw_pending(const GridColours& colours);
  void draw_percent(int x, int y, int tenths, int was_tenths, const GridColours& colours,
                    CellPresenter& presenter) const;
  void draw_bar(int x, int y, const Segments& now, const Segments* was, const GridColours& colours,
                CellPresenter& presenter);
  void draw_history(int x, int y, const std::string& values, const std::string* was,
                    const GridColours& colours, CellPresenter& presenter);
  void draw_labels(const std::vector<LiveCpu>& cpus, const GridColours& colours);

  void make_strips(const GridColours& colours);

  CpuGrid grid_;
  WindowArea area_;
  XFontStruct* font_ = nullptr;
  bool inked_cells_ = false;    // the percentages' glyphs keep to their own cells
  GlyphStrip text_strip_;       // a percentage's glyphs over a face of one colour
  std::array<GlyphStrip, 8> tile_strips_;  // digit pairs on each colour step
  std::vector<Picture> drawn_;  // by position
  std::vector<int> numbers_;    // the kernel numbers laid out, by position
  // Drawn at the present: the fills of bars, history columns and tiles, then
  // the tiles' numbers.
  struct TileNumber {
    int x, y, cpu, level;
  };
  FillBatch fills_;
  std::vector<TileNumber> tile_numbers_;
  SavedArea face_;
};
