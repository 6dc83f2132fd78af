// font.h: faces found through fontconfig and rendered by FreeType for the
// display layer's two font roles: a monospaced face (where the layer's
// design names "Consolas") and a proportional sans face ("Tahoma").
// Glyphs are cached per font, so drawing a string twice rasterises nothing new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "raster.h"

namespace native {

struct FontMetrics {
  int ascent = 0;      // above the baseline, pixels
  int descent = 0;     // below the baseline, pixels
  int ave_width = 0;   // average character width
  int max_width = 0;   // widest advance in the face
  int m_advance = 0;   // advance width of "M"
};

class NativeFont;  // opaque; owned by whoever opened it

// Starts loading FreeType and finding the faces (the cache of an earlier
// start, about 1 ms, or else fontconfig's configuration, about 6 ms) on a
// short-lived thread, so that the first font request, which waits for it,
// finds it done. Called when a display opens.
void start_font_warm_up();

// A face of the role at a character height of `pixel_size` pixels; null when no
// face of that role can be loaded.
NativeFont* open_font(bool monospaced, int pixel_size, bool bold, bool italic);
void close_font(NativeFont* font);

const FontMetrics& font_metrics(const NativeFont* font);

// The face that stands in when no font is selected (the "system default font").
NativeFont* default_font();

// Kerning-free sum of advance widths of the UTF-8 text. Decoding stops at the
// first NUL byte; invalid sequences count as U+FFFD.
int text_width(NativeFont* font, std::string_view utf8);

// The box the glyphs' pixels cover when the text is drawn with the left end of
// its baseline at (0, 0); empty when nothing would be drawn.
Box text_ink(NativeFont* font, std::string_view utf8);

// Draws the text with the left end of its baseline at (x, baseline_y),
// anti-aliased glyphs blended in `color`; nothing else is painted.
void draw_text(Canvas& canvas, const Clip* clip, NativeFont* font, int x, int baseline_y,
               std::string_view utf8, uint32_t color);

// What open_font actually chose, for tests and diagnostics.
struct FaceInfo {
  std::string family;            // e.g. "DejaVu Sans Mono"
  std::string style;             // the face's own style name, e.g. "Bold"
  int pixel_size = 0;
  bool monospaced = false;       // the face's advances are all equal
  bool bold = false;             // bold face, or emboldened by FreeType
  bool italic = false;           // italic/oblique face, or slanted by FreeType
  bool synthetic_bold = false;
  bool synthetic_italic = false;
  std::string file;              // the face file
  bool cached = false;           // named by the cache of an earlier start
};
FaceInfo face_info(const NativeFont* font);

// Glyphs rendered into the font's cache so far (each codepoint at most once).
std::size_t glyphs_rasterised(const NativeFont* font);

// True once a font request found no face at all (no FreeType, or fontconfig
// offers no font with Latin letters): text will not be drawn.
bool no_usable_font();

// Forgets which faces serve the roles, as a new start would: the next request
// of each role looks again (tests). Open fonts keep their faces.
void restart_face_discovery();

}  // namespace native
