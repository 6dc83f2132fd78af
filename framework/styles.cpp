// The style manager: registration with font fallbacks, and name resolution.
#include "styles.h"

#include "tm_stdout.h"
#include "xf_caches.h"

// Keeps the registered styles and finds one for each widget. add_style_ex() turns colours into
// pixels and loads a font once, so resolving needs no further loading. Since a style without a
// font is never added, a failed registration shows up later as an unknown name, which resolve()
// answers with the current style.
SStyle_Manager* g_styles = nullptr;

void SStyle_Manager::add_style_ex(const std::string& name, Srgb bg, Srgb bg_alt, Srgb border,
                                  Srgb fg, int radius, int line_width,
                                  const std::string& font_name) {
  SStyle style;
  style.bg_pixel = xf::alloc_color_cached(display, screen, bg.r, bg.g, bg.b);
  style.bg_alt_pixel = xf::alloc_color_cached(display, screen, bg_alt.r, bg_alt.g, bg_alt.b);
  style.border_pixel = xf::alloc_color_cached(display, screen, border.r, border.g, border.b);
  style.fg_pixel = xf::alloc_color_cached(display, screen, fg.r, fg.g, fg.b);
  style.bg = bg;
  style.bg_alt = bg_alt;
  style.border = border;
  style.fg = fg;
  style.has_rgb = true;
  style.radius = radius;
  style.line_width = line_width;
  style.name = name;

  style.font = xf::load_font_cached(display, font_name);
  // The fallbacks are tried in order, and only while no font has loaded.
  for (const char* fallback : {"fixed", "helvetica"}) {
    if (style.font != nullptr) break;
    style.font = xf::load_font_cached(display, fallback);
  }
  if (style.font == nullptr) {
    std::string line = "Failed to load any font (tried: ";
    if (!font_name.empty()) line += font_name + ", ";
    line += "fixed, helvetica)\n";
    tm_write_stdout(line);
    return;
  }
  styles.push_back(std::move(style));
}

// Returns a copy, so callers may recolour it freely. With three styles, an unknown name and
// `current` at 5, it stores 0 and returns the first style.
SStyle SStyle_Manager::resolve(const std::string& name) {
  if (!name.empty()) {
    for (const SStyle& style : styles)
      if (style.name == name) return style;
  }
  if (styles.empty()) return SStyle{};
  if (current < 0 || current >= static_cast<int>(styles.size())) {
    current = 0;
    return styles.front();
  }
  return styles[static_cast<std::size_t>(current)];
}
