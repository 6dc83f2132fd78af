// Cards: the polished face of a control (rounded rectangle, vertical gradient,
// anti-aliased border band, soft drop shadow), rasterised in software, cached
// by every parameter and composited onto a drawable by read-back blending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "srgb.h"
#include "x11_win32.h"

namespace xf {

// Everything that decides how one card looks (and so its cache key).
struct CardLook {
  int width = 0;          // card face, pixels
  int height = 0;
  int radius = 0;         // corner radius
  int border_width = 0;   // border band; 0 none
  int shadow_dy = 0;      // shadow offset downwards (may be negative)
  int shadow_blur = 1;    // soft edge; values below 1 count as 1
  double shadow_alpha = 0.0;  // 0 no shadow .. 1
  Srgb top;               // first face row
  Srgb bottom;            // last face row
  Srgb border_color;
  Srgb backdrop;          // flat colour behind the card for render_card
};

// The same eleven values; equal when every member is equal.
struct CardKey : CardLook {};
bool operator==(const CardKey& a, const CardKey& b);

// 64-bit FNV-1a style mix over the members, in declaration order.
struct CardKeyHash {
  std::size_t operator()(const CardKey& key) const;
};

// A rectangle of a card bitmap: left, top column and row, width, height.
struct CardRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Pixels are row-major words 0xAARRGGBB (alpha not premultiplied), width x
// height, the face inset by `margin` on every side. The rectangle lists
// (made by plan_card when draw_card stores the card) are disjoint and cover
// every pixel with alpha above 0; `opaque` ones hold only alpha 255 and are
// written as they are; only `blended` ones are read back and blended.
struct CachedCard {
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  int margin = 0;
  std::vector<CardRect> opaque;
  std::vector<CardRect> blended;
};

// Fills card.opaque and card.blended from card.pixels, replacing them.
void plan_card(CachedCard& card);

using CardCache = std::unordered_map<CardKey, CachedCard, CardKeyHash>;
// Emptied wholesale when a new card arrives while it holds more than 1024.
CardCache& card_cache();
constexpr std::size_t kCardCacheFlushAbove = 1024;

// |shadow_dy| + shadow_blur + 2 with a shadow, else 2.
int card_margin(const CardLook& look);

// The rasteriser's per-pixel pieces. card_distance: signed distance from the
// point (px, py) in face coordinates to the outline of the w x h face with
// corner radius r (negative inside, 0 on the outline). card_face_coverage:
// 0.5 - d, at most 1 (0 or less: not covered). card_shadow_weight: the
// smoothstep of 0.5 - ds / max(blur, 1).
double card_distance(double px, double py, int w, int h, int r);
double card_face_coverage(double d);
double card_shadow_weight(double ds, int blur);

// The card with alpha; out_width and out_height receive the bitmap's size
// (face + 2 x margin). Empty (sizes 0) when the bitmap would be unreasonably
// large or the face has no positive size.
std::vector<uint32_t> render_card_rgba(const CardLook& look, int& out_width, int& out_height);
// The same card finished opaque against look.backdrop (alpha byte 0).
std::vector<uint32_t> render_card(const CardLook& look, int& out_width, int& out_height);

// Draws the card whose face spans [x1, x2) x [y1, y2) with the design's
// border and shadow, the shadow scaled by `strength`; `backdrop` (null: the
// design's) only enters the cache key and the opaque fallback. False when the
// caller must draw a flat substitute; true when drawn or entirely outside.
bool draw_card(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2,
               int radius, Srgb top, Srgb bottom, Srgb border_color, double strength,
               const Srgb* backdrop);

}  // namespace xf
