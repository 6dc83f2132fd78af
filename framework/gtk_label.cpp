// Static text: mnemonic stripping, wrapping at spaces, aligned lines that are
// dropped when they do not fit below and end in an ellipsis when too wide,
// and the selection highlight.
#include "gtk_label.h"

#include <algorithm>

#include "xf_caches.h"
#include "xf_rounded.h"
#include "xf_sizes.h"

// A doubled '&' becomes one literal '&' and a single one vanishes, even at the end: "Save &&
// E&xit" gives "Save & Exit". Skipping the second of a pair keeps it from being read as a new
// marker.
std::string tm_strip_mnemonics(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

GtkLabel* make_label(const std::string& text, int x, int y, int width, int height) {
  GtkLabel* label = new GtkLabel();
  label->bind_gui_globals();
  label->x1 = x;
  label->y1 = y;
  label->x2 = x + width;
  label->y2 = y + height;
  label->text = text;
  return label;
}

// Fills each line greedily and returns at least one, an empty one for empty text. Words are never
// split: one wider than the label gets its own line, which draw then shortens with an ellipsis.
std::vector<std::string> GtkLabel::wrap_lines(const SStyle& style) const {
  const std::string stripped = use_mnemonic ? tm_strip_mnemonics(text) : text;
  if (!wrap) return {stripped};

  // The same width that draw passes to fit_text_ellipsis, so the two must change together.
  const int avail = (x2 - x1) - 2 * text_inset(style.font);
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = stripped.find(' ', start);
    const std::string word =
        stripped.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (line.empty()) {
      // Two spaces in a row yield an empty word. Within a line both spaces survive, but at its
      // start the empty line is simply replaced, so leading spaces disappear.
      line = word;
    } else {
      std::string candidate = line + " " + word;
      if (avail >= xf::text_width_cached(style.font, candidate)) {
        line = std::move(candidate);
      } else {
        lines.push_back(std::move(line));
        line = word;
      }
    }
    if (space == std::string::npos) break;
    start = space + 1;
  }
  // The loop ends with the last line still held here and not yet stored.
  lines.push_back(std::move(line));
  return lines;
}

void GtkLabel::draw() {
  if (!visible || display == nullptr) return;
  const SStyle style = resolve_style(disabled_fg);
  const std::vector<std::string> lines = wrap_lines(style);
  XFontStruct* font = style.font;
  const int lh = font ? font->ascent + font->descent + 2 : 14;
  const long long block = static_cast<long long>(lines.size()) * lh;
  // yalign shares out the free height: 60 pixels with two lines of 16 leave 28, so 0.5 starts the
  // text 14 below y1.
  const int top0 = y1 + static_cast<int>(((y2 - y1) - block) * yalign);
  const int inset = text_inset(font);
  const int length = xf::length_as_int(text.size());
  const TmClip clip(display, gc, x1, y1, x2, y2);  // a long line never runs past the label

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long long top_ll = top0 + static_cast<long long>(i) * lh;
    if (top_ll + lh > y2) break;  // dropped, never clipped
    const int top = static_cast<int>(top_ll);
    const std::string line = xf::fit_text_ellipsis(style, lines[i], (x2 - x1) - 2 * inset);
    const int lw = xf::text_width_cached(font, line);
    // In a label 200 wide with inset 4, a line of 92 leaves 100 pixels, and xalign 0.5 moves it 50
    // past the inset. The max holds it at the inset when no room is left.
    const int x = std::max(
        x1 + inset, x1 + inset + static_cast<int>(((x2 - x1) - 2 * inset - lw) * xalign));

    // Limiting sel_start to length matters because substr throws when it starts past the end.
    // sel_end may be larger and is cut below: 2 .. 9 in a text of 5 bytes highlights three.
    if (selectable && lines.size() == 1 && sel_start >= 0 && sel_start < sel_end &&
        sel_start <= length) {
      const int end = std::min(sel_end, length);
      const int hx = x + xf::text_width_cached(font, text.substr(0, sel_start));
      const int hw = xf::text_width_cached(font, text.substr(sel_start, end - sel_start));
      XSetForeground(display, gc, pixel_of(selection_bg));
      XFillRectangle(display, window, gc, hx, top + 1, xf::side(hw), xf::side(lh - 2));
    }
    if (font != nullptr && !line.empty()) {
      XSetFont(display, gc, font->fid);
      XSetForeground(display, gc, style.fg_pixel);
      // X places text by its baseline, so the ascent is added to the top of the line.
      XDrawString(display, window, gc, x, top + font->ascent, line.data(),
                  xf::length_as_int(line.size()));
    }
  }
  XFlush(display);
}
