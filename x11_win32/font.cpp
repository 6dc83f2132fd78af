// font.cpp: the font table and the text calls. XLoadQueryFont turns an X font
// name into one of the two native font roles (monospaced or proportional sans);
// XTextWidth and XDrawString measure and draw through the same native glyph walk.
// A machine without any usable font is told to the program's warning handler.
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "display_internal.h"

namespace x11w {

std::map<Font, FontImpl> g_fonts;
Font g_next_font = 1;

native::NativeFont* font_for(Font id) {
  const auto found = g_fonts.find(id);
  return found == g_fonts.end() ? nullptr : found->second.font;
}

}  // namespace x11w

namespace {

constexpr int kDefaultPixelSize = 13;

struct FontRequest {
  bool monospaced = false;
  bool bold = false;
  bool italic = false;
  int pixel_size = kDefaultPixelSize;
};

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// The XLFD pixel size is the eighth dash-separated field (empty fields count):
// "-misc-fixed-medium-r-normal--13-*" has "13" there. Read like atoi, but a value
// too large for an int saturates instead of being undefined.
int pixel_size_of(const std::string& name) {
  std::size_t begin = 0;
  for (int field = 0; field < 7; ++field) {
    const std::size_t dash = name.find('-', begin);
    if (dash == std::string::npos) return kDefaultPixelSize;
    begin = dash + 1;
  }
  const std::string eighth = name.substr(begin, name.find('-', begin) - begin);
  const long size = std::strtol(eighth.c_str(), nullptr, 10);
  if (size <= 0) return kDefaultPixelSize;
  return native::clamp_int(size);
}

// Only keywords matter: the family inside an XLFD chooses nothing but the role.
// The slant code "o" is deliberately not read as italic; "-i-" is.
FontRequest parse_font_name(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FontRequest request;
  request.monospaced =
      contains(lower, "fixed") || contains(lower, "courier") || contains(lower, "mono");
  request.bold = contains(lower, "bold");
  request.italic = contains(lower, "-i-") || contains(lower, "italic") || contains(lower, "oblique");
  request.pixel_size = pixel_size_of(name);
  return request;
}

// The layer prints nothing itself: a machine without a usable font is
// reported once, through the program's handler, after the lock is let go.
std::atomic<TMXWarningHandler> g_warning_handler{nullptr};
std::atomic<bool> g_no_font_reported{false};

void report_if_no_font() {
  const TMXWarningHandler handler = g_warning_handler.load();
  if (!handler || !native::no_usable_font() || g_no_font_reported.exchange(true)) return;
  handler("no usable font found; text will not be drawn");
}

// XDrawString and XDrawImageString: only the glyphs are painted, in the GC's
// foreground, through its clip; its function plays no part.
int draw_string(Drawable d, GC gc, int x, int y, const char* string, int length) {
  if (!string) return 0;
  bool fontless = false;
  const int drawn =
      x11w::draw_on(d, gc, false, [&](native::Canvas& canvas, const x11w::Applied& applied) {
        if (length <= 0) return;  // nothing to draw
        // Without a font of its own the text uses the stock font, as a fresh DC would.
        native::NativeFont* font = applied.font ? applied.font : native::default_font();
        fontless = font == nullptr;
        native::draw_text(canvas, &applied.clip, font, x, y,
                          std::string_view(string, static_cast<std::size_t>(length)),
                          applied.paint.pen.color);
      });
  if (fontless) report_if_no_font();
  return drawn;
}

XFontStruct* load_font(const char* name) {
  x11w::Lock lock(x11w::g_mu);
  const FontRequest request = parse_font_name(name ? name : "fixed");
  native::NativeFont* font = native::open_font(request.monospaced, request.pixel_size,
                                               request.bold, request.italic);
  if (!font) return nullptr;  // no id is used up
  const native::FontMetrics& metrics = native::font_metrics(font);
  auto info = std::make_unique<XFontStruct>();
  info->fid = x11w::g_next_font++;
  info->min_char_or_byte2 = 32;
  info->max_char_or_byte2 = 255;
  info->min_bounds.width = request.monospaced ? metrics.m_advance : metrics.ave_width;
  info->max_bounds.width = request.monospaced ? metrics.m_advance : metrics.max_width;
  info->min_bounds.ascent = info->max_bounds.ascent = info->ascent = metrics.ascent;
  info->min_bounds.descent = info->max_bounds.descent = info->descent = metrics.descent;
  XFontStruct* result = info.get();
  x11w::g_fonts.emplace(result->fid, x11w::FontImpl{font, std::move(info)});
  return result;
}

}  // namespace

extern "C" {

XFontStruct* XLoadQueryFont(Display*, const char* name) {
  XFontStruct* font = load_font(name);
  if (!font) report_if_no_font();
  return font;
}

TMXWarningHandler tm_win32_set_warning_handler(TMXWarningHandler handler) {
  return g_warning_handler.exchange(handler);
}

int XFreeFont(Display*, XFontStruct* font_struct) {
  if (!font_struct) return 0;
  x11w::Lock lock(x11w::g_mu);
  const auto found = x11w::g_fonts.find(font_struct->fid);
  if (found != x11w::g_fonts.end()) {
    native::close_font(found->second.font);
    x11w::g_fonts.erase(found);  // releases the XFontStruct, perhaps font_struct itself
  }
  return 1;
}

int XTextWidth(XFontStruct* font_struct, const char* string, int count) {
  if (!string || count <= 0 || !font_struct) return 0;
  x11w::Lock lock(x11w::g_mu);
  native::NativeFont* font = x11w::font_for(font_struct->fid);
  if (!font) return native::clamp_int(int64_t{count} * font_struct->max_bounds.width);
  return native::text_width(font, std::string_view(string, static_cast<std::size_t>(count)));
}

int XTextExtents(XFontStruct* font_struct, const char* string, int nchars, int* direction_return,
                 int* font_ascent_return, int* font_descent_return, XCharStruct* overall_return) {
  if (direction_return) *direction_return = 0;  // left to right
  if (font_ascent_return) *font_ascent_return = font_struct ? font_struct->ascent : 0;
  if (font_descent_return) *font_descent_return = font_struct ? font_struct->descent : 0;
  if (!overall_return) return 1;
  *overall_return = XCharStruct{};
  if (!string || nchars <= 0 || !font_struct) return 1;
  x11w::Lock lock(x11w::g_mu);
  overall_return->width = XTextWidth(font_struct, string, nchars);
  const std::string_view text(string, static_cast<std::size_t>(nchars));
  const native::Box ink = native::text_ink(x11w::font_for(font_struct->fid), text);
  if (ink.empty()) return 1;
  overall_return->lbearing = ink.x0;
  overall_return->rbearing = ink.x1;
  overall_return->ascent = -ink.y0;
  overall_return->descent = ink.y1;
  return 1;
}

int XDrawString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_string(d, gc, x, y, string, length);
}

int XDrawImageString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_string(d, gc, x, y, string, length);
}

}  // extern "C"
