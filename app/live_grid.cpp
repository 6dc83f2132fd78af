// live_grid.cpp: the grid's colours, the saved face it redraws cells on, the
// presentation of changed cells in few requests, and the drawing of cells,
// legend and row labels.
#include "live_grid.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "gtk_widget.h"
#include "xf_caches.h"
#include "xf_colour.h"
#include "xf_sizes.h"

namespace {

// Without a theme: green, blue, red, orange, grey and cyan for the states;
// the steps run from green over yellow to red.
constexpr std::array<Srgb, kBarStates> kPlainStates = {
    Srgb{46, 160, 67}, Srgb{52, 120, 206}, Srgb{210, 54, 54},
    Srgb{230, 140, 30}, Srgb{140, 140, 140}, Srgb{30, 170, 190}};
constexpr Srgb kPlainCool{46, 160, 67}, kPlainWarm{230, 170, 30}, kPlainHot{210, 54, 54};

// No colour a fill writes: the mark of a row of more than one colour.
constexpr uint32_t kMixedRow = 0xff000000;
constexpr int kRowsPerLook = 64;  // rows read at once to find the rows of one colour

Srgb srgb(const TmRgb& c) { return {c.r, c.g, c.b}; }

unsigned long pixel(Srgb c) {
  return xf::alloc_color_cached(g_display, TMXDefaultScreen(g_display), c.r, c.g, c.b);
}

void fill(Srgb c, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  XSetForeground(g_display, g_gc, uint32_t(pixel(c)));
  XFillRectangle(g_display, g_window, g_gc, x, y, xf::side(w), xf::side(h));
}

void text(XFontStruct* font, Srgb c, int x, int top, const char* s, int length) {
  XSetFont(g_display, g_gc, font->fid);
  XSetForeground(g_display, g_gc, uint32_t(pixel(c)));
  // Centred in a line of ascent + descent + 4, as the view's text lines are.
  XDrawString(g_display, g_window, g_gc, x, top + 2 + font->ascent, s, length);
}

// `number` right-aligned in `chars` glyphs.
void number_text(XFontStruct* font, Srgb c, int x, int top, int number, int chars) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%*d", chars, number);
  text(font, c, x, top, digits, std::min(n, int(sizeof digits) - 1));
}

WindowArea unite(const WindowArea& a, const WindowArea& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
          std::max(a.y2, b.y2)};
}

long long area_of(const WindowArea& a) { return (long long)a.w() * a.h(); }

// Where each state's segment of a bar ends, the track last (at `length`).
using BarEnds = std::array<int, kBarStates + 1>;
BarEnds bar_ends(const std::array<int, kBarStates>& segments, int length) {
  BarEnds ends{};
  int at = 0;
  for (int k = 0; k < kBarStates; ++k) ends[std::size_t(k)] = at += segments[std::size_t(k)];
  ends[kBarStates] = length;
  return ends;
}

// Every pair of digits stands side by side somewhere in it (a de Bruijn
// sequence), so that a tile's number takes one or two copies.
constexpr const char* kDigitPairs =
    "0010203040506070809112131415161718192232425262728293343536373839445464748495565758596676869"
    "7787988990";

// What a percentage is written with ("%5.1f%%").
constexpr const char* kPercentGlyphs = " 0123456789.%";

// Whether each of `glyphs` draws only inside its own cell (its advance wide,
// a line of the grid high), so that a text can change one cell at a time.
bool glyphs_keep_to_cells(XFontStruct* font, const char* glyphs) {
  const int advance = XTextWidth(font, "0", 1);
  for (const char* g = glyphs; *g != '\0'; ++g) {
    int direction, ascent, descent;
    XCharStruct ink{};
    XTextExtents(font, g, 1, &direction, &ascent, &descent, &ink);
    if (XTextWidth(font, g, 1) != advance || ink.lbearing < 0 || ink.rbearing > advance ||
        ink.ascent > font->ascent + 2 || ink.descent > font->descent + 2)
      return false;
  }
  return true;
}

// The percentage as a cell prints it ("%5.1f%%" of tenths / 10), from its
// tenths (0 to 1000: shares never pass 100) without printf's cost.
using PercentText = std::array<char, 6>;
PercentText percent_text(int tenths) {
  tenths = std::clamp(tenths, 0, 1000);
  PercentText text{' ', ' ', '0', '.', char('0' + tenths % 10), '%'};
  for (int at = 2, whole = tenths / 10; whole > 0 && at >= 0; --at, whole /= 10)
    text[std::size_t(at)] = char('0' + whole % 10);
  return text;
}

bool same_layout(const CpuGrid& a, const CpuGrid& b) {
  return a.form == b.form && a.cpus == b.cpus && a.columns == b.columns && a.rows == b.rows &&
         a.cell_w == b.cell_w && a.cell_h == b.cell_h && a.gap == b.gap && a.left == b.left &&
         a.top == b.top && a.number_chars == b.number_chars && a.bar_x == b.bar_x &&
         a.bar_w == b.bar_w && a.number_inside == b.number_inside &&
         a.label_every == b.label_every && a.font.glyph_w == b.font.glyph_w &&
         a.font.line_h == b.font.line_h;
}

}  // namespace

// Presents what was drawn. The display layer presents the bounding box of
// everything drawn since the last flush, and each present costs about as
// much as copying kPresentPixels more: neighbouring parts go out together,
// while parts far apart go out one by one rather than with all between them.
// Fills are drawn when their present is due, so that those of each colour
// go out in one call.
class CellPresenter {
 public:
  CellPresenter(LiveGrid& grid, const GridColours& colours) : grid_(grid), colours_(colours) {}
  ~CellPresenter() { flush(); }
  void add(const WindowArea& r) {
    if (pending_ && area_of(unite(box_, r)) > area_of(box_) + area_of(r) + kPresentPixels) flush();
    box_ = pending_ ? unite(box_, r) : r;
    pending_ = true;
  }
  void flush() {
    grid_.draw_pending(colours_);
    if (pending_) XFlush(g_display);
    pending_ = false;
  }

 private:
  static constexpr long long kPresentPixels = 1 << 16;
  LiveGrid& grid_;
  const GridColours& colours_;
  WindowArea box_;
  bool pending_ = false;  // drawn since the last flush
};

void FillBatch::add(Srgb colour, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  auto it = std::find_if(by_colour_.begin(), by_colour_.end(),
                         [&](const Fills& f) { return f.colour == colour; });
  if (it == by_colour_.end()) it = by_colour_.insert(by_colour_.end(), Fills{colour, {}});
  it->boxes.push_back({short(x), short(y), static_cast<unsigned short>(w),
                       static_cast<unsigned short>(h)});
}

void FillBatch::draw() {
  for (Fills& f : by_colour_) {
    if (f.boxes.empty()) continue;
    XSetForeground(g_display, g_gc, uint32_t(pixel(f.colour)));
    XFillRectangles(g_display, g_window, g_gc, f.boxes.data(), int(f.boxes.size()));
    f.boxes.clear();
  }
}

GridColours grid_colours(const TmTheme* theme, Srgb face, Srgb text_colour) {
  GridColours c;
  c.text = text_colour;
  c.track = xf::mix(face, text_colour, 0.12);
  std::array<Srgb, kBarStates> states = kPlainStates;
  Srgb cool = kPlainCool, warm = kPlainWarm, hot = kPlainHot;
  if (theme != nullptr) {
    const TmRgb* p = theme->palette;  // blue, green, yellow, red, purple, cyan, orange
    states = {srgb(p[1]), srgb(p[0]), srgb(p[3]), srgb(p[6]), srgb(theme->muted), srgb(p[5])};
    cool = srgb(theme->success);
    warm = srgb(theme->warning);
    hot = srgb(theme->error);
  }
  for (int k = 0; k < kBarStates; ++k)
    c.states[std::size_t(k)] = xf::readable_on(states[std::size_t(k)], face, xf::kShapeContrast);
  c.steps[0] = c.track;
  for (int k = 1; k < 8; ++k) {
    const double t = (k - 1) / 6.0;
    const Srgb step = t < 0.5 ? xf::mix(cool, warm, t * 2) : xf::mix(warm, hot, t * 2 - 1);
    c.steps[std::size_t(k)] = xf::readable_on(step, face, xf::kShapeContrast);
  }
  for (std::size_t k = 0; k < c.steps.size(); ++k)
    c.step_text[k] = xf::readable_on(text_colour, c.steps[k], xf::kTextContrast);
  return c;
}

SavedArea::~SavedArea() {
  if (g_display == nullptr) return;
  if (pixmap_ != 0) XFreePixmap(g_display, pixmap_);
  if (gc_ != nullptr) XFreeGC(g_display, gc_);
}

void SavedArea::save(const WindowArea& area) {
  if (area.w() <= 0 || area.h() <= 0) return;
  if (gc_ == nullptr) gc_ = XCreateGC(g_display, g_window, 0, nullptr);
  area_ = area;
  keep_rows(area);
  const bool mixed = std::find(rows_.begin(), rows_.end(), kMixedRow) != rows_.end();
  if (!mixed || !copy_rows(area)) {
    if (pixmap_ != 0) XFreePixmap(g_display, pixmap_);
    pixmap_ = 0;
  }
}

// Each row's colour where all of its pixels have it, read a band at a time.
void SavedArea::keep_rows(const WindowArea& area) {
  rows_.assign(std::size_t(area.h()), kMixedRow);
  for (int top = 0; top < area.h(); top += kRowsPerLook) {
    const int rows = std::min(kRowsPerLook, area.h() - top);
    XImage* image = XGetImage(g_display, g_window, area.x1, area.y1 + top, xf::side(area.w()),
                              xf::side(rows), ~0u, ZPixmap);
    if (image == nullptr) continue;
    for (int r = 0; r < rows; ++r) {
      const auto* px = reinterpret_cast<const uint32_t*>(image->data + r * image->bytes_per_line);
      const bool one = (px[0] & kMixedRow) == 0 &&
                       std::all_of(px, px + area.w(), [&](uint32_t p) { return p == px[0]; });
      if (one) rows_[std::size_t(top + r)] = px[0];
    }
    XDestroyImage(image);
  }
}

// The whole area into the pixmap (a new one when its size changed).
bool SavedArea::copy_rows(const WindowArea& area) {
  if (pixmap_ != 0 && (area.w() != pixmap_w_ || area.h() != pixmap_h_)) {
    XFreePixmap(g_display, pixmap_);
    pixmap_ = 0;
  }
  if (pixmap_ == 0) {
    pixmap_ = XCreatePixmap(g_display, g_window, xf::side(area.w()), xf::side(area.h()),
                            unsigned(TMXDefaultDepth(g_display, TMXDefaultScreen(g_display))));
    pixmap_w_ = area.w();
    pixmap_h_ = area.h();
  }
  if (pixmap_ == 0 || gc_ == nullptr) return false;
  XCopyArea(g_display, g_window, pixmap_, gc_, area.x1, area.y1, xf::side(area.w()),
            xf::side(area.h()), 0, 0);
  return true;
}

// Window rows y1..y2 from x1 to x2: a fill of `colour`, or the pixmap's
// pixels for mixed rows.
void SavedArea::put_back(int x1, int x2, int y1, int y2, uint32_t colour) const {
  if (colour != kMixedRow) {
    XSetForeground(g_display, gc_, colour);
    XFillRectangle(g_display, g_window, gc_, x1, y1, xf::side(x2 - x1), xf::side(y2 - y1));
  } else {
    XCopyArea(g_display, pixmap_, g_window, gc_, x1 - area_.x1, y1 - area_.y1,
              xf::side(x2 - x1), xf::side(y2 - y1), x1, y1);
  }
}

bool SavedArea::one_colour(uint32_t& colour) const {
  if (rows_.empty() || rows_[0] == kMixedRow) return false;
  colour = rows_[0];
  return std::all_of(rows_.begin(), rows_.end(), [&](uint32_t row) { return row == colour; });
}

GlyphStrip::~GlyphStrip() { clear(); }

void GlyphStrip::clear() {
  if (pixmap_ != 0 && g_display != nullptr) XFreePixmap(g_display, pixmap_);
  pixmap_ = 0;
}

void GlyphStrip::make(XFontStruct* font, const char* glyphs, uint32_t face, uint32_t text_pixel) {
  clear();
  glyphs_ = glyphs;
  first_at_.fill(-1);
  kind_.fill(-1);
  kinds_ = 0;
  for (const char g : glyphs_)
    if (int16_t& kind = kind_[static_cast<unsigned char>(g)]; kind < 0) kind = int16_t(kinds_++);
  pair_at_.assign(std::size_t(kinds_ * kinds_), -1);
  for (std::size_t i = glyphs_.size(); i-- > 0;) {  // backwards: first places win
    first_at_[static_cast<unsigned char>(glyphs_[i])] = int16_t(i);
    if (i + 1 < glyphs_.size()) pair_at_[pair_of(glyphs_[i], glyphs_[i + 1])] = int16_t(i);
  }
  advance_ = XTextWidth(font, "0", 1);
  line_ = font->ascent + font->descent + 4;
  const int width = advance_ * int(glyphs_.size());
  if (width <= 0) return;
  pixmap_ = XCreatePixmap(g_display, g_window, xf::side(width), xf::side(line_),
                          unsigned(TMXDefaultDepth(g_display, TMXDefaultScreen(g_display))));
  if (pixmap_ == 0) return;
  GC gc = XCreateGC(g_display, pixmap_, 0, nullptr);
  XSetForeground(g_display, gc, face);
  XFillRectangle(g_display, pixmap_, gc, 0, 0, xf::side(width), xf::side(line_));
  XSetFont(g_display, gc, font->fid);
  XSetForeground(g_display, gc, text_pixel);
  XDrawString(g_display, pixmap_, gc, 0, 2 + font->ascent, glyphs_.data(), int(glyphs_.size()));
  XFreeGC(g_display, gc);
  int direction, ascent, descent;
  XCharStruct ink{};
  XTextExtents(font, glyphs_.data(), int(glyphs_.size()), &direction, &ascent, &descent, &ink);
  ink_top_ = std::clamp(2 + font->ascent - ink.ascent, 0, line_);
  ink_bottom_ = std::clamp(2 + font->ascent + ink.descent, ink_top_, line_);
}

bool GlyphStrip::copy(const char* s, int n, int x, int top) const {
  if (pixmap_ == 0) return false;
  for (int k = 0; k < n; ++k)
    if (first_at_[static_cast<unsigned char>(s[k])] < 0) return false;
  // The longest part that stands in the strip as it is goes in one copy.
  for (int k = 0; k < n;) {
    int at = first_at_[static_cast<unsigned char>(s[k])], length = 1;
    if (k + 1 < n) {
      if (const int pair = pair_at_[pair_of(s[k], s[k + 1])]; pair >= 0) {
        at = pair;
        while (k + length < n && at + length < int(glyphs_.size()) &&
               glyphs_[std::size_t(at + length)] == s[k + length])
          ++length;
      }
    }
    XCopyArea(g_display, pixmap_, g_window, g_gc, at * advance_, ink_top_,
              xf::side(length * advance_), xf::side(ink_bottom_ - ink_top_), x + k * advance_,
              top + ink_top_);
    k += length;
  }
  return true;
}

bool SavedArea::restore(const WindowArea& part) const {
  if (gc_ == nullptr || rows_.empty()) return false;
  const int x1 = std::max(part.x1, area_.x1), x2 = std::min(part.x2, area_.x2);
  const int y1 = std::max(part.y1, area_.y1), y2 = std::min(part.y2, area_.y2);
  // Runs of rows of one colour (or mixed) go back as one request each.
  for (int y = y1; x1 < x2 && y < y2;) {
    const uint32_t colour = rows_[std::size_t(y - area_.y1)];
    if (colour == kMixedRow && pixmap_ == 0) return false;
    int end = y + 1;
    while (end < y2 && rows_[std::size_t(end - area_.y1)] == colour) ++end;
    put_back(x1, x2, y, end, colour);
    y = end;
  }
  return true;
}

namespace {

// Where the grid lies in `view`: kGridInset in from every side.
WindowArea grid_area(const WindowArea& view) {
  return {view.x1 + kGridInset, view.y1 + kGridInset, view.x2 - kGridInset, view.y2 - kGridInset};
}

CpuGrid layout_for(const WindowArea& area, const std::vector<LiveCpu>& cpus, XFontStruct* font) {
  int widest = 0;
  for (const LiveCpu& cpu : cpus) widest = std::max(widest, cpu.cpu);
  const CellMetrics metrics =
      font ? CellMetrics{XTextWidth(font, "0", 1), font->ascent + font->descent + 4}
           : CellMetrics{};
  return layout_cpus(int(cpus.size()), widest, area.w(), area.h(), metrics);
}

}  // namespace

bool LiveGrid::fits(const WindowArea& view, const std::vector<LiveCpu>& cpus, XFontStruct* font) {
  return layout_for(grid_area(view), cpus, font).form != CellForm::none;
}

LiveGrid::Arranged LiveGrid::arrange(const WindowArea& view, const std::vector<LiveCpu>& cpus,
                                     XFontStruct* font) {
  const WindowArea area = grid_area(view);
  const CpuGrid fresh = layout_for(area, cpus, font);
  bool same = font == font_ && area == area_ && same_layout(fresh, grid_) &&
              numbers_.size() == cpus.size();
  for (std::size_t i = 0; same && i < cpus.size(); ++i) same = numbers_[i] == cpus[i].cpu;
  if (font != font_) inked_cells_ = font && glyphs_keep_to_cells(font, kPercentGlyphs);
  font_ = font;
  area_ = area;
  grid_ = fresh;
  if (grid_.form == CellForm::none) return Arranged::none;
  return same ? Arranged::same : Arranged::changed;
}

LiveGrid::Picture LiveGrid::picture_of(const LiveCpu& cpu) const {
  Picture p;
  if (grid_.form == CellForm::tiles) {
    p.level = busy_level(cpu.busy);
    return p;
  }
  p.tenths = int(cpu.busy * 10 + 0.5f);
  std::array<double, kBarStates> shares{};
  for (int k = 0; k < kBarStates; ++k) shares[std::size_t(k)] = cpu.states[std::size_t(k)];
  double used = 0;
  for (const double s : shares) used += s > 0 ? s : 0;
  p.segments = state_segments(shares, busy_length(used, grid_.bar_w));
  if (grid_.form == CellForm::full && cpu.history) p.history = *cpu.history;
  return p;
}

void LiveGrid::draw_all(const std::vector<LiveCpu>& cpus, const GridColours& colours) {
  if (grid_.form == CellForm::none || font_ == nullptr) return;
  face_.save(area_);
  make_strips(colours);
  drawn_.assign(cpus.size(), Picture{});
  numbers_.assign(cpus.size(), -1);
  draw_labels(cpus, colours);
  CellPresenter presenter(*this, colours);
  const Picture nothing;
  for (std::size_t i = 0; i < cpus.size() && int(i) < grid_.cpus; ++i) {
    const Picture now = picture_of(cpus[i]);
    draw_cell(int(i), cpus[i], now, nothing, colours, presenter);
    drawn_[i] = now;
  }
}

void LiveGrid::draw_changed(const std::vector<LiveCpu>& cpus, const GridColours& colours) {
  if (grid_.form == CellForm::none || font_ == nullptr) return;
  CellPresenter presenter(*this, colours);
  // The first half goes out before the second is drawn, where the two meet
  // without overlapping (between lines of cells): when it puts much, the
  // display layer sends it at once, and the window system copies it while
  // the second half is drawn.
  const auto line_cells = std::size_t(grid_.line_cells());
  const std::size_t middle = (drawn_.size() / 2 + line_cells - 1) / line_cells * line_cells;
  for (std::size_t i = 0; i < cpus.size() && i < drawn_.size(); ++i) {
    if (i == middle) presenter.flush();
    const Picture now = picture_of(cpus[i]);
    if (now == drawn_[i] && numbers_[i] == cpus[i].cpu) continue;
    draw_cell(int(i), cpus[i], now, drawn_[i], colours, presenter);
    drawn_[i] = now;
  }
}

// Copies instead of glyphs where that gives the same pixels: the glyphs keep
// to their cells, and lie on one colour (the face; a tile, inside it).
void LiveGrid::make_strips(const GridColours& colours) {
  text_strip_.clear();
  for (GlyphStrip& strip : tile_strips_) strip.clear();
  if (!inked_cells_) return;
  uint32_t face = 0;
  if (grid_.form != CellForm::tiles && face_.one_colour(face))
    text_strip_.make(font_, kPercentGlyphs, face, uint32_t(pixel(colours.text)));
  if (grid_.form != CellForm::tiles || !grid_.number_inside) return;
  for (std::size_t level = 0; level < tile_strips_.size(); ++level)
    tile_strips_[level].make(font_, kDigitPairs, uint32_t(pixel(colours.steps[level])),
                             uint32_t(pixel(colours.step_text[level])));
}

void LiveGrid::draw_labels(const std::vector<LiveCpu>& cpus, const GridColours& colours) {
  const int gw = grid_.font.glyph_w;
  if (grid_.form == CellForm::full) {
    const CellRect legend = grid_.legend();
    const int x = area_.x1 + legend.x, y = area_.y1 + legend.y, lh = grid_.font.line_h;
    for (int k = 0; k < kBarStates; ++k) {
      const int column = legend_column(k);
      fill(colours.states[std::size_t(k)], x + column * gw, y + 4, gw, lh - 8);
      const char* name = kBarStateNames[k];
      text(font_, colours.text, x + (column + 2) * gw, y, name, int(std::string(name).size()));
    }
  }
  if (grid_.form != CellForm::tiles) return;
  for (int row = 0; row < grid_.rows; row += grid_.label_every) {
    const int first = grid_.row_first(row);
    if (first >= int(cpus.size())) break;
    const CellRect r = grid_.row_label(row);
    number_text(font_, colours.text, area_.x1 + r.x, area_.y1 + r.y, cpus[std::size_t(first)].cpu,
                grid_.number_chars);
  }
}

// A cell's parts that changed, each put back to the face and drawn anew.
void LiveGrid::draw_cell(int i, const LiveCpu& cpu, const Picture& now, const Picture& before,
                         const GridColours& colours, CellPresenter& presenter) {
  const CellRect c = grid_.cell(i);
  const int x = area_.x1 + c.x, y = area_.y1 + c.y;
  const bool renumbered = numbers_[std::size_t(i)] != cpu.cpu;
  numbers_[std::size_t(i)] = cpu.cpu;
  if (grid_.form == CellForm::tiles)
    return draw_tile(x, y, c, cpu.cpu, now.level, colours, presenter);

  const int percent_x = (grid_.number_chars + 1) * grid_.font.glyph_w;
  if (renumbered) {
    put_back({x, y, x + percent_x, y + grid_.font.line_h}, presenter);
    number_text(font_, colours.text, x, y, cpu.cpu, grid_.number_chars);
  }
  if (renumbered || now.tenths != before.tenths)
    draw_percent(x + percent_x, y, now.tenths, renumbered ? -1 : before.tenths, colours, presenter);
  if (renumbered || now.segments != before.segments)
    draw_bar(x + grid_.bar_x, y, now.segments, renumbered ? nullptr : &before.segments, colours,
             presenter);
  if (grid_.form == CellForm::full && (renumbered || now.history != before.history))
    draw_history(x + grid_.bar_x, y, now.history, renumbered ? nullptr : &before.history, colours,
                 presenter);
}

void LiveGrid::put_back(const WindowArea& part, CellPresenter& presenter) const {
  presenter.add(part);
  face_.restore(part);
}

void LiveGrid::draw_tile(int x, int y, const CellRect& c, int cpu, int level,
                         const GridColours& colours, CellPresenter& presenter) {
  presenter.add({x, y, x + c.w, y + c.h});
  fills_.add(colours.steps[std::size_t(level)], x, y, c.w, c.h);
  if (grid_.number_inside) tile_numbers_.push_back({x, y, cpu, level});
}

// What waits for the present: the fills, then the tiles' numbers on them.
void LiveGrid::draw_pending(const GridColours& colours) {
  fills_.draw();
  for (const TileNumber& t : tile_numbers_) {
    char digits[16];
    const int n = int(std::to_chars(digits, digits + sizeof digits, t.cpu).ptr - digits);
    const int tx = t.x + (grid_.cell_w - n * grid_.font.glyph_w) / 2;
    const int ty = t.y + (grid_.cell_h - grid_.font.line_h) / 2;
    if (!tile_strips_[std::size_t(t.level)].copy(digits, n, tx, ty))
      text(font_, colours.step_text[std::size_t(t.level)], tx, ty, digits, n);
  }
  tile_numbers_.clear();
}

// The percentage from x, and the blank after it; where the glyphs keep to
// their cells, only those that differ from `was_tenths` (-1: none drawn).
void LiveGrid::draw_percent(int x, int y, int tenths, int was_tenths, const GridColours& colours,
                            CellPresenter& presenter) const {
  const int gw = grid_.font.glyph_w, lh = grid_.font.line_h;
  const PercentText now = percent_text(tenths);
  if (was_tenths < 0 || !inked_cells_) {
    put_back({x, y, x + grid_.bar_x - (grid_.number_chars + 1) * gw, y + lh}, presenter);
    text(font_, colours.text, x, y, now.data(), int(now.size()));
    return;
  }
  const PercentText was = percent_text(was_tenths);
  for (std::size_t i = 0; i < now.size();) {
    std::size_t end = i;
    while (end < now.size() && now[end] != was[end]) ++end;
    if (end > i) {
      const int at = x + int(i) * gw;
      const WindowArea cells{at, y, at + int(end - i) * gw, y + lh};
      presenter.add(cells);
      if (!text_strip_.copy(now.data() + i, int(end - i), at, y)) {
        face_.restore(cells);
        text(font_, colours.text, at, y, now.data() + i, int(end - i));
      }
    }
    i = std::max(end, i + 1);
  }
}

// The history row under the bar from x: one column per value, a glyph wide,
// as tall as its block glyph would be; nothing but face lies above the
// tallest, so only the band below is put back.
void LiveGrid::draw_history(int x, int y, const std::string& values, const std::string* was,
                            const GridColours& colours, CellPresenter& presenter) {
  const int gw = grid_.font.glyph_w, lh = grid_.font.line_h;
  const int bottom = y + 2 * lh - 2, tallest = lh - 4, top = bottom - tallest;
  std::size_t from = 0;     // the first column to draw
  bool each_column = true;  // put back under each column drawn (else under all at once)
  if (was && values.size() == was->size() + 1 && values.compare(0, was->size(), *was) == 0) {
    from = was->size();  // one more value: only its column
  } else if (was && !values.empty() && values.size() == was->size() &&
             values.compare(0, values.size() - 1, *was, 1, std::string::npos) == 0) {
    // Moved on by one: the columns slide a glyph to the left (the face is
    // the same along a row), and the newest one is drawn.
    const int moved = int(values.size() - 1) * gw;
    presenter.add({x, top, x + moved, bottom});
    XCopyArea(g_display, g_window, g_window, g_gc, x + gw, top, xf::side(moved), xf::side(tallest),
              x, top);
    from = values.size() - 1;
  } else {
    put_back({x, top, x + grid_.bar_w, bottom}, presenter);
    each_column = false;
  }
  for (std::size_t k = from; k < values.size(); ++k) {
    const int level = values[k], column = x + int(k) * gw;
    const int h = tallest * (level + 1) / 8;
    if (each_column) put_back({column, top, column + gw, bottom}, presenter);
    fills_.add(colours.steps[std::size_t(level)], column, bottom - h, gw - 1, h);
  }
}

// The bar, 4 pixels clear of the line's top and bottom, covers its face:
// only the runs of pixels whose state changed since `was` are filled anew
// (all of them without `was`).
void LiveGrid::draw_bar(int x, int y, const Segments& now, const Segments* was,
                        const GridColours& colours, CellPresenter& presenter) {
  const int lh = grid_.font.line_h;
  const BarEnds a = bar_ends(now, grid_.bar_w), b = was ? bar_ends(*was, grid_.bar_w) : a;
  int run_from = 0, run_to = 0, run_state = -1;
  auto flush_run = [&] {
    if (run_state < 0) return;
    presenter.add({x + run_from, y + 4, x + run_to, y + lh - 4});
    const Srgb c = run_state < kBarStates ? colours.states[std::size_t(run_state)] : colours.track;
    fills_.add(c, x + run_from, y + 4, run_to - run_from, lh - 8);
    run_state = -1;
  };
  std::size_t i = 0, j = 0;
  for (int from = 0; from < grid_.bar_w;) {
    while (a[i] <= from) ++i;  // the state at `from`, now and before
    while (b[j] <= from) ++j;
    const int to = std::min(a[i], b[j]);
    if (was == nullptr || i != j) {
      if (run_state != int(i) || run_to != from) {
        flush_run();
        run_from = from;
        run_state = int(i);
      }
      run_to = to;
    }
    from = to;
  }
  flush_run();
}
