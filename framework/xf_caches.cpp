// The colour, font and text-width caches and the TAMSEL_NO_CACHE switch.
#include "xf_caches.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "xf_sizes.h"

namespace xf {
namespace {

constexpr char kDoRgb = 1 | 2 | 4;  // DoRed | DoGreen | DoBlue

int bytes_width(const std::string& text) {
  const std::size_t n = text.size();
  return n > INT_MAX / 8 ? INT_MAX : static_cast<int>(n) * 8;
}

}  // namespace

int& no_cache() {
  static int state = -1;
  return state;
}

bool caching_off() {
  int& state = no_cache();
  if (state < 0) {
    const char* value = std::getenv("TAMSEL_NO_CACHE");
    const bool off = value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0);
    state = off ? 1 : 0;
  }
  return state == 1;
}

uint32_t packed_color(int r, int g, int b) {
  return (static_cast<uint32_t>(r) & 0xff) << 16 | (static_cast<uint32_t>(g) & 0xff) << 8 |
         (static_cast<uint32_t>(b) & 0xff);
}

bool ColorKeyLess::operator()(const ColorKey& a, const ColorKey& b) const {
  if (a.display != b.display) return std::less<Display*>()(a.display, b.display);
  if (a.screen != b.screen) return a.screen < b.screen;
  return a.packed < b.packed;
}

ColorCache& color_cache() {
  static ColorCache cache;
  return cache;
}

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

// Its entries come from a pool of their own: a flush hands their memory back
// to the pool, where the next entries find it, instead of leaving holes all
// over the heap that a view of ever new texts (live mode) would keep adding to.
TextWidthCache& text_width_cache() {
  static std::pmr::unsynchronized_pool_resource pool;
  static TextWidthCache cache(&pool);
  return cache;
}

CacheBackend& cache_backend() {
  static CacheBackend backend{XAllocColor, XLoadQueryFont, XTextWidth};
  return backend;
}

uint32_t alloc_color_cached(Display* display, int screen, int r, int g, int b) {
  const ColorKey key{display, screen, packed_color(r, g, b)};
  const bool off = caching_off();
  if (!off) {
    const auto found = color_cache().find(key);
    if (found != color_cache().end()) return found->second;
  }
  XColor color{};
  color.red = static_cast<unsigned short>((r & 0xff) << 8);
  color.green = static_cast<unsigned short>((g & 0xff) << 8);
  color.blue = static_cast<unsigned short>((b & 0xff) << 8);
  color.flags = kDoRgb;
  if (!cache_backend().alloc_color(display, TMXDefaultColormap(display, screen), &color))
    return TMXBlackPixel(display, screen);
  if (!off) color_cache()[key] = color.pixel;
  return color.pixel;
}

XFontStruct* load_font_cached(Display* display, const std::string& name) {
  if (name.empty()) return nullptr;
  const bool off = caching_off();
  if (!off) {
    const auto found = font_cache().find({display, name});
    if (found != font_cache().end()) return found->second;
  }
  XFontStruct* font = cache_backend().load_font(display, name.c_str());
  if (font != nullptr && !off) font_cache()[{display, name}] = font;
  return font;
}

int text_width_cached(XFontStruct* font, const std::string& text) {
  if (font == nullptr) return bytes_width(text);
  auto measure = [&] { return cache_backend().text_width(font, text.data(), length_as_int(text.size())); };
  if (caching_off() || text.size() > kTextWidthMaxCachedBytes) return measure();

  TextWidthCache& cache = text_width_cache();
  // Built in one buffer kept from call to call: a lookup allocates nothing.
  static std::pmr::string key(cache.get_allocator());
  char id[24];
  key.assign(id, std::to_chars(id, id + sizeof id, font->fid).ptr);
  key.push_back('\0');
  key += text;
  const auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  const int width = measure();
  if (cache.size() > kTextWidthFlushAbove) cache.clear();
  cache.emplace(key, width);
  return width;
}

}  // namespace xf
