// The single-line entry: prefix-width geometry, the nearest-boundary rule,
// scrolling that follows the caret, the key table, drag selection and draw.
#include "gtk_entry.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "text_editing.h"
#include "tm_design.h"
#include "xf_caches.h"
#include "xf_colour.h"
#include "xf_rounded.h"
#include "xf_sizes.h"

namespace {

// The tests cover only the ASCII letters, so digits, punctuation and bytes above 127 pass
// unchanged in every mode. With case_mode 1, 'b' (98) becomes 98 - 97 + 65 = 66, which is 'B'.
int apply_case(unsigned char c, int case_mode) {
  if (case_mode == 1 && c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (case_mode == 2 && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c;
}

// The input filter of typing: digits_only, then case_mode.
int typed_byte(unsigned char c, const void* context) {
  const GtkEntry& entry = *static_cast<const GtkEntry*>(context);
  // -1 lies outside the byte range 0 to 255, so a rejected byte can't be mistaken for a real one.
  if (entry.digits_only && (c < '0' || c > '9')) return -1;
  return apply_case(c, entry.case_mode);
}

}  // namespace

GtkEntry* make_entry(const std::string& hint, int y) {
  GtkEntry* entry = new GtkEntry();
  entry->bind_gui_globals();
  entry->x1 = 145;
  entry->y1 = y;
  entry->x2 = 740;
  entry->y2 = y + 32;
  entry->placeholder = hint;
  // Replaces the constructor's sample text; without this the hint would not show, since draw_text
  // uses it only while text is empty.
  entry->set_text("");
  return entry;
}

// text_x, ensure_cursor_visible and the clip in draw all take the margin from here, so the text
// origin, the scroll limit and the visible area agree.
int GtkEntry::pad() const { return rounded() ? design_pad() : 8; }

int GtkEntry::char_x(int i) const {
  // Returning early also keeps a negative i away from the cast below, where it would turn into a
  // huge length.
  if (i <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(i), text.size());
  return tm_prefix_width(resolve_style().font, text.data(), n);
}

int GtkEntry::text_x() const {
  const int p = pad();
  int x = x1 + p;
  // The shift is worked out from the free room: a field 595 wide with a margin of 8 and text 179
  // wide leaves 595 - 16 - 179 = 400 pixels.
  if (align > 0 && !text.empty())
    x += tm_align_shift((x2 - x1) - 2 * p - char_x(static_cast<int>(text.size())), align);
  return x;
}

// Scrolls just as far as needed. With 579 pixels of room, a caret at 700 raises scroll from 0 to
// 121; moving it back to 50 then lowers scroll to 50, and carets between the two limits leave it
// alone.
void GtkEntry::ensure_cursor_visible() {
  keep_positions_in_text();
  const long long cx = char_x(cursor);
  const long long avail = (x2 - x1) - 2 * pad();
  long long scroll = scroll_x;
  if (cx - scroll > avail) scroll = cx - avail;
  // Tested last so that the left edge wins: if the field is narrower than its margins, avail is
  // negative, the line above scrolls past the caret, and this one brings it back.
  if (cx < scroll) scroll = cx;
  scroll_x = static_cast<int>(std::clamp(scroll, 0LL, static_cast<long long>(INT_MAX)));
}

void GtkEntry::set_text(const std::string& s) {
  std::string filtered;
  filtered.reserve(s.size());
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (digits_only && (c < '0' || c > '9')) continue;
    filtered.push_back(static_cast<char>(apply_case(c, case_mode)));
  }
  // Cut after filtering, so dropped bytes don't use up the limit: "a1b2c3" with digits_only and
  // max_length 2 gives "12".
  if (max_length > 0 && filtered.size() > static_cast<std::size_t>(max_length))
    filtered.resize(static_cast<std::size_t>(max_length));
  text = std::move(filtered);
  cursor = anchor = xf::length_as_int(text.size());
  // Starting again from 0 makes the scroll depend on the new text alone; the next call then
  // scrolls a long text until its end shows.
  scroll_x = 0;
  ensure_cursor_visible();
}

// text, cursor, anchor and scroll_x are public and can change between calls, so the methods that
// index text or draw run this first. A position left over from a longer text would otherwise reach
// past the end.
void GtkEntry::keep_positions_in_text() {
  cursor = tm_clamp_pos(cursor, text.size());
  anchor = tm_clamp_pos(anchor, text.size());
  scroll_x = std::max(scroll_x, 0);
}

int GtkEntry::nearest_boundary(int x) const {
  // Turns a window x into a distance from the start of the text: x 200 with the origin at 153 and
  // 20 pixels scrolled out is 200 - 153 + 20 = 67.
  const long long rel = static_cast<long long>(x) - text_x() + scroll_x;
  return static_cast<int>(tm_nearest_boundary(resolve_style().font, text.data(), text.size(), rel));
}

// False means nothing was selected and the text is untouched; BackSpace and Delete then go on to
// remove a single byte.
bool GtkEntry::delete_selection() {
  if (!has_selection()) return false;
  cursor = anchor = tm_erase_between(text, cursor, anchor);
  return true;
}

// The callback comes last, when text, caret and scroll already agree, and on_key touches no state
// afterwards. on_change may therefore call set_text, which does not run on_change again.
void GtkEntry::edited() {
  ensure_cursor_visible();
  if (on_change) on_change();
}

bool GtkEntry::on_key(unsigned long keysym, const char* typed) {
  if (!has_focus || !sensitive) return false;
  caret_on = true;
  keep_positions_in_text();
  // Taken after the clamping, so cursor and anchor both lie in 0 .. length for the rest of the
  // method.
  const int length = xf::length_as_int(text.size());

  if ((keysym & ~0x80UL) == XK_Return) {  // XK_KP_Enter differs only in bit 7
    if (on_activate) on_activate();
    return true;
  }
  switch (keysym) {
    case XK_Left:
      // A selection collapses to its left end instead of moving the caret one further: anchor 2
      // and cursor 5 give 2, while a plain caret at 5 goes to 4. Right mirrors this with the
      // larger end.
      cursor = has_selection() ? std::min(cursor, anchor) : std::max(cursor - 1, 0);
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_Right:
      cursor = has_selection() ? std::max(cursor, anchor) : std::min(cursor + 1, length);
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_Home:
      cursor = anchor = 0;
      ensure_cursor_visible();
      return true;
    case XK_End:
      cursor = anchor = length;
      ensure_cursor_visible();
      return true;
    default:
      break;
  }
  // Stands after Return and the caret keys, so a read-only entry still activates and moves its
  // caret but leaves editing keys unhandled.
  if (!editable) return false;

  // At position 0 with no selection the key is still consumed, but on_change does not run because
  // nothing changed. Delete does the same at the end of the text.
  if (keysym == XK_BackSpace) {
    if (delete_selection()) {
      edited();
    } else if (cursor > 0) {
      text.erase(static_cast<std::size_t>(cursor - 1), 1);
      anchor = --cursor;
      edited();
    }
    return true;
  }
  if (keysym == XK_Delete) {
    if (delete_selection()) {
      edited();
    } else if (cursor < length) {
      text.erase(static_cast<std::size_t>(cursor), 1);
      anchor = cursor;
      edited();
    }
    return true;
  }
  if (typed != nullptr && tm_is_printable(static_cast<unsigned char>(typed[0]))) {
    // Removed before inserting, so that the selected bytes no longer count towards max_length and
    // typing can replace text in a full entry.
    delete_selection();
    tm_insert_typed(text, cursor, typed, max_length, typed_byte, this);
    anchor = cursor;
    edited();  // also when every byte was filtered out
    return true;
  }
  return false;
}

bool GtkEntry::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit_rounded(x, y) || !sensitive || button != 1) return false;
  has_focus = true;
  caret_on = true;
  keep_positions_in_text();
  if (select_all_on_click) {
    // The caret goes to the end and the anchor to 0, so a drag that follows this click selects
    // from the start of the text.
    anchor = 0;
    cursor = static_cast<int>(text.size());
  } else {
    cursor = anchor = nearest_boundary(x);
  }
  dragging = true;
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_motion(int x, int) {
  keep_positions_in_text();
  cursor = nearest_boundary(x);  // anchor stays: the selection follows the pointer
  // When the pointer pulls the caret out of view the text scrolls after it, so the same x can map
  // to a further byte at the next motion event.
  ensure_cursor_visible();
  return true;
}

void GtkEntry::draw() {
  if (!visible || display == nullptr) return;
  keep_positions_in_text();
  const SStyle style = resolve_style();
  const bool focus_shown = has_focus && shows_focus;

  draw_field_frame(xf::shape_style(style), sensitive ? base_bg : insensitive_bg, accent,
                   focus_shown);

  const long long u = text_x();
  // With u at 153 and scroll_x 121 this is 32, so a caret at prefix width 700 lands on 732,
  // exactly the right margin of a field ending at 740 with a margin of 8.
  const long long origin = u - scroll_x;  // window x of prefix width 0
  {
    // Scrolled text and its selection stay inside the margins, clear of the
    // rounded ends and the ring.
    const int p = pad();
    const TmClip clip(display, gc, x1 + p, y1, x2 - p, y2);
    // Only the drawing is suppressed; cursor and anchor keep the range, which shows again once the
    // entry regains focus.
    const bool selection_shown = has_selection() && (has_focus || !hide_selection_unfocused);
    if (selection_shown) {
      const long long xa = origin + char_x(std::min(cursor, anchor));
      const long long xb = origin + char_x(std::max(cursor, anchor));
      // Filled before draw_text, so that the glyphs land on top of the highlight.
      XSetForeground(display, gc, pixel_of(selection_bg));
      XFillRectangle(display, window, gc, static_cast<int>(xa), y1 + 4, xf::side(xb - xa),
                     xf::side((y2 - y1) - 8));
    }
    draw_text(style, origin, u, selection_shown);
  }

  // Drawn after the block, when clip has gone out of scope. Key presses and clicks set caret_on,
  // so the caret shows at the next draw after input.
  if (focus_shown && sensitive && caret_on) {
    const int x = static_cast<int>(origin + char_x(cursor));
    xf::draw_caret(display, window, gc, pixel_of(text_fg), x, y1 + 5, y2 - 5);
  }
  XFlush(display);
}

void GtkEntry::draw_text(const SStyle& style, long long origin, long long u,
                         bool selection_shown) const {
  XFontStruct* font = style.font;
  if (font == nullptr) return;
  // Centres the font's height: in a field 32 high, ascent 11 and descent 3 give (32 + 8) / 2 = 20,
  // leaving 9 pixels above and below.
  const int baseline = y1 + ((y2 - y1) + font->ascent - font->descent) / 2;
  XSetFont(display, gc, font->fid);
  if (text.empty()) {
    if (placeholder.empty()) return;
    XSetForeground(display, gc, pixel_of(placeholder_fg));
    XDrawString(display, window, gc, static_cast<int>(u), baseline, placeholder.data(),
                xf::length_as_int(placeholder.size()));
    return;
  }
  // The style's text colour, made to read on the field's face where it does not.
  const uint32_t plain = pixel_of(sensitive ? xf::readable_text(style.fg, base_bg) : disabled_fg);
  const uint32_t selected = pixel_of(selection_fg);
  const std::size_t lo = static_cast<std::size_t>(std::min(cursor, anchor));
  // With the selection hidden, hi equals lo, the range is empty and every glyph takes the plain
  // colour.
  const std::size_t hi = selection_shown ? static_cast<std::size_t>(std::max(cursor, anchor)) : lo;
  // Mirrors the foreground set in gc, so the loop sends a colour change only where the selection
  // starts or ends.
  uint32_t ink = plain;
  XSetForeground(display, gc, ink);
  const long long left = x1 + 3, right = x2 - 3;
  const std::size_t n = text.size();
  // Glyph i shows when left < origin + width(i + 1) and origin + width(i) < right.
  // A long text skips the glyphs scrolled out at the left by search and stops
  // at the right edge instead of measuring every prefix.
  const bool long_text = n > kTmExactScanBytes;
  // Glyph i ends at prefix width i + 1, hence the search from length 1 and the - 1. If 15 bytes
  // are the first prefix wider than left - origin, drawing starts at glyph 14.
  std::size_t i = long_text ? tm_first_wider(font, text.data(), n, 1, left - origin) - 1 : 0;
  long long gx = origin + tm_prefix_width(font, text.data(), std::min(i, n));
  for (; i < n && (gx < right || !long_text); ++i) {
    // Measured from the start of the text, as char_x does, so glyphs line up with the caret and
    // the selection edges.
    const long long next = origin + tm_prefix_width(font, text.data(), i + 1);
    if (left < next && gx < right) {
      const char glyph = masked && !reveal ? '*' : text[i];
      const uint32_t wanted = i >= lo && i < hi ? selected : plain;
      if (wanted != ink) XSetForeground(display, gc, ink = wanted);
      XDrawString(display, window, gc, static_cast<int>(gx), baseline, &glyph, 1);
    }
    gx = next;
  }
}
