// The card rasterisers (with alpha, and opaque over a backdrop), the card
// cache, each cached card's plan of opaque and blended rectangles, and
// draw_card's compositing by those rectangles.
#include "xf_card.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "xf_colour.h"
#include "xf_design.h"

namespace xf {
namespace {

// Larger bitmaps are refused (the caller then draws flat): no control is
// near this size, and it keeps the arithmetic below far from overflow.
constexpr int64_t kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 25;

int channel(double value) {
  const long v = std::lround(value);
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

uint32_t pack(int alpha, int r, int g, int b) {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// What one bitmap pixel is made of, before it is finished with or without
// alpha: the face coverage c over a shadow of strength sa.
struct Sample {
  double shadow;  // sa
  double cover;   // c, at most 1
  Srgb colour;    // row colour moved towards the border band (valid when c > 0)
};

// Walks every bitmap pixel; `interior(row colour)` finishes the pixels the
// shortcut covers, `edge(row colour, sample)` all others.
template <typename Interior, typename Edge>
std::vector<uint32_t> rasterise(const CardLook& look, int& out_width, int& out_height,
                                Interior interior, Edge edge) {
  out_width = 0;
  out_height = 0;
  const int W = look.width, H = look.height, R = look.radius, B = look.border_width;
  const int m = card_margin(look);
  const int64_t bw = int64_t{W} + 2 * int64_t{m};
  const int64_t bh = int64_t{H} + 2 * int64_t{m};
  if (W <= 0 || H <= 0 || bw > kMaxBitmapSide || bh > kMaxBitmapSide ||
      bw * bh > kMaxBitmapPixels)
    return {};

  const bool has_shadow = look.shadow_alpha > 0;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(bw * bh), 0u);
  for (int row = 0; row < bh; ++row) {
    const int y = row - m;
    const double t = H < 2 ? 0.0 : std::clamp(static_cast<double>(y) / (H - 1), 0.0, 1.0);
    const Srgb row_colour = mix(look.top, look.bottom, t);
    const bool interior_row = B < y && y < H - B - 1;
    uint32_t* out = &pixels[static_cast<std::size_t>(row * bw)];
    for (int col = 0; col < bw; ++col) {
      const int x = col - m;
      if (interior_row && R < x && x < W - R - 1 && B < x && x < W - B - 1) {
        out[col] = interior(row_colour);
        continue;
      }
      Sample s{0.0, 0.0, row_colour};
      if (has_shadow) {
        const double ds = card_distance(x + 0.5, y - look.shadow_dy + 0.5, W, H, R);
        s.shadow = look.shadow_alpha * card_shadow_weight(ds, look.shadow_blur);
      }
      const double d = card_distance(x + 0.5, y + 0.5, W, H, R);
      s.cover = card_face_coverage(d);
      if (s.cover > 0 && B > 0 && d > -B)
        s.colour = mix(row_colour, look.border_color, std::clamp((d + B) / B, 0.0, 1.0));
      out[col] = edge(row_colour, s);
    }
  }
  out_width = static_cast<int>(bw);
  out_height = static_cast<int>(bh);
  return pixels;
}

// The card word s (alpha a) over the read-back pixel p: per channel
// (s * a + p * (255 - a)) / 255, truncated, which is s's colour at a = 255
// and p's at a = 0. Red and blue share one word in 16-bit lanes (no lane
// exceeds 255 * 255), and x / 255 == (x + 1 + (x >> 8)) >> 8 for every
// such x, so there are neither branches nor divisions. `Words` is one
// 32-bit word or a vector of them, blended lane by lane.
template <typename Words>
inline Words blend_words(Words s, Words p) {
  const Words a = s >> 24, na = 255 - a;
  const Words rb = (s & 0xff00ff) * a + (p & 0xff00ff) * na;
  const Words g = ((s >> 8) & 0xff) * a + ((p >> 8) & 0xff) * na;
  const Words rb255 = ((rb + 0x10001 + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
  const Words g255 = (g + 1 + (g >> 8)) >> 8;
  return rb255 | g255 << 8;
}

// Four words in one vector register (g++ and clang++ vector extension).
typedef uint32_t Word4 __attribute__((vector_size(16)));

// Blends n card words over the window pixels in `under`, in place, four at
// a time while four remain.
void blend_row(const uint32_t* card, uint32_t* under, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Word4 s, p;
    std::memcpy(&s, card + i, sizeof s);
    std::memcpy(&p, under + i, sizeof p);
    p = blend_words(s, p);
    std::memcpy(under + i, &p, sizeof p);
  }
  for (; i < n; ++i) under[i] = blend_words(card[i], under[i]);
}

// Puts the w x h block of words at `words` (rows `stride` words apart, kept
// by the caller) at (x, y). Alpha bytes are ignored by the display layer.
bool put_block(Display* display, Drawable drawable, GC gc, const uint32_t* words, int stride,
               int w, int h, int x, int y) {
  const int screen = TMXDefaultScreen(display);
  // The image only lends the words to XPutImage, which reads them.
  XImage* image = XCreateImage(display, TMXDefaultVisual(display, screen),
                               static_cast<unsigned>(TMXDefaultDepth(display, screen)), ZPixmap,
                               0, reinterpret_cast<char*>(const_cast<uint32_t*>(words)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32,
                               stride * 4);
  if (image == nullptr) return false;
  image->byte_order = LSBFirst;
  XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr;  // the words are not the image's to free
  XDestroyImage(image);
  return true;
}

// --- Where a cached card needs what -------------------------------------
//
// Each bitmap row is reduced to the columns [lo, hi) holding alpha and its
// longest run [o0, o1) of alpha 255; equal consecutive rows form groups.
// Groups are then merged into bands (extent: the union; opaque run: the
// intersection), each band one opaque rectangle between two blended ones,
// choosing the cheapest split of the rows by a simple cost model. Blending
// a pixel of alpha 0 or 255 is exact, so a split only moves work, never
// changes a pixel.

struct RowSpan {
  int lo = 0, hi = 0;  // alpha > 0 only inside; lo == hi: a clear row
  int o0 = 0, o1 = 0;  // alpha 255 throughout; empty when o1 <= o0
};

struct Band {
  int y0 = 0, y1 = 0;  // rows
  RowSpan span;
};

// Relative costs of compositing, per pixel and per rectangle (one read-back
// or put); a band of more groups than this is never worth considering.
constexpr int64_t kBlendCost = 4;  // read back, blend, write
constexpr int64_t kCopyCost = 1;   // write
constexpr int64_t kRectCost = 1024;
constexpr std::size_t kMaxGroupsPerBand = 64;

inline uint32_t alpha_of(uint32_t word) { return word >> 24; }

RowSpan row_span(const uint32_t* row, int width) {
  RowSpan s;
  int lo = 0, hi = width;
  while (lo < hi && alpha_of(row[lo]) == 0) ++lo;
  while (hi > lo && alpha_of(row[hi - 1]) == 0) --hi;
  s.lo = s.o0 = s.o1 = lo;
  s.hi = hi;
  for (int x = lo; x < hi;) {
    int end = x;
    while (end < hi && alpha_of(row[end]) == 255) ++end;
    if (end - x > s.o1 - s.o0) {
      s.o0 = x;
      s.o1 = end;
    }
    x = end + 1;
  }
  return s;
}

bool same_span(const RowSpan& a, const RowSpan& b) {
  return a.lo == b.lo && a.hi == b.hi && a.o0 == b.o0 && a.o1 == b.o1;
}
bool clear(const Band& b) { return b.span.lo == b.span.hi; }
int opaque_width(const RowSpan& s) { return std::max(s.o1 - s.o0, 0); }

int64_t band_cost(const Band& b) {
  if (clear(b)) return 0;
  const int64_t rows = b.y1 - b.y0, ow = opaque_width(b.span);
  const int64_t rects = ow == 0 ? 1 : 1 + (b.span.o0 > b.span.lo) + (b.span.hi > b.span.o1);
  return rects * kRectCost + rows * (b.span.hi - b.span.lo - ow) * kBlendCost +
         rows * ow * kCopyCost;
}

// Two bands of adjacent rows as one; neither may be clear.
Band merged(const Band& a, const Band& b) {
  Band m{std::min(a.y0, b.y0), std::max(a.y1, b.y1), a.span};
  m.span.lo = std::min(a.span.lo, b.span.lo);
  m.span.hi = std::max(a.span.hi, b.span.hi);
  m.span.o0 = std::max(a.span.o0, b.span.o0);
  m.span.o1 = std::min(a.span.o1, b.span.o1);
  return m;
}

void add_rect(std::vector<CardRect>& to, const Band& b, int x0, int x1) {
  if (x1 > x0) to.push_back({x0, b.y0, x1 - x0, b.y1 - b.y0});
}

void add_band(CachedCard& card, const Band& b) {
  const RowSpan& s = b.span;
  if (opaque_width(s) == 0) {
    add_rect(card.blended, b, s.lo, s.hi);
    return;
  }
  add_rect(card.blended, b, s.lo, s.o0);
  add_rect(card.opaque, b, s.o0, s.o1);
  add_rect(card.blended, b, s.o1, s.hi);
}

// The part of `r` inside the visible bitmap area `v`; false when none.
bool visible_part(const CardRect& r, const CardRect& v, CardRect& out) {
  const int x0 = std::max(r.x, v.x), y0 = std::max(r.y, v.y);
  const int x1 = std::min(r.x + r.w, v.x + v.w), y1 = std::min(r.y + r.h, v.y + v.h);
  if (x0 >= x1 || y0 >= y1) return false;
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

enum class Blended { kDrawn, kReadFailed, kPutFailed };

// Reads back the window under bitmap rectangle `r` (bitmap top-left at
// (bx, by)), blends the card over it and puts the result; nothing is drawn
// when the read-back fails.
Blended blend_rect(Display* display, Drawable drawable, GC gc, const CachedCard& card,
                   const CardRect& r, int bx, int by) {
  XImage* back = XGetImage(display, drawable, bx + r.x, by + r.y, static_cast<unsigned>(r.w),
                           static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
  if (back == nullptr || back->data == nullptr) {
    if (back) XDestroyImage(back);
    return Blended::kReadFailed;
  }
  // Whole words are blended where they lie; other layouts are copied out
  // through the per-pixel read first.
  std::vector<uint32_t> copied;
  uint32_t* under = reinterpret_cast<uint32_t*>(back->data);
  int stride = back->bytes_per_line / 4;
  if (back->bits_per_pixel != 32 || back->byte_order != LSBFirst || back->bytes_per_line % 4) {
    copied.resize(static_cast<std::size_t>(r.w) * r.h);
    for (int row = 0; row < r.h; ++row)
      for (int col = 0; col < r.w; ++col)
        copied[static_cast<std::size_t>(row) * r.w + col] = XGetPixel(back, col, row);
    under = copied.data();
    stride = r.w;
  }
  for (int row = 0; row < r.h; ++row)
    blend_row(&card.pixels[static_cast<std::size_t>(r.y + row) * card.width + r.x],
              under + static_cast<std::ptrdiff_t>(row) * stride, r.w);
  const bool put = put_block(display, drawable, gc, under, stride, r.w, r.h, bx + r.x, by + r.y);
  XDestroyImage(back);
  return put ? Blended::kDrawn : Blended::kPutFailed;
}

}  // namespace

void plan_card(CachedCard& card) {
  std::vector<Band> groups;
  for (int row = 0; row < card.height; ++row) {
    const RowSpan s =
        row_span(&card.pixels[static_cast<std::size_t>(row) * card.width], card.width);
    if (!groups.empty() && same_span(groups.back().span, s))
      ++groups.back().y1;
    else
      groups.push_back({row, row + 1, s});
  }
  // best[j]: the cheapest cover of groups [0, j); its last band starts at
  // group from[j]. Bands do not reach across clear groups.
  const std::size_t n = groups.size();
  std::vector<int64_t> best(n + 1, 0);
  std::vector<std::size_t> from(n + 1, 0);
  for (std::size_t j = 1; j <= n; ++j) {
    Band band = groups[j - 1];
    best[j] = best[j - 1] + band_cost(band);
    from[j] = j - 1;
    if (clear(band)) continue;
    for (std::size_t i = j - 1; i > 0 && j - i < kMaxGroupsPerBand && !clear(groups[i - 1]);
         --i) {
      band = merged(groups[i - 1], band);
      const int64_t cost = best[i - 1] + band_cost(band);
      if (cost < best[j]) {
        best[j] = cost;
        from[j] = i - 1;
      }
    }
  }
  card.opaque.clear();
  card.blended.clear();
  for (std::size_t j = n; j > 0; j = from[j]) {
    Band band = groups[j - 1];
    for (std::size_t i = j - 1; i > from[j]; --i) band = merged(groups[i - 1], band);
    add_band(card, band);
  }
}

bool operator==(const CardKey& a, const CardKey& b) {
  return a.width == b.width && a.height == b.height && a.radius == b.radius &&
         a.border_width == b.border_width && a.shadow_dy == b.shadow_dy &&
         a.shadow_blur == b.shadow_blur && a.shadow_alpha == b.shadow_alpha && a.top == b.top &&
         a.bottom == b.bottom && a.border_color == b.border_color && a.backdrop == b.backdrop;
}

std::size_t CardKeyHash::operator()(const CardKey& key) const {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t h = 14695981039346656037ull;
  auto mix_in = [&h](int64_t value) { h = (h ^ static_cast<uint64_t>(value)) * kPrime; };
  for (int value : {key.width, key.height, key.radius, key.border_width, key.shadow_dy,
                    key.shadow_blur})
    mix_in(value);
  h ^= static_cast<uint64_t>(std::hash<double>()(key.shadow_alpha));
  h *= kPrime;
  for (const Srgb& c : {key.top, key.bottom, key.border_color, key.backdrop})
    mix_in(int64_t{c.r} * 65536 + int64_t{c.g} * 256 + c.b);
  return static_cast<std::size_t>(h);
}

CardCache& card_cache() {
  static CardCache cache;
  return cache;
}

double card_distance(double px, double py, int w, int h, int r) {
  const double qx = std::fabs(px - w / 2.0) - (w / 2.0 - r);
  const double qy = std::fabs(py - h / 2.0) - (h / 2.0 - r);
  const double ox = std::max(qx, 0.0);
  const double oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

double card_face_coverage(double d) { return std::min(0.5 - d, 1.0); }

double card_shadow_weight(double ds, int blur) {
  const double s = 0.5 - ds / std::max(blur, 1);
  if (s >= 1) return 1.0;
  return s > 0 ? s * s * (3 - 2 * s) : 0.0;
}

int card_margin(const CardLook& look) {
  if (!(look.shadow_alpha > 0)) return 2;
  const int64_t m = std::llabs(int64_t{look.shadow_dy}) + std::max(look.shadow_blur, 1) + 2;
  return static_cast<int>(std::min<int64_t>(m, kMaxBitmapSide));
}

std::vector<uint32_t> render_card_rgba(const CardLook& look, int& out_width, int& out_height) {
  return rasterise(
      look, out_width, out_height,
      [](const Srgb& row) { return pack(255, channel(row.r), channel(row.g), channel(row.b)); },
      [](const Srgb&, const Sample& s) -> uint32_t {
        if (s.cover <= 0) return s.shadow <= 0 ? 0u : pack(channel(255 * s.shadow), 0, 0, 0);
        const double a = s.shadow * (1 - s.cover) + s.cover;
        const double k = s.cover / a;
        return pack(channel(255 * a), channel(s.colour.r * k), channel(s.colour.g * k),
                    channel(s.colour.b * k));
      });
}

std::vector<uint32_t> render_card(const CardLook& look, int& out_width, int& out_height) {
  const Srgb bd = look.backdrop;
  return rasterise(
      look, out_width, out_height,
      [](const Srgb& row) { return pack(0, channel(row.r), channel(row.g), channel(row.b)); },
      [bd](const Srgb&, const Sample& s) -> uint32_t {
        const double br = std::lround(bd.r - bd.r * s.shadow);
        const double bg = std::lround(bd.g - bd.g * s.shadow);
        const double bb = std::lround(bd.b - bd.b * s.shadow);
        if (s.cover <= 0) return pack(0, channel(br), channel(bg), channel(bb));
        const double c = s.cover;
        return pack(0, channel(br + (s.colour.r - br) * c), channel(bg + (s.colour.g - bg) * c),
                    channel(bb + (s.colour.b - bb) * c));
      });
}

bool draw_card(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2,
               int radius, Srgb top, Srgb bottom, Srgb border_color, double strength,
               const Srgb* backdrop) {
  const int64_t W64 = int64_t{x2} - x1, H64 = int64_t{y2} - y1;
  if (W64 <= 2 || H64 <= 2 || display == nullptr) return false;
  if (W64 > kMaxBitmapSide || H64 > kMaxBitmapSide) return false;
  const int W = static_cast<int>(W64), H = static_cast<int>(H64);
  const int screen = TMXDefaultScreen(display);
  const Visual* visual = TMXDefaultVisual(display, screen);
  if (visual == nullptr || visual->c_class != TrueColor || TMXDefaultDepth(display, screen) < 24)
    return false;

  const Design& design = design_ref();
  CardKey key;
  key.width = W;
  key.height = H;
  key.radius = std::min(radius, std::min(W, H) / 2);
  key.border_width = design.card_border;
  key.shadow_dy = design.shadow_dy;
  key.shadow_blur = design.shadow_blur;
  key.shadow_alpha = strength * design.shadow_alpha;
  key.top = top;
  key.bottom = bottom;
  key.border_color = border_color;
  key.backdrop = backdrop ? *backdrop : design.backdrop;

  CardCache& cache = card_cache();
  auto found = cache.find(key);
  if (found == cache.end()) {
    CachedCard card;
    card.pixels = render_card_rgba(key, card.width, card.height);
    if (card.pixels.empty()) return false;
    card.margin = card_margin(key);
    plan_card(card);
    if (cache.size() > kCardCacheFlushAbove) cache.clear();
    found = cache.emplace(key, std::move(card)).first;
  }
  const CachedCard& card = found->second;

  Window root = 0;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &border, &depth)) return false;

  // The bitmap's top-left, then its intersection with the drawable.
  const int64_t bx = int64_t{x1} - card.margin, by = int64_t{y1} - card.margin;
  const int64_t left = std::max<int64_t>(bx, 0), top_edge = std::max<int64_t>(by, 0);
  const int64_t right = std::min<int64_t>(bx + card.width, gw);
  const int64_t bottom_edge = std::min<int64_t>(by + card.height, gh);
  if (left >= right || top_edge >= bottom_edge) return true;

  // The visible area in bitmap coordinates; the bitmap's corner fits an int
  // now that it overlaps the drawable. Blended parts go first: when a
  // read-back fails, the opaque card put over all of them covers whatever
  // was drawn before.
  const CardRect visible{static_cast<int>(left - bx), static_cast<int>(top_edge - by),
                         static_cast<int>(right - left), static_cast<int>(bottom_edge - top_edge)};
  const int px = static_cast<int>(bx), py = static_cast<int>(by);
  CardRect part;
  for (const CardRect& r : card.blended) {
    if (!visible_part(r, visible, part)) continue;
    const Blended result = blend_rect(display, drawable, gc, card, part, px, py);
    if (result == Blended::kPutFailed) return false;
    if (result == Blended::kReadFailed) {
      int ow = 0, oh = 0;
      const std::vector<uint32_t> opaque = render_card(key, ow, oh);
      if (opaque.empty()) return false;
      return put_block(display, drawable, gc, opaque.data(), ow, ow, oh, px, py);
    }
  }
  for (const CardRect& r : card.opaque) {
    if (!visible_part(r, visible, part)) continue;
    const uint32_t* words = &card.pixels[static_cast<std::size_t>(part.y) * card.width + part.x];
    if (!put_block(display, drawable, gc, words, card.width, part.w, part.h, px + part.x,
                   py + part.y))
      return false;
  }
  return true;
}

}  // namespace xf
