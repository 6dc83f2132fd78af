// live_grid.cpp: the grid's colours, the saved face it redraws cells on, the
// presentation of changed cells in few requests, and the drawing of cells,
// legend and row labels.
#include "live_grid.h"

#include <algorithm>
#include <cstdio>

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
// everything drawn since the last flush: neighbouring cells go out together,
// while cells far apart go out one by one rather than with all between them.
class CellPresenter {
 public:
  ~CellPresenter() { flush(); }
  void add(const WindowArea& r) {
    if (pending_ > 0 && area_of(unite(box_, r)) > 2 * (pending_ + area_of(r))) flush();
    box_ = pending_ > 0 ? unite(box_, r) : r;
    pending_ += area_of(r);
  }
  void flush() {
    if (pending_ > 0) XFlush(g_display);
    pending_ = 0;
  }

 private:
  WindowArea box_;
  long long pending_ = 0;  // pixels drawn since the last flush
};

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
  if (pixmap_ == 0 || area.w() != area_.w() || area.h() != area_.h()) {
    if (pixmap_ != 0) XFreePixmap(g_display, pixmap_);
    pixmap_ = XCreatePixmap(g_display, g_window, xf::side(area.w()), xf::side(area.h()),
                            unsigned(TMXDefaultDepth(g_display, TMXDefaultScreen(g_display))));
  }
  if (gc_ == nullptr) gc_ = XCreateGC(g_display, g_window, 0, nullptr);
  area_ = area;
  if (pixmap_ != 0 && gc_ != nullptr)
    XCopyArea(g_display, g_window, pixmap_, gc_, area.x1, area.y1, xf::side(area.w()),
              xf::side(area.h()), 0, 0);
}

bool SavedArea::restore(const WindowArea& part) const {
  if (pixmap_ == 0 || gc_ == nullptr) return false;
  XCopyArea(g_display, pixmap_, g_window, gc_, part.x1 - area_.x1, part.y1 - area_.y1,
            xf::side(part.w()), xf::side(part.h()), part.x1, part.y1);
  return true;
}

LiveGrid::Arranged LiveGrid::arrange(const WindowArea& view, const std::vector<LiveCpu>& cpus,
                                     XFontStruct* font) {
  const WindowArea area{view.x1 + kGridInset, view.y1 + kGridInset, view.x2 - kGridInset,
                        view.y2 - kGridInset};
  int widest = 0;
  for (const LiveCpu& cpu : cpus) widest = std::max(widest, cpu.cpu);
  const CellMetrics metrics =
      font ? CellMetrics{XTextWidth(font, "0", 1), font->ascent + font->descent + 4}
           : CellMetrics{};
  const CpuGrid fresh = layout_cpus(int(cpus.size()), widest, area.w(), area.h(), metrics);
  bool same = font == font_ && area == area_ && same_layout(fresh, grid_) &&
              numbers_.size() == cpus.size();
  for (std::size_t i = 0; same && i < cpus.size(); ++i) same = numbers_[i] == cpus[i].cpu;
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
  drawn_.assign(cpus.size(), Picture{});
  numbers_.assign(cpus.size(), -1);
  draw_labels(cpus, colours);
  CellPresenter presenter;
  const Picture nothing;
  for (std::size_t i = 0; i < cpus.size() && int(i) < grid_.cpus; ++i) {
    const Picture now = picture_of(cpus[i]);
    draw_cell(int(i), cpus[i], now, nothing, colours, presenter);
    drawn_[i] = now;
  }
}

void LiveGrid::draw_changed(const std::vector<LiveCpu>& cpus, const GridColours& colours) {
  if (grid_.form == CellForm::none || font_ == nullptr) return;
  CellPresenter presenter;
  for (std::size_t i = 0; i < cpus.size() && i < drawn_.size(); ++i) {
    const Picture now = picture_of(cpus[i]);
    if (now == drawn_[i] && numbers_[i] == cpus[i].cpu) continue;
    draw_cell(int(i), cpus[i], now, drawn_[i], colours, presenter);
    drawn_[i] = now;
  }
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
  const int gw = grid_.font.glyph_w, lh = grid_.font.line_h;
  const bool renumbered = numbers_[std::size_t(i)] != cpu.cpu;
  numbers_[std::size_t(i)] = cpu.cpu;
  auto part = [&](int px, int py, int pw, int ph) {
    const WindowArea r{x + px, y + py, x + px + pw, y + py + ph};
    presenter.add(r);
    face_.restore(r);
  };

  if (grid_.form == CellForm::tiles) {
    presenter.add({x, y, x + c.w, y + c.h});
    fill(colours.steps[std::size_t(now.level)], x, y, c.w, c.h);
    if (grid_.number_inside) {
      char digits[16];
      const int n = std::snprintf(digits, sizeof digits, "%d", cpu.cpu);
      const int tx = x + (c.w - n * gw) / 2;
      const int ty = y + (c.h - lh) / 2;
      text(font_, colours.step_text[std::size_t(now.level)], tx, ty, digits, n);
    }
    return;
  }

  const int percent_x = (grid_.number_chars + 1) * gw;
  if (renumbered) {
    part(0, 0, percent_x, lh);
    number_text(font_, colours.text, x, y, cpu.cpu, grid_.number_chars);
  }
  if (renumbered || now.tenths != before.tenths) {
    part(percent_x, 0, grid_.bar_x - percent_x, lh);
    char percent[16];
    const int n = std::snprintf(percent, sizeof percent, "%5.1f%%", now.tenths / 10.0);
    text(font_, colours.text, x + percent_x, y, percent, std::min(n, int(sizeof percent) - 1));
  }
  if (renumbered || now.segments != before.segments) {
    // The bar: 4 pixels clear of the line's top and bottom.
    part(grid_.bar_x, 0, grid_.bar_w, lh);
    fill(colours.track, x + grid_.bar_x, y + 4, grid_.bar_w, lh - 8);
    int at = x + grid_.bar_x;
    for (int k = 0; k < kBarStates; ++k) {
      const int length = now.segments[std::size_t(k)];
      fill(colours.states[std::size_t(k)], at, y + 4, length, lh - 8);
      at += length;
    }
  }
  if (grid_.form != CellForm::full || (!renumbered && now.history == before.history)) return;
  // One column per value, a glyph wide, as tall as its block glyph would be.
  const std::string& values = now.history;
  const int hx = x + grid_.bar_x, hy = y + lh, bottom = y + 2 * lh - 2, tallest = lh - 4;
  std::size_t from = 0;    // the first column to draw
  bool each_column = true;  // put back under each column drawn (else under all at once)
  const std::string& was = before.history;
  if (!renumbered && values.size() == was.size() + 1 && values.compare(0, was.size(), was) == 0) {
    from = was.size();  // one more value: only its column
  } else if (!renumbered && !values.empty() && values.size() == was.size() &&
             values.compare(0, values.size() - 1, was, 1, std::string::npos) == 0) {
    // Moved on by one: the columns slide a glyph to the left (the face is
    // the same along a row), and the newest one is drawn.
    const int moved = int(values.size() - 1) * gw;
    presenter.add({hx, hy, hx + moved + gw, hy + lh});
    XCopyArea(g_display, g_window, g_window, g_gc, hx + gw, hy, xf::side(moved), xf::side(lh), hx,
              hy);
    from = values.size() - 1;
  } else {
    part(grid_.bar_x, lh, grid_.bar_w, lh);
    each_column = false;
  }
  for (std::size_t k = from; k < values.size(); ++k) {
    const int level = values[k];
    const int h = tallest * (level + 1) / 8;
    if (each_column) part(grid_.bar_x + int(k) * gw, lh, gw, lh);
    fill(colours.steps[std::size_t(level)], hx + int(k) * gw, bottom - h, gw - 1, h);
  }
}
