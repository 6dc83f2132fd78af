// Editing and measuring helpers shared by GtkEntry and GtkTextView: prefix
// widths, boundary searches, logical lines, range deletion and typed input.
// Texts are byte strings; every position is a byte index 0 .. size.
#pragma once

#include <cstddef>
#include <string>

#include "x11_win32.h"

// The bytes typing may insert.
inline bool tm_is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

// UTF-8 character boundaries: the ends of the text, and every position whose
// byte does not continue a character (10xxxxxx). A caret stands only there.
inline bool tm_is_char_start(const char* bytes, std::size_t n, std::size_t i) {
  return i == 0 || i >= n || (static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80;
}
// pos (at most n) moved back to the start of the character it falls in.
std::size_t tm_char_floor(const char* bytes, std::size_t n, std::size_t pos);
// The boundary before pos (0 stays 0) and the one after it (n stays n).
std::size_t tm_prev_char(const char* bytes, std::size_t n, std::size_t pos);
std::size_t tm_next_char(const char* bytes, std::size_t n, std::size_t pos);

// Pixel width of the first n bytes (xf::text_width_cached; 8 per byte without a font).
int tm_prefix_width(XFontStruct* font, const char* bytes, std::size_t n);

// Up to this many bytes the searches below measure prefix by prefix wherever
// that can matter, so they give exactly what a scan of every prefix gives;
// beyond it they search, which keeps very long texts cheap but assumes widths
// never shrink as a prefix grows (true except at cut multi-byte characters).
constexpr std::size_t kTmExactScanBytes = 512;

// Smallest i in from .. n whose prefix is wider than `limit`, or n + 1 when
// none is. ASCII prefix widths only grow, so there the search gallops and halves.
std::size_t tm_first_wider(XFontStruct* font, const char* bytes, std::size_t n, std::size_t from,
                           long long limit);

// The character boundary i in 0 .. n whose prefix width is nearest to `rel`;
// on equal distances the lower index wins.
std::size_t tm_nearest_boundary(XFontStruct* font, const char* bytes, std::size_t n,
                                long long rel);

// Just after the last newline before pos, or 0.
std::size_t tm_line_start(const std::string& text, std::size_t pos);
// The first newline at or after pos, or the text's size.
std::size_t tm_line_end(const std::string& text, std::size_t pos);

// Offset of a line of free pixels left over: half of it for align 1, all of it
// otherwise; 0 when nothing is left over.
int tm_align_shift(int free, int align);

// pos limited to 0 .. size.
int tm_clamp_pos(long long pos, std::size_t size);

// Removes the bytes between a and b (either order); returns the lower end.
int tm_erase_between(std::string& text, int a, int b);

// Inserts the printable bytes of `typed` (may be null) at `cursor`, each passed
// through `map` first (a negative result skips the byte), and stops once
// max_length (> 0) bytes are reached. Advances `cursor` past the insertion.
void tm_insert_typed(std::string& text, int& cursor, const char* typed, int max_length,
                     int (*map)(unsigned char c, const void* context), const void* context);
