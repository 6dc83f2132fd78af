// Process-wide caches in front of the display layer: colours by RGB value,
// fonts by name, text widths by (font, bytes). TAMSEL_NO_CACHE=1 or =on turns
// all three off; the decision is taken once, at the first call that needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>

#include "x11_win32.h"

namespace xf {

// -1 not decided yet, 0 caching on, 1 caching off. Tests may write -1 back to
// have the next cache call decide again.
int& no_cache();
// Decides no_cache() from TAMSEL_NO_CACHE if still undecided; true when off.
bool caching_off();

// Pixel of (r, g, b), low 8 bits of each channel; the screen's black pixel
// when the display refuses the colour (a refusal is not remembered).
uint32_t alloc_color_cached(Display* display, int screen, int r, int g, int b);
// Font by name; null for an empty name or a failed load (not remembered).
XFontStruct* load_font_cached(Display* display, const std::string& name);
// Width in pixels of `text`; without a font 8 pixels per byte.
int text_width_cached(XFontStruct* font, const std::string& text);

// (r mod 256) * 65536 + (g mod 256) * 256 + (b mod 256).
uint32_t packed_color(int r, int g, int b);

struct ColorKey {
  Display* display;
  int screen;
  uint32_t packed;
};
struct ColorKeyLess {
  bool operator()(const ColorKey& a, const ColorKey& b) const;
};
using ColorCache = std::map<ColorKey, uint32_t, ColorKeyLess>;
using FontCache = std::map<std::pair<Display*, std::string>, XFontStruct*>;
using TextWidthCache = std::pmr::unordered_map<std::pmr::string, int>;

// The maps themselves, created on first use. Fonts belong to the display:
// whoever closes a display must clear font_cache() before opening another.
ColorCache& color_cache();
FontCache& font_cache();
TextWidthCache& text_width_cache();

// The text-width map is emptied when a new key arrives while it holds more
// than this many entries.
constexpr std::size_t kTextWidthFlushAbove = 8192;
// Longer texts are measured without being stored, so that keys stay small.
constexpr std::size_t kTextWidthMaxCachedBytes = 4096;

// The display-layer calls behind the caches; tests swap them to count calls
// or to make a load fail. Defaults: XAllocColor, XLoadQueryFont, XTextWidth.
struct CacheBackend {
  Status (*alloc_color)(Display*, Colormap, XColor*);
  XFontStruct* (*load_font)(Display*, const char*);
  int (*text_width)(XFontStruct*, const char*, int);
};
CacheBackend& cache_backend();

}  // namespace xf
