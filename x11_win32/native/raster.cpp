// raster.cpp: the rasteriser's core: boxes, span lists, the clip region and
// painter every primitive writes through, and the copying primitives
// (set_pixel, fill_rect, blit). Lines are in raster_lines.cpp, wide pens in
// raster_stroke.cpp, shapes in raster_shapes.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster_internal.h"

namespace native {

// Turns drawing requests into clipped writes on a 32-bit pixel buffer. Each public primitive here
// builds a Painter, which reduces canvas and clip to one bounds box, plus bands of runs when an
// active clip does not hold exactly one box. Writes then go through span() or fill(), or, in blit,
// straight to memory within ranges the Painter supplies, and mark() records them. The destructor
// passes the accumulated box to the canvas's damage. Shapes gather spans through a SpanSink first,
// and finish_shape() must normalise those lists before subtract() can separate interior from
// outline.
void Box::unite(const Box& other) {
  if (other.empty()) return;
  // An empty box is replaced, not widened; otherwise uniting {5,5,8,8} into a default box would
  // give {0,0,8,8}.
  if (empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

// Disjoint inputs give an inverted box, such as x0 = 6, x1 = 4 for [0,4) and [6,9). empty()
// reports that as empty, so test it before using the extents.
Box Box::intersect(const Box& other) const {
  return {std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
          std::min(y1, other.y1)};
}

namespace {

typedef uint32_t Quad __attribute__((vector_size(16)));

// Sixteen words at a time, then four; the last four may overlap the four
// before them (the same words again), so short rows need no word-by-word tail.
// Inlined into the row loops, which make the colour's quad once.
inline __attribute__((always_inline)) void fill_run(uint32_t* p, size_t n, Quad q) {
  // The overlapping tail below starts at p + n - 4, which for fewer than four words would lie
  // before the row.
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) p[i] = q[0];
    return;
  }
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::memcpy(p + i, &q, sizeof q);
    std::memcpy(p + i + 4, &q, sizeof q);
    std::memcpy(p + i + 8, &q, sizeof q);
    std::memcpy(p + i + 12, &q, sizeof q);
  }
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, &q, sizeof q);
  // For n = 7 the loop above writes words 0..3 and this writes 3..6.
  if (i < n) std::memcpy(p + n - 4, &q, sizeof q);
}

Quad quad_of(uint32_t color) { return Quad{color, color, color, color}; }

// A row of pixels into a row it does not overlap. Short rows (a glyph's
// width) are most of what text copies: sixteen bytes at a time, the last
// sixteen overlapping the ones before, spare the call per row.
void copy_pixels(uint32_t* to, const uint32_t* from, size_t n) {
  if (n >= 64 || n < 4) {
    std::memcpy(to, from, n * sizeof(uint32_t));
    return;
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(to + i, from + i, 16);
  if (i < n) std::memcpy(to + n - 4, from + n - 4, 16);
}

}  // namespace

void fill_pixels(uint32_t* p, size_t n, uint32_t color) { fill_run(p, n, quad_of(color)); }

namespace raster_detail {

int64_t clamp_far(i128 v) { return int64_t(v < -kFar ? -kFar : v > kFar ? kFar : v); }

// The range is checked before the cast because converting an out-of-range double to an integer is
// undefined.
int64_t clamp_far(double v) {
  if (!(v > -double(kFar))) return -kFar;  // also NaN
  if (v > double(kFar)) return kFar;
  return int64_t(v);
}

// C++ division truncates towards zero, so a negative inexact quotient is one too high: -7 / 2
// gives -3 and is lowered to -4.
i128 floor_div(i128 num, i128 den) {
  i128 q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

i128 ceil_div(i128 num, i128 den) {
  i128 q = num / den;
  if (num % den != 0 && num > 0) ++q;
  return q;
}


void normalize(Spans& spans) {
  if (spans.empty()) return;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
  });
  // Compacts in place: spans[0..out] is the merged result, and out stays below k, so no unread
  // span is overwritten. [2,5) and [5,9) on one row become [2,9).
  size_t out = 0;
  for (size_t k = 1; k < spans.size(); ++k) {
    Span& last = spans[out];
    const Span& s = spans[k];
    if (s.y == last.y && s.x0 <= last.x1) {
      last.x1 = std::max(last.x1, s.x1);
    } else {
      spans[++out] = s;
    }
  }
  spans.resize(out + 1);
}

// Sweeps both sorted lists together. From [0,10), the cuts [2,4) and [6,12) leave [0,2) and [4,6);
// x is the first column not yet decided.
Spans subtract(const Spans& from, const Spans& cut) {
  Spans out;
  out.reserve(from.size());
  size_t c = 0;
  for (const Span& s : from) {
    while (c < cut.size() && (cut[c].y < s.y || (cut[c].y == s.y && cut[c].x1 <= s.x0))) ++c;
    int x = s.x0;
    // A separate index is used because a wide cut may also reach the next span of the row; c moves
    // on only past cuts that end before a span starts.
    for (size_t k = c; k < cut.size() && cut[k].y == s.y && cut[k].x0 < s.x1; ++k) {
      if (cut[k].x0 > x) out.push_back({s.y, x, cut[k].x0});
      x = std::max(x, cut[k].x1);
    }
    if (x < s.x1) out.push_back({s.y, x, s.x1});
  }
  return out;
}

// Clipping happens in 64 bits, so the narrowing to int below only sees values inside the bounds.
void SpanSink::add(int64_t y, int64_t x0, int64_t x1) {
  if (y < bounds_.y0 || y >= bounds_.y1) return;
  if (x0 < bounds_.x0) x0 = bounds_.x0;
  if (x1 > bounds_.x1) x1 = bounds_.x1;
  if (x0 < x1) out_.push_back({int(y), int(x0), int(x1)});
}

void SpanSink::add_real(int64_t y, double xl, double xr) {
  if (std::isnan(xl) || std::isnan(xr)) return;
  const double lo = std::max(xl, double(bounds_.x0)), hi = std::min(xr, double(bounds_.x1));
  if (!(lo < hi)) return;
  // Rounding both ends up keeps the half-open rule: 2.3 to 5.0 gives columns 3 and 4, and two
  // spans sharing a real edge neither overlap nor leave a gap.
  add(y, int64_t(std::ceil(lo)), int64_t(std::ceil(hi)));
}

// ---- Painter ------------------------------------------------------------------------

Painter::Painter(Canvas& canvas, const Clip* clip) : canvas_(canvas) {
  // Returning early leaves bounds_ empty, which turns every later span() and fill() into a no-op.
  if (!canvas.px || canvas.width <= 0 || canvas.height <= 0) return;
  bounds_ = {0, 0, canvas.width, canvas.height};
  if (!clip || !clip->active) return;
  if (clip->boxes.size() == 1)  // one box is its own region: no bands to build
    bounds_ = clip->boxes[0].intersect(bounds_);
  else
    build_region(*clip);
}

Painter::~Painter() {
  if (canvas_.damage) canvas_.damage->unite(written_);
}

// Clip boxes may overlap; cutting them into bands of disjoint runs makes each
// pixel of the region belong to exactly one run.
void Painter::build_region(const Clip& clip) {
  banded_ = true;
  const Box canvas_box = bounds_;
  // Regrown below from the bands, so it ends as the region's bounding box, or stays empty when no
  // clip box meets the canvas.
  bounds_ = {};
  std::vector<Box> boxes;
  boxes.reserve(clip.boxes.size());
  std::vector<int> edges;
  for (const Box& b : clip.boxes) {
    const Box c = b.intersect(canvas_box);
    if (c.empty()) continue;
    boxes.push_back(c);
    edges.push_back(c.y0);
    edges.push_back(c.y1);
  }
  if (boxes.empty()) return;
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });

  std::vector<Box> active;
  std::vector<Run> row;
  size_t next = 0;
  // No box starts or ends between two neighbouring edges, so one run list serves the whole strip.
  // Boxes on rows 0..10 and 5..15 give strips 0..5, 5..10 and 10..15.
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const int ya = edges[k], yb = edges[k + 1];
    while (next < boxes.size() && boxes[next].y0 <= ya) active.push_back(boxes[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [ya](const Box& b) { return b.y1 <= ya; }),
                 active.end());
    // A vertical gap between boxes gets no band; band_for() then returns null for its rows.
    if (active.empty()) continue;
    row.clear();
    for (const Box& b : active) row.push_back({b.x0, b.x1});
    std::sort(row.begin(), row.end(), [](const Run& a, const Run& b) { return a.x0 < b.x0; });
    size_t out = 0;
    for (size_t j = 1; j < row.size(); ++j) {
      if (row[j].x0 <= row[out].x1) {
        row[out].x1 = std::max(row[out].x1, row[j].x1);
      } else {
        row[++out] = row[j];
      }
    }
    row.resize(out + 1);
    // A strip that directly continues the previous band with identical runs extends it, so boxes
    // stacked flush with equal columns form one band.
    if (!bands_.empty() && bands_.back().y1 == ya &&
        bands_.back().end - bands_.back().begin == row.size() &&
        std::equal(row.begin(), row.end(), runs_.begin() + long(bands_.back().begin),
                   [](const Run& a, const Run& b) { return a.x0 == b.x0 && a.x1 == b.x1; })) {
      bands_.back().y1 = yb;
    } else {
      bands_.push_back({ya, yb, runs_.size(), runs_.size() + row.size()});
      runs_.insert(runs_.end(), row.begin(), row.end());
    }
    bounds_.unite({row.front().x0, ya, row.back().x1, yb});
  }
}

const Painter::Band* Painter::band_for(int y) const {
  // Bands are sorted and disjoint, so the first one ending below y is the sole candidate. With
  // bands 0..5 and 8..12, row 6 finds the second, and its y0 rejects it.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                             [](int v, const Band& b) { return v < b.y1; });
  if (it == bands_.end() || it->y0 > y) return nullptr;
  return &*it;
}

void Painter::mark(int x0, int y0, int x1, int y1) { written_.unite({x0, y0, x1, y1}); }

void Painter::span(int y, int x0, int x1, uint32_t color, Rop rop) {
  if (rop == Rop::Nop) return;
  if (rop == Rop::Black) color = 0, rop = Rop::Copy;
  if (rop == Rop::White) color = 0xffffff, rop = Rop::Copy;
  // The top byte is kept out of the colour here, and out of the inverted result in Not.
  color &= 0xffffff;
  for_runs(y, x0, x1, false, [&](int a, int b) {
    uint32_t* p = canvas_.px + size_t(y) * size_t(canvas_.width) + size_t(a);
    const size_t n = size_t(b - a);
    switch (rop) {
      case Rop::Xor:
        for (size_t k = 0; k < n; ++k) p[k] ^= color;
        break;
      case Rop::Not:
        for (size_t k = 0; k < n; ++k) p[k] = ~p[k] & 0xffffff;
        break;
      default:
        fill_pixels(p, n, color);
        break;
    }
    mark(a, y, b, y + 1);
  });
}

void Painter::spans(const Spans& list, uint32_t color, Rop rop) {
  for (const Span& s : list) span(s.y, s.x0, s.x1, color, rop);
}

void Painter::fill(Box box, uint32_t color) {
  // For a banded region bounds_ is only the enclosing box, so the bands must still cut the result
  // further.
  box = box.intersect(bounds_);
  if (box.empty()) return;
  color &= 0xffffff;
  const size_t stride = size_t(canvas_.width);
  if (!banded_) {
    uint32_t* row = canvas_.px + size_t(box.y0) * stride;
    // Stride equals width, so full-width rows are contiguous and fill as one run.
    if (box.x0 == 0 && box.x1 == canvas_.width) {
      fill_pixels(row, size_t(box.y1 - box.y0) * stride, color);
    } else {
      const Quad q = quad_of(color);
      for (int y = box.y0; y < box.y1; ++y, row += stride)
        fill_run(row + box.x0, size_t(box.x1 - box.x0), q);
    }
    mark(box.x0, box.y0, box.x1, box.y1);
    return;
  }
  const Quad q = quad_of(color);
  for (const Band& band : bands_) {
    const int y0 = std::max(band.y0, box.y0), y1 = std::min(band.y1, box.y1);
    if (y0 >= y1) continue;
    for (size_t k = band.begin; k < band.end; ++k) {
      const int x0 = std::max(runs_[k].x0, box.x0), x1 = std::min(runs_[k].x1, box.x1);
      if (x0 >= x1) continue;
      for (int y = y0; y < y1; ++y)
        fill_run(canvas_.px + size_t(y) * stride + size_t(x0), size_t(x1 - x0), q);
      mark(x0, y0, x1, y1);
    }
  }
}

bool thin_pen(const Pen& pen) { return pen.width <= 1; }

// Sorts and merges the caller's lists in place. Removing the pen from the interior matters for
// Xor, where a shared pixel would otherwise be changed by both colours.
void finish_shape(Painter& painter, const Paint& paint, Spans& pen, Spans* fill) {
  normalize(pen);
  if (fill) {
    normalize(*fill);
    painter.spans(subtract(*fill, pen), paint.fill_color, paint.rop);
  }
  painter.spans(pen, paint.pen.color, paint.rop);
}

}  // namespace raster_detail

using namespace raster_detail;

void set_pixel(Canvas& canvas, const Clip* clip, int x, int y, uint32_t color) {
  Painter painter(canvas, clip);
  // x + 1 would overflow, and no canvas is wide enough to have this column.
  if (x == INT32_MAX) return;
  painter.span(y, x, x + 1, color, Rop::Copy);
}

void fill_rect(Canvas& canvas, const Clip* clip, int left, int top, int right, int bottom,
               uint32_t color) {
  Painter painter(canvas, clip);
  painter.fill({left, top, right, bottom}, color);
}

void fill_boxes(Canvas& canvas, const Clip* clip, const Box* boxes, size_t count, uint32_t color) {
  // One Painter serves all the boxes, so the clip region is built once.
  Painter painter(canvas, clip);
  for (size_t i = 0; i < count; ++i) painter.fill(boxes[i], color);
}

// Rows and runs are visited in the order that reads every source pixel
// before a previous write on the same buffer could change it (memmove's rule).
void blit(Canvas& dst, const Clip* clip, int dst_x, int dst_y, const Canvas& src, int src_x,
          int src_y, int w, int h) {
  Painter painter(dst, clip);
  if (painter.empty() || w <= 0 || h <= 0 || !src.px || src.width <= 0 || src.height <= 0)
    return;
  // Source position is destination minus this offset; 64 bits because the difference of two ints
  // may not fit in one.
  const int64_t ox = int64_t{dst_x} - src_x, oy = int64_t{dst_y} - src_y;
  const Box& b = painter.bounds();
  // Intersects the requested block, the source image shifted into destination coordinates, and the
  // clip bounds. With dst_x = 10, src_x = -3, w = 8 and a source 4 wide, ox is 13 and columns
  // 13..16 are copied, if the bounds allow.
  const int64_t x0 = std::max({int64_t{dst_x}, ox, int64_t{b.x0}});
  const int64_t x1 = std::min({int64_t{dst_x} + w, ox + src.width, int64_t{b.x1}});
  const int64_t y0 = std::max({int64_t{dst_y}, oy, int64_t{b.y0}});
  const int64_t y1 = std::min({int64_t{dst_y} + h, oy + src.height, int64_t{b.y1}});
  if (x0 >= x1 || y0 >= y1) return;
  const bool same = src.px == dst.px;
  // Moving down by one, a top-first copy would write row 5 and then read it as the source of row
  // 6.
  const bool upward = same && oy > 0;               // copy bottom row first
  const bool leftward = same && oy == 0 && ox > 0;  // copy right run first
  const size_t dstride = size_t(dst.width), sstride = size_t(src.width);
  if (!painter.banded()) {  // every row is [x0, x1) whole
    const bool apart = !(same && oy == 0);  // no row overlaps the one it is copied from
    const int64_t first = upward ? y1 - 1 : y0;
    const ptrdiff_t dstep = upward ? -ptrdiff_t(dstride) : ptrdiff_t(dstride);
    const ptrdiff_t sstep = upward ? -ptrdiff_t(sstride) : ptrdiff_t(sstride);
    // Positions are kept as signed offsets, since an upward walk may step below zero after its
    // last row.
    ptrdiff_t d = ptrdiff_t(first) * ptrdiff_t(dstride) + ptrdiff_t(x0);
    ptrdiff_t s = ptrdiff_t(first - oy) * ptrdiff_t(sstride) + ptrdiff_t(x0 - ox);
    const size_t n = size_t(x1 - x0);
    for (int64_t k = 0; k < y1 - y0; ++k, d += dstep, s += sstep) {
      if (apart)
        copy_pixels(dst.px + d, src.px + s, n);
      else
        std::memmove(dst.px + d, src.px + s, n * sizeof(uint32_t));
    }
    painter.mark(int(x0), int(y0), int(x1), int(y1));
    return;
  }
  for (int64_t k = 0; k < y1 - y0; ++k) {
    const int y = int(upward ? y1 - 1 - k : y0 + k);
    uint32_t* drow = dst.px + size_t(y) * dstride;
    const uint32_t* srow = src.px + size_t(y - oy) * sstride;
    // Only whole runs need ordering here; memmove deals with overlap inside a run.
    painter.for_runs(y, int(x0), int(x1), leftward, [&](int a, int e) {
      std::memmove(drow + a, srow + (a - ox), size_t(e - a) * sizeof(uint32_t));
      painter.mark(a, y, e, y + 1);
    });
  }
}

}  // namespace native
