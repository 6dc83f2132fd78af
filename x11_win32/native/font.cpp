// font.cpp: the two font roles on FreeType, and the text they draw. Start at
// open_font: the face finder names the role's face file (face_finder.h); measure
// fills the metrics; text_width and draw_text share one glyph walk (walk) over
// the font's glyph cache.
#include "font.h"

#include "face_finder.h"
#include "raster_internal.h"
#include "utf8.h"
#include "window_libs.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace native {

namespace {

// Beyond this a cached glyph bitmap runs to megabytes; such fonts are refused.
constexpr int kMaxPixelSize = 1024;
// The stand-in for a device context's stock font: proportional, 13-pixel em.
constexpr int kDefaultFontSize = 13;

struct Glyph {
  int advance = 0;           // hinted, whole pixels
  int left = 0, top = 0;     // bitmap origin relative to the pen on the baseline (top up)
  int width = 0, rows = 0;
  std::vector<uint8_t> coverage;  // width * rows, 0..255, rows top-down
};

}  // namespace

class NativeFont {
 public:
  ~NativeFont() {
    if (face) FT_Done_Face(face);
  }

  const Glyph& glyph(uint32_t codepoint);

  FT_Face face = nullptr;
  FaceChoice choice;
  int pixel_size = 0;
  FontMetrics metrics;
  std::size_t rasterised = 0;

 private:
  Glyph render(uint32_t codepoint);

  std::vector<Glyph> latin_ = std::vector<Glyph>(256);  // the common case, no hashing
  std::bitset<256> latin_ready_;
  std::unordered_map<uint32_t, Glyph> others_;  // node-based: references stay valid
};

namespace {

// ---- Library: lazily initialised, released at exit ----------------------

bool g_library_gone = false;  // set once the library has been torn down at exit

struct Library {
  ~Library() {
    if (warming.joinable()) warming.join();
    for (NativeFont* font : open) delete font;
    delete fallback;
    if (ft) FT_Done_FreeType(ft);
    g_library_gone = true;
  }

  // FreeType starts on the first font request, never earlier: the console
  // modes must not pay for it.
  bool ready() {
    if (!tried) {
      tried = true;
      if (!load_freetype_libs() || FT_Init_FreeType(&ft) != 0) ft = nullptr;
    }
    return ft != nullptr;
  }

  std::mutex mu;  // guards everything here, the fonts' faces and caches included
  bool tried = false;
  FT_Library ft = nullptr;
  FaceFinder faces;
  std::set<NativeFont*> open;
  NativeFont* fallback = nullptr;     // default_font()
  bool fallback_tried = false;
  bool no_face = false;  // a request found no face at all (no_usable_font())
  std::thread warming;  // start_font_warm_up()
};

Library& library() {
  static Library instance;  // constructed on first use only; cheap until ready()
  return instance;
}

// ---- Metrics --------------------------------------------------------------

int scaled(long font_units, const NativeFont& font) {
  return static_cast<int>(std::lround(static_cast<double>(font_units) * font.pixel_size /
                                      font.face->units_per_EM));
}

// Ascent and descent come from OS/2's usWinAscent/usWinDescent where the face
// has them (what Windows reports as tmAscent/tmDescent), else from hhea; the
// average width from OS/2's xAvgCharWidth, else the mean of "a"-"z" and space.
void measure(NativeFont& font) {
  const FT_Face face = font.face;
  FontMetrics& m = font.metrics;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const bool has_os2 = os2 && os2->version != 0xFFFF;
  if (has_os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    m.ascent = scaled(os2->usWinAscent, font);
    m.descent = scaled(os2->usWinDescent, font);
  } else {
    m.ascent = scaled(face->ascender, font);
    m.descent = scaled(-face->descender, font);
  }
  m.m_advance = font.glyph('M').advance;
  // Emboldening widens every advance; the tables do not know about it.
  int extra = 0;
  if (font.choice.synthetic_bold &&
      FT_Load_Glyph(face, FT_Get_Char_Index(face, 'M'), FT_LOAD_NO_BITMAP) == 0)
    extra = std::max(0, m.m_advance - static_cast<int>((face->glyph->advance.x + 32) >> 6));
  if (has_os2 && os2->xAvgCharWidth > 0) {
    m.ave_width = scaled(os2->xAvgCharWidth, font) + extra;
  } else {
    int sum = font.glyph(' ').advance;
    for (uint32_t c = 'a'; c <= 'z'; ++c) sum += font.glyph(c).advance;
    m.ave_width = (sum + 13) / 27;
  }
  m.max_width = scaled(face->max_advance_width, font) + extra;
}

// ---- Text -----------------------------------------------------------------

// The one glyph walk: measuring and drawing both go through it, so the width
// of a text is always where its drawing ends. visit(glyph, pen) gets the pen's
// offset from the text's start; the result is the total advance.
template <typename Visit>
int64_t walk(NativeFont& font, std::string_view text, Visit&& visit) {
  int64_t pen = 0;
  std::size_t pos = 0;
  uint32_t codepoint = 0;
  while (next_codepoint(text, pos, codepoint)) {
    const Glyph& glyph = font.glyph(codepoint);
    visit(glyph, pen);
    pen += glyph.advance;
  }
  return pen;
}

// dst + (src - dst) * coverage / 255 per channel, rounded, exact at 0 and 255;
// red and blue share one multiply (each lane stays below 2^16, so no carry
// crosses a channel). Branch-free, so glyph rows blend without mispredictions.
uint32_t blend(uint32_t dst, uint32_t src, uint32_t coverage) {
  const uint32_t keep = 255 - coverage;
  uint32_t rb = (src & 0xff00ff) * coverage + (dst & 0xff00ff) * keep + 0x800080;
  rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
  uint32_t g = (src & 0xff00) * coverage + (dst & 0xff00) * keep + 0x8000;
  g = ((g + ((g >> 8) & 0xff00)) >> 8) & 0xff00;
  return rb | g;
}

// blend() over n pixels; four at a time in 16-bit lanes where SSE2 is there,
// with the same arithmetic per channel (no lane overflows: t <= 65153).
void blend_run(uint32_t* px, const uint8_t* coverage, int n, uint32_t color) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i full = _mm_set1_epi16(255), rgb = _mm_set1_epi32(0xffffff);
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
  auto channels = [&](__m128i d, __m128i c) {  // two pixels, c their coverage x4
    const __m128i t = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(src, c), _mm_mullo_epi16(d, _mm_sub_epi16(full, c))), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    int32_t four;
    std::memcpy(&four, coverage + i, sizeof four);
    __m128i c = _mm_cvtsi32_si128(four);
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);  // each coverage byte four times
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const __m128i lo = channels(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = channels(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i),
                     _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
  }
#endif
  for (; i < n; ++i) px[i] = blend(px[i], color, coverage[i]);
}

// Blends the rows of a glyph placed at (gx, gy) through the painter's clip,
// each visible run once; the damage is the glyph's box within the clip's.
void blend_glyph(raster_detail::Painter& painter, const Glyph& glyph, int gx, int gy,
                 uint32_t color) {
  Canvas& canvas = painter.canvas();
  const Box part = Box{gx, gy, gx + glyph.width, gy + glyph.rows}.intersect(painter.bounds());
  for (int y = part.y0; y < part.y1; ++y) {
    uint32_t* row = canvas.px + static_cast<std::size_t>(y) * canvas.width;
    const uint8_t* coverage = glyph.coverage.data() + static_cast<std::size_t>(y - gy) * glyph.width;
    painter.for_runs(y, part.x0, part.x1, false, [&](int a, int b) {
      blend_run(row + a, coverage + (a - gx), b - a, color);
    });
  }
  painter.mark(part.x0, part.y0, part.x1, part.y1);
}

}  // namespace

// ---- Glyph cache ----------------------------------------------------------

const Glyph& NativeFont::glyph(uint32_t codepoint) {
  if (codepoint < 256) {
    if (!latin_ready_[codepoint]) {
      latin_[codepoint] = render(codepoint);
      latin_ready_[codepoint] = true;
    }
    return latin_[codepoint];
  }
  auto found = others_.find(codepoint);
  if (found == others_.end()) found = others_.emplace(codepoint, render(codepoint)).first;
  return found->second;
}

// Hinted outline, synthesised style, anti-aliased 8-bit coverage. A codepoint
// the face lacks draws its missing-glyph box; a failure leaves an empty glyph.
Glyph NativeFont::render(uint32_t codepoint) {
  ++rasterised;
  Glyph glyph;
  const FT_UInt index = FT_Get_Char_Index(face, codepoint);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0)
    return glyph;
  FT_GlyphSlot slot = face->glyph;
  if (choice.synthetic_italic) FT_GlyphSlot_Oblique(slot);
  if (choice.synthetic_bold) FT_GlyphSlot_Embolden(slot);
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int width = static_cast<int>(bitmap.width), rows = static_cast<int>(bitmap.rows);
  if (width <= 0 || rows <= 0 || !bitmap.buffer) return glyph;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
    return glyph;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = width;
  glyph.rows = rows;
  glyph.coverage.resize(static_cast<std::size_t>(width) * rows);
  const int pitch = bitmap.pitch;
  const unsigned grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (int r = 0; r < rows; ++r) {
    // A negative pitch means the rows are stored bottom-up.
    const uint8_t* src = bitmap.buffer + static_cast<std::ptrdiff_t>(pitch >= 0 ? r : rows - 1 - r) *
                                             (pitch >= 0 ? pitch : -pitch);
    uint8_t* dst = glyph.coverage.data() + static_cast<std::size_t>(r) * width;
    for (int c = 0; c < width; ++c) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        dst[c] = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
      else
        dst[c] = static_cast<uint8_t>(grays == 255 ? src[c] : src[c] * 255u / grays);
    }
  }
  return glyph;
}

// ---- Public interface ----------------------------------------------------

namespace {

// Sizing follows a negative-height CreateFont: the em square is pixel_size
// pixels (FreeType's nominal size request), so ascent + descent, taken from the
// face's own tables, usually comes out a little larger than pixel_size.
std::unique_ptr<NativeFont> open_face(FT_Library ft, const FaceChoice& choice, int pixel_size) {
  if (choice.file.empty()) return nullptr;
  auto font = std::make_unique<NativeFont>();
  font->choice = choice;
  font->pixel_size = pixel_size;
  if (FT_New_Face(ft, choice.file.c_str(), choice.index, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  if (FT_Select_Charmap(font->face, FT_ENCODING_UNICODE) != 0 ||
      FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixel_size)) != 0)
    return nullptr;
  measure(*font);
  return font;
}

// A face an earlier start cached may since have been replaced by something
// that is no font: that role is then asked again, as a start without a cache would.
NativeFont* open_locked(Library& lib, bool monospaced, int pixel_size, bool bold, bool italic) {
  if (pixel_size <= 0 || pixel_size > kMaxPixelSize) return nullptr;
  if (!lib.ready()) {
    lib.no_face = true;
    return nullptr;
  }
  const FaceChoice* choice = &lib.faces.find(lib.ft, monospaced, bold, italic);
  std::unique_ptr<NativeFont> font = open_face(lib.ft, *choice, pixel_size);
  if (!font && choice->from_cache) {
    lib.faces.reject_cached(monospaced, bold, italic);
    choice = &lib.faces.find(lib.ft, monospaced, bold, italic);
    font = open_face(lib.ft, *choice, pixel_size);
  }
  if (choice->file.empty()) lib.no_face = true;  // no face of any kind: text cannot show
  return font.release();
}

}  // namespace

void start_font_warm_up() {
  if (g_library_gone) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  if (lib.tried || lib.warming.joinable()) return;
  lib.warming = std::thread([&lib] {
    std::lock_guard<std::mutex> held(lib.mu);
    if (lib.ready()) lib.faces.prepare();
  });
}

NativeFont* open_font(bool monospaced, int pixel_size, bool bold, bool italic) {
  if (g_library_gone) return nullptr;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  NativeFont* font = open_locked(lib, monospaced, pixel_size, bold, italic);
  if (font) lib.open.insert(font);
  return font;
}

void close_font(NativeFont* font) {
  if (!font || g_library_gone) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  if (lib.open.erase(font) != 0) delete font;  // default_font() is never in `open`
}

const FontMetrics& font_metrics(const NativeFont* font) {
  static const FontMetrics none;
  return font ? font->metrics : none;
}

// Owned by the library, so close_font leaves it alone.
NativeFont* default_font() {
  if (g_library_gone) return nullptr;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  if (!lib.fallback_tried) {
    lib.fallback_tried = true;
    lib.fallback = open_locked(lib, false, kDefaultFontSize, false, false);
  }
  return lib.fallback;
}

int text_width(NativeFont* font, std::string_view utf8) {
  if (!font || g_library_gone) return 0;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  const int64_t width = walk(*font, utf8, [](const Glyph&, int64_t) {});
  return clamp_int(width);
}

Box text_ink(NativeFont* font, std::string_view utf8) {
  Box ink;
  if (!font || g_library_gone) return ink;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  walk(*font, utf8, [&](const Glyph& glyph, int64_t pen) {
    if (glyph.rows == 0 || glyph.width == 0) return;
    const int64_t x = pen + glyph.left;
    ink.unite({clamp_int(x), -glyph.top, clamp_int(x + glyph.width), glyph.rows - glyph.top});
  });
  return ink;
}

// Glyph rows go through the rasteriser's painter, the one clip step of every
// primitive: overlapping clip boxes still blend each pixel once.
void draw_text(Canvas& canvas, const Clip* clip, NativeFont* font, int x, int baseline_y,
               std::string_view utf8, uint32_t color) {
  if (!font || g_library_gone) return;
  raster_detail::Painter painter(canvas, clip);
  if (painter.empty()) return;
  const Box& bounds = painter.bounds();
  color &= 0xffffff;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  walk(*font, utf8, [&](const Glyph& glyph, int64_t pen) {
    if (glyph.rows == 0) return;
    const int64_t gx = int64_t{x} + pen + glyph.left, gy = int64_t{baseline_y} - glyph.top;
    if (gx >= bounds.x1 || gy >= bounds.y1 || gx + glyph.width <= bounds.x0 ||
        gy + glyph.rows <= bounds.y0)
      return;
    // In range now: the glyph overlaps the canvas, so its corners fit an int.
    blend_glyph(painter, glyph, static_cast<int>(gx), static_cast<int>(gy), color);
  });
}

FaceInfo face_info(const NativeFont* font) {
  FaceInfo info;
  if (!font) return info;
  info.family = font->choice.family;
  info.style = font->choice.style;
  info.pixel_size = font->pixel_size;
  info.monospaced = font->choice.monospaced;
  info.synthetic_bold = font->choice.synthetic_bold;
  info.synthetic_italic = font->choice.synthetic_italic;
  info.file = font->choice.file;
  info.cached = font->choice.from_cache;
  const bool face_bold = font->face && (font->face->style_flags & FT_STYLE_FLAG_BOLD);
  const bool face_italic = font->face && (font->face->style_flags & FT_STYLE_FLAG_ITALIC);
  info.bold = face_bold || info.synthetic_bold;
  info.italic = face_italic || info.synthetic_italic;
  return info;
}

std::size_t glyphs_rasterised(const NativeFont* font) { return font ? font->rasterised : 0; }

bool no_usable_font() {
  if (g_library_gone) return false;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  return lib.no_face;
}

void restart_face_discovery() {
  if (g_library_gone) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mu);
  lib.faces.forget();
  lib.no_face = false;
}

}  // namespace native
