// The card rasterisers (with alpha, and opaque over a backdrop), the card
// cache and draw_card's read-back compositing.
#include "xf_card.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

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

Srgb mix(const Srgb& from, const Srgb& to, double t) {
  return {static_cast<int>(std::lround(from.r + (to.r - from.r) * t)),
          static_cast<int>(std::lround(from.g + (to.g - from.g) * t)),
          static_cast<int>(std::lround(from.b + (to.b - from.b) * t))};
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
std::vector<uint32_t> rasterise(const CardSpec& spec, int& out_width, int& out_height,
                                Interior interior, Edge edge) {
  out_width = 0;
  out_height = 0;
  const int W = spec.width, H = spec.height, R = spec.radius, B = spec.border_width;
  const int m = card_margin(spec);
  const int64_t bw = int64_t{W} + 2 * int64_t{m};
  const int64_t bh = int64_t{H} + 2 * int64_t{m};
  if (W <= 0 || H <= 0 || bw > kMaxBitmapSide || bh > kMaxBitmapSide ||
      bw * bh > kMaxBitmapPixels)
    return {};

  const bool has_shadow = spec.shadow_alpha > 0;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(bw * bh), 0u);
  for (int row = 0; row < bh; ++row) {
    const int y = row - m;
    const double t = H < 2 ? 0.0 : std::clamp(static_cast<double>(y) / (H - 1), 0.0, 1.0);
    const Srgb row_colour = mix(spec.top, spec.bottom, t);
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
        const double ds = card_distance(x + 0.5, y - spec.shadow_dy + 0.5, W, H, R);
        s.shadow = spec.shadow_alpha * card_shadow_weight(ds, spec.shadow_blur);
      }
      const double d = card_distance(x + 0.5, y + 0.5, W, H, R);
      s.cover = card_face_coverage(d);
      if (s.cover > 0 && B > 0 && d > -B)
        s.colour = mix(row_colour, spec.border_color, std::clamp((d + B) / B, 0.0, 1.0));
      out[col] = edge(row_colour, s);
    }
  }
  out_width = static_cast<int>(bw);
  out_height = static_cast<int>(bh);
  return pixels;
}

// The card word s (alpha a) over the read-back pixel p: s's colour at a = 255,
// p's at a = 0, else per channel (s * a + p * (255 - a)) / 255. Most card
// pixels are fully opaque or fully clear, so the two early exits pay.
inline uint32_t blend_word(uint32_t s, uint32_t p) {
  const uint32_t a = s >> 24;
  if (a == 255) return s & 0xffffff;
  if (a == 0) return p & 0xffffff;
  const uint32_t na = 255 - a;
  const uint32_t r = (((s >> 16) & 0xff) * a + ((p >> 16) & 0xff) * na) / 255;
  const uint32_t g = (((s >> 8) & 0xff) * a + ((p >> 8) & 0xff) * na) / 255;
  const uint32_t b = ((s & 0xff) * a + (p & 0xff) * na) / 255;
  return r << 16 | g << 8 | b;
}

// The colours of n card words (alpha dropped), two words at a time.
void copy_colours(const uint32_t* src, uint32_t* dst, int n) {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    uint64_t pair;
    std::memcpy(&pair, src + i, sizeof pair);
    pair &= 0x00ffffff00ffffffull;
    std::memcpy(dst + i, &pair, sizeof pair);
  }
  for (; i < n; ++i) dst[i] = src[i] & 0xffffff;
}

// Puts `pixels` (width x height words, kept by the caller) at (x, y).
bool put_words(Display* display, Drawable drawable, GC gc, std::vector<uint32_t>& pixels,
               int width, int height, int x, int y) {
  const int screen = TMXDefaultScreen(display);
  XImage* image = XCreateImage(display, TMXDefaultVisual(display, screen),
                               static_cast<unsigned>(TMXDefaultDepth(display, screen)), ZPixmap,
                               0, reinterpret_cast<char*>(pixels.data()),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) return false;
  image->byte_order = LSBFirst;
  XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  image->data = nullptr;  // the buffer is ours, not the image's
  XDestroyImage(image);
  return true;
}

}  // namespace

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

int card_margin(const CardSpec& spec) {
  if (!(spec.shadow_alpha > 0)) return 2;
  const int64_t m = std::llabs(int64_t{spec.shadow_dy}) + std::max(spec.shadow_blur, 1) + 2;
  return static_cast<int>(std::min<int64_t>(m, kMaxBitmapSide));
}

std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& out_width, int& out_height) {
  return rasterise(
      spec, out_width, out_height,
      [](const Srgb& row) { return pack(255, channel(row.r), channel(row.g), channel(row.b)); },
      [](const Srgb&, const Sample& s) -> uint32_t {
        if (s.cover <= 0) return s.shadow <= 0 ? 0u : pack(channel(255 * s.shadow), 0, 0, 0);
        const double a = s.shadow * (1 - s.cover) + s.cover;
        const double k = s.cover / a;
        return pack(channel(255 * a), channel(s.colour.r * k), channel(s.colour.g * k),
                    channel(s.colour.b * k));
      });
}

std::vector<uint32_t> render_card(const CardSpec& spec, int& out_width, int& out_height) {
  const Srgb bd = spec.backdrop;
  return rasterise(
      spec, out_width, out_height,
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
  const int cx = static_cast<int>(left), cy = static_cast<int>(top_edge);
  const int cw = static_cast<int>(right - left), ch = static_cast<int>(bottom_edge - top_edge);

  XImage* back = XGetImage(display, drawable, cx, cy, static_cast<unsigned>(cw),
                           static_cast<unsigned>(ch), AllPlanes, ZPixmap);
  if (back == nullptr || back->data == nullptr) {
    if (back) XDestroyImage(back);
    int ow = 0, oh = 0;
    std::vector<uint32_t> opaque = render_card(key, ow, oh);
    if (opaque.empty()) return false;
    return put_words(display, drawable, gc, opaque, ow, oh, x1 - card.margin, y1 - card.margin);
  }

  // One blend buffer kept between calls: a fresh one of this size per draw
  // would cost more in page faults than the blend itself.
  static std::vector<uint32_t> blended;
  const std::size_t count = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
  if (blended.size() < count) blended.resize(count);
  const bool words = back->bits_per_pixel == 32 && back->byte_order == LSBFirst;
  const int sx0 = static_cast<int>(left - bx), sy0 = static_cast<int>(top_edge - by);
  // Pixels the rasteriser's interior shortcut made opaque do not depend on
  // what lies beneath; only the rest is blended.
  const int inner = std::max(key.radius, key.border_width);
  for (int row = 0; row < ch; ++row) {
    const uint32_t* src = &card.pixels[static_cast<std::size_t>(sy0 + row) * card.width + sx0];
    uint32_t* dst = &blended[static_cast<std::size_t>(row) * cw];
    const int y = sy0 + row - card.margin;
    int lo = cw, hi = cw;
    if (key.border_width < y && y < H - key.border_width - 1) {
      lo = std::clamp(inner + 1 + card.margin - sx0, 0, cw);
      hi = std::clamp(W - inner - 1 + card.margin - sx0, lo, cw);
    }
    copy_colours(src + lo, dst + lo, hi - lo);
    if (words) {
      const uint32_t* read = reinterpret_cast<const uint32_t*>(
          back->data + static_cast<std::ptrdiff_t>(row) * back->bytes_per_line);
      for (int col = 0; col < lo; ++col) dst[col] = blend_word(src[col], read[col]);
      for (int col = hi; col < cw; ++col) dst[col] = blend_word(src[col], read[col]);
    } else {
      for (int col = 0; col < lo; ++col) dst[col] = blend_word(src[col], XGetPixel(back, col, row));
      for (int col = hi; col < cw; ++col) dst[col] = blend_word(src[col], XGetPixel(back, col, row));
    }
  }
  XDestroyImage(back);
  return put_words(display, drawable, gc, blended, cw, ch, cx, cy);
}

}  // namespace xf
