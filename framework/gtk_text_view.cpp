// The multi-line view: visual lines (wrapped at spaces, long words cut), the
// caret's row and scrolling, the key table with logical Up/Down and page
// moves, press placement, the wheel and draw.
#include "gtk_text_view.h"

#include <algorithm>

#include "text_editing.h"
#include "xf_caches.h"
#include "xf_colour.h"
#include "xf_rounded.h"
#include "xf_sizes.h"

namespace {

// Segments up to this many bytes are measured whole before any prefix search
// (the width cache keeps keys of this size).
constexpr std::size_t kMeasureWholeFirst = 4096;
// Rows one notch of the wheel scrolls.
constexpr int kWheelRows = 3;

}  // namespace

// In rounded mode the design's margin can only widen the inner margin, never shrink it below
// `pad`. Wrapping, row counts, presses and drawing all take the margin from here, so they agree on
// where the text begins.
int GtkTextView::pad_px() const { return rounded() ? std::max(pad, design_pad()) : pad; }

// The extra 4 pixels are spacing between rows: ascent 11 and descent 3 give 18. Without a font a
// row is 16 pixels high, which keeps rows, presses and the caret usable.
int GtkTextView::line_height(const XFontStruct* font) const {
  return font ? font->ascent + font->descent + 4 : 16;
}

// Counts whole rows only, but at least one even in a view too small for it. With a height of 100,
// a margin of 6 and 18-pixel rows, (100 - 12) / 18 gives 4. The lower bound on the row height
// keeps the division from failing.
int GtkTextView::visible_rows(const XFontStruct* font) const {
  const int lh = std::max(line_height(font), 1);
  return std::max(1, ((y2 - y1) - 2 * pad_px()) / lh);
}

int GtkTextView::visible_rows() const { return visible_rows(resolve_style().font); }

void GtkTextView::build_lines(std::vector<Line>& lines) const {
  build_lines(lines, resolve_style().font);
}

// Splits the text at newlines first, then cuts each segment into pieces that fit. The results are
// offsets into `text`, so they hold only until the text, width, font or margin changes; callers
// rebuild them each time instead of storing them.
void GtkTextView::build_lines(std::vector<Line>& lines, XFontStruct* font) const {
  lines.clear();
  // The 4 pixels beyond the margins are kept free on each wrapped line. A width of 200 with a
  // margin of 6 leaves 184. At 10 pixels or less wrapping is switched off, and each segment
  // between newlines becomes one line.
  const int avail = (x2 - x1) - 2 * pad_px() - 4;
  const bool breaks = wrap && avail > 10;
  const std::size_t size = static_cast<std::size_t>(xf::length_as_int(text.size()));
  const char* bytes = text.data();
  auto emit = [&](std::size_t start, std::size_t length) {
    lines.emplace_back(static_cast<int>(start), static_cast<int>(length));
  };

  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(tm_line_end(text, start), size);
    if (!breaks) {
      emit(start, end - start);
    } else {
      // Each pass emits one visual line from the front of the segment. With room for 8 bytes of
      // "hello world", `over` is 9, the backward search finds the space at offset 5, and the lines
      // become (0, 6) and (6, 5).
      while (true) {
        const std::size_t length = end - start;
        // A short segment is measured whole first: that one width is what
        // every redraw of ordinary text needs, and it stays cached.
        if (length <= kMeasureWholeFirst &&
            tm_prefix_width(font, bytes + start, length) <= avail) {
          emit(start, length);
          break;
        }
        // First prefix of the segment wider than avail; none: the segment fits.
        const std::size_t over = tm_first_wider(font, bytes + start, length, 1, avail);
        if (over > length) {
          emit(start, length);
          break;
        }
        // At least one character per line, never half of one.
        std::size_t cut = tm_char_floor(bytes + start, length, over - 1);
        // A character wider than the whole line is still taken whole. With a cut of 0, `start`
        // would not advance and the loop would never end.
        if (cut == 0) cut = tm_next_char(bytes + start, length, 0);
        // The last fitting prefix that ends in a space wins; the space stays above.
        for (std::size_t i = over - 1; i >= 1; --i) {
          if (bytes[start + i - 1] == ' ') {
            cut = i;
            break;
          }
        }
        emit(start, cut);
        start += cut;
        // Stops when the cut used up the segment, which would otherwise add an empty visual line
        // after it.
        if (start >= end) break;
      }
    }
    // The test comes after emitting, so a text ending in a newline gets an empty last line for the
    // caret: "a\n" gives (0, 1) and (2, 0).
    if (end >= size) break;  // no newline after this line
    start = end + 1;
  }
  if (lines.empty()) emit(0, 0);
}

// `cursor` and `text` are public and may be changed separately, so this runs before the caret is
// used as an index. A caret past the end moves to the end, and one inside a multi-byte character
// moves back to its first byte.
void GtkTextView::keep_positions_in_text() {
  const std::size_t pos = static_cast<std::size_t>(tm_clamp_pos(cursor, text.size()));
  cursor = static_cast<int>(tm_char_floor(text.data(), text.size(), pos));
}

// Left-aligned lines skip the measuring. For the others the shift comes from the free width: a
// 100-pixel line in a 200-pixel view with margin 6 has 88 pixels to share out.
int GtkTextView::line_origin(const Line& line, XFontStruct* font) const {
  const int p = pad_px();
  if (align == 0) return x1 + p;
  const int width =
      tm_prefix_width(font, text.data() + line.first, static_cast<std::size_t>(line.second));
  return x1 + p + tm_align_shift((x2 - x1) - 2 * p - width, align);
}

// Needs lines built from the current text, and at least one of them. For lines (0, 6) and (6, 5),
// caret 6 gives row 0 and caret 7 gives row 1. A caret that no line reaches counts as being on the
// last row.
int GtkTextView::cursor_row(const std::vector<Line>& lines) const {
  // Line ends never decrease, so the first line reaching the caret is found by
  // halving; a caret exactly at a wrap point stays on the upper line.
  const auto found = std::lower_bound(
      lines.begin(), lines.end(), cursor,
      [](const Line& line, int pos) { return line.first + line.second < pos; });
  if (found == lines.end() || found->first > cursor) return static_cast<int>(lines.size()) - 1;
  return static_cast<int>(found - lines.begin());
}

// Scrolls by the least amount that shows the caret's row: with 5 rows from row 0, a caret on row 7
// moves the top to 3. The top is not limited to last_top(), so empty space left below the text by
// show_from() survives while the caret is in sight.
void GtkTextView::ensure_cursor_visible() {
  keep_positions_in_text();
  XFontStruct* font = resolve_style().font;
  std::vector<Line> lines;
  build_lines(lines, font);
  const int row = cursor_row(lines);
  const int rows = visible_rows(font);
  if (scroll_row > row) scroll_row = row;
  if (static_cast<long long>(scroll_row) + rows <= row) scroll_row = row - rows + 1;
}

// Moves between newlines, not visual lines, so one step can pass several wrapped rows. The column
// is a byte count taken from the current caret and not remembered: in "abcdef\nxy", Down from 5
// aims at 7 + 5 and stops at 9, and Up from there returns to column 2.
bool GtkTextView::move_logical_line(bool down) {
  const std::size_t pos = static_cast<std::size_t>(cursor);
  const std::size_t line_start = tm_line_start(text, pos);
  const std::size_t column = pos - line_start;
  std::size_t target_start = 0, target_end = 0;
  if (down) {
    const std::size_t newline = tm_line_end(text, pos);
    if (newline >= text.size()) return false;  // already on the last line
    target_start = newline + 1;
    target_end = tm_line_end(text, target_start);
  } else {
    if (line_start == 0) return false;  // already on the first line
    target_end = line_start - 1;        // the newline ending the line above
    target_start = tm_line_start(text, target_end);
  }
  cursor = tm_clamp_pos(static_cast<long long>(std::min(target_start + column, target_end)),
                        text.size());
  keep_positions_in_text();  // the same column may fall inside a character there
  return true;
}

int GtkTextView::last_top(const std::vector<Line>& lines, int rows) {
  return std::max(0, static_cast<int>(lines.size()) - rows);
}

// Takes the alignment into account through line_origin(), so it matches what draw() shows. The
// result is an index into the whole text, not into the line.
int GtkTextView::position_at(const Line& line, long long x, XFontStruct* font) const {
  const long long rel = x - line_origin(line, font);
  return line.first + static_cast<int>(tm_nearest_boundary(
                          font, text.data() + line.first, static_cast<std::size_t>(line.second), rel));
}

long long GtkTextView::caret_x(const Line& line, XFontStruct* font) const {
  const int into_line = std::clamp(cursor - line.first, 0, line.second);
  return line_origin(line, font) +
         tm_prefix_width(font, text.data() + line.first, static_cast<std::size_t>(into_line));
}

// The view moves first and the caret then moves by the same number of rows, keeping its place on
// screen unless an end of the text intervenes. With 12 lines, 5 rows, top 4 and caret row 6, Page
// Down limits the top to 7 and puts the caret on row 11. Its x position is carried over in pixels,
// not as a column.
void GtkTextView::move_page(int direction) {
  XFontStruct* font = resolve_style().font;
  std::vector<Line> lines;
  build_lines(lines, font);
  const int rows = visible_rows(font);
  const long long top = static_cast<long long>(scroll_row) + static_cast<long long>(direction) * rows;
  scroll_row = static_cast<int>(std::clamp(top, 0LL, static_cast<long long>(last_top(lines, rows))));
  const int row = cursor_row(lines);
  const long long target = static_cast<long long>(row) + static_cast<long long>(direction) * rows;
  if (target < 0)
    cursor = 0;
  else if (target >= static_cast<long long>(lines.size()))
    cursor = static_cast<int>(text.size());
  else
    cursor = position_at(lines[static_cast<std::size_t>(target)],
                         caret_x(lines[static_cast<std::size_t>(row)], font), font);
  ensure_cursor_visible();  // only when the caret was out of sight before
}

// Sets the top row directly, without the limit of last_top(), so even the last line can be shown
// first.
void GtkTextView::show_from(int pos) {
  cursor = pos;
  keep_positions_in_text();
  std::vector<Line> lines;
  build_lines(lines);
  scroll_row = cursor_row(lines);
}

// The limit counts bytes, not characters. The caret must already lie within the text, which
// on_key() ensures beforehand, because std::string::insert throws for a position past the end.
bool GtkTextView::insert_byte(char c) {
  if (max_length > 0 && text.size() >= static_cast<std::size_t>(max_length)) return false;
  text.insert(static_cast<std::size_t>(cursor), 1, c);
  ++cursor;
  return true;
}

// Calling an empty std::function throws, hence the test. Callers come here after updating the
// caret, so the handler sees the finished edit.
void GtkTextView::edited() {
  if (on_change) on_change();
}

// True means the key was consumed, even if it changed nothing, as with Left at the start of the
// text. False leaves the key to the caller. `length` is the size before the edit, so it must not
// be used after one.
bool GtkTextView::on_key(unsigned long keysym, const char* typed) {
  if (!has_focus || !sensitive) return false;
  caret_on = true;
  keep_positions_in_text();
  const int length = xf::length_as_int(text.size());

  // Movement keys are handled before the `editable` test, so a read-only view can still be
  // navigated and scrolled.
  switch (keysym) {
    case XK_Left:
      cursor = static_cast<int>(tm_prev_char(text.data(), size_t(length), size_t(cursor)));
      ensure_cursor_visible();
      return true;
    case XK_Right:
      cursor = static_cast<int>(tm_next_char(text.data(), size_t(length), size_t(cursor)));
      ensure_cursor_visible();
      return true;
    case XK_Home:
      cursor = static_cast<int>(tm_line_start(text, static_cast<std::size_t>(cursor)));
      ensure_cursor_visible();
      return true;
    case XK_End:
      cursor = tm_clamp_pos(static_cast<long long>(tm_line_end(text, static_cast<std::size_t>(cursor))),
                            text.size());
      ensure_cursor_visible();
      return true;
    case XK_Up:
    case XK_Down:
      if (move_logical_line(keysym == XK_Down)) ensure_cursor_visible();
      return true;
    case XK_Page_Up:
    case XK_Page_Down:
      move_page(keysym == XK_Page_Down ? 1 : -1);
      return true;
    default:
      break;
  }
  if (!editable) return false;

  if (keysym == XK_Return || keysym == XK_KP_Enter) {
    // A refused Return is reported as unused, so the caller can give it another meaning; the same
    // goes for Tab below.
    if (!accept_return) return false;
    if (insert_byte('\n')) {
      ensure_cursor_visible();
      edited();
    }
    return true;
  }
  if (keysym == XK_BackSpace) {
    if (cursor > 0) {
      cursor = tm_erase_between(text, cursor,
                                int(tm_prev_char(text.data(), size_t(length), size_t(cursor))));
      ensure_cursor_visible();
      edited();
    }
    return true;
  }
  // The erased range starts at the caret, so the caret index stays as it is and the returned
  // position is not needed.
  if (keysym == XK_Delete) {
    if (cursor < length) {
      tm_erase_between(text, cursor,
                       int(tm_next_char(text.data(), size_t(length), size_t(cursor))));
      edited();
    }
    return true;
  }
  if (keysym == XK_Tab) {
    if (!accept_tab) return false;
    if (insert_byte('\t')) {
      ensure_cursor_visible();
      edited();
    }
    return true;
  }
  // `typed` may be null for keys that produce no text. The cast keeps bytes above 127 from turning
  // negative where char is signed.
  if (typed != nullptr && tm_is_printable(static_cast<unsigned char>(typed[0]))) {
    tm_insert_typed(text, cursor, typed, max_length, nullptr, nullptr);
    ensure_cursor_visible();
    edited();
    return true;
  }
  return false;
}

bool GtkTextView::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit_rounded(x, y) || !sensitive || button != 1) return false;
  has_focus = true;
  caret_on = true;
  keep_positions_in_text();
  XFontStruct* font = resolve_style().font;
  std::vector<Line> lines;
  build_lines(lines, font);
  const int lh = std::max(line_height(font), 1);
  // With y1 = 10, margin 6 and 18-pixel rows, a press at y = 60 gives 44 / 18 = 2 rows below the
  // top one. Division rounds toward zero, so a press in the top margin picks the first shown row;
  // one below the text picks the last line.
  long long row = static_cast<long long>(y - y1 - pad_px()) / lh + scroll_row;
  row = std::min(row, static_cast<long long>(lines.size()) - 1);
  if (row < 0) row = 0;
  cursor = position_at(lines[static_cast<std::size_t>(row)], x, font);  // the press does not scroll
  return true;
}

bool GtkTextView::on_wheel(int x, int y, unsigned button) {
  if (!visible || !hit_rounded(x, y) || !sensitive || (button != Button4 && button != Button5))
    return false;
  XFontStruct* font = resolve_style().font;
  std::vector<Line> lines;
  build_lines(lines, font);
  // The wheel moves only the view, so the caret may leave it until a key brings it back. With 12
  // lines and 5 rows the top stops at 7, so a notch down from 6 moves one row.
  const long long top = static_cast<long long>(scroll_row) + (button == Button5 ? kWheelRows : -kWheelRows);
  const int shown = static_cast<int>(
      std::clamp(top, 0LL, static_cast<long long>(last_top(lines, visible_rows(font)))));
  if (shown == scroll_row) return false;
  scroll_row = shown;
  return true;
}

void GtkTextView::draw() {
  if (!visible || display == nullptr) return;
  keep_positions_in_text();
  const SStyle style = resolve_style();
  XFontStruct* font = style.font;

  const bool focus_shown = has_focus && shows_focus;
  draw_field_frame(xf::shape_style(style), sensitive ? base_bg : insensitive_bg, accent,
                   focus_shown);

  std::vector<Line> lines;
  build_lines(lines, font);
  const int rows = visible_rows(font);
  const int lh = line_height(font);
  const int top0 = y1 + pad_px();
  const long long line_count = static_cast<long long>(lines.size());

  // Without a font there is no font id to draw with, so the text is skipped, while the frame and
  // caret can still appear.
  if (font != nullptr) {
    XSetFont(display, gc, font->fid);
    // The style's text colour, made to read on the face where it does not.
    XSetForeground(display, gc,
                   pixel_of(sensitive ? xf::readable_text(style.fg, base_bg) : muted_fg));
    for (int i = 0; i < rows; ++i) {
      const long long index = static_cast<long long>(scroll_row) + i;
      if (index < 0 || index >= line_count) break;
      const Line& line = lines[static_cast<std::size_t>(index)];
      if (line.second == 0) continue;
      // XDrawString takes the baseline, not the top of the row, hence the added ascent.
      XDrawString(display, window, gc, line_origin(line, font), top0 + i * lh + font->ascent,
                  text.data() + line.first, line.second);
    }
  }

  if (cursor_visible && focus_shown && sensitive && caret_on) {
    const int row = cursor_row(lines);
    // The caret's row relative to the top row; outside 0 .. rows - 1 the caret is scrolled out of
    // sight and must not be drawn over the frame or beyond it.
    const long long d = static_cast<long long>(row) - scroll_row;
    if (d >= 0 && d < rows) {
      const int x = static_cast<int>(caret_x(lines[static_cast<std::size_t>(row)], font));
      const int top = top0 + static_cast<int>(d) * lh;
      xf::draw_caret(display, window, gc, pixel_of(text_fg), x, top + 1, top + lh - 3);
    }
  }
  XFlush(display);
}
