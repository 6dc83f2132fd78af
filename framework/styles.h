// Named styles: the colours, pixels, radius, line width and font a widget
// draws with, registered once by the window set-up and resolved per draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "srgb.h"
#include "x11_win32.h"

struct SStyle {
  uint32_t bg_pixel = 0;
  uint32_t bg_alt_pixel = 0;
  uint32_t border_pixel = 0;
  uint32_t fg_pixel = 0;
  Srgb bg;      // control fill; cards derive their gradient from it
  Srgb bg_alt;  // a pressed button swaps bg and bg_alt
  Srgb border;  // outline and card border
  Srgb fg;      // text
  bool has_rgb = false;         // the four Srgb are valid; cards need them
  int radius = 0;               // flat rounded fill and outline
  int line_width = 1;
  XFontStruct* font = nullptr;  // not owned; null: text counts 8 pixels per byte
  std::string name;
};

class SStyle_Manager {
 public:
  SStyle_Manager() = default;
  SStyle_Manager(Display* display, Window window, int screen, GC gc)
      : display(display), window(window), screen(screen), gc(gc) {}
  ~SStyle_Manager() = default;  // fonts and pixels stay with the display

  // Allocates the pixels, loads `font_name` or else "fixed" or "helvetica",
  // and appends the style; with no font at all it prints
  // "Failed to load any font (tried: ...)" on stdout and adds nothing.
  void add_style_ex(const std::string& name, Srgb bg, Srgb bg_alt, Srgb border, Srgb fg,
                    int radius, int line_width, const std::string& font_name);

  // First style named `name`; for an empty or unknown name the style at
  // `current` (reset to 0 when out of range); the empty style with no styles.
  SStyle resolve(const std::string& name);

  std::vector<SStyle> styles;  // registration order; first match wins
  Display* display = nullptr;
  Window window = 0;
  int screen = 0;
  GC gc = nullptr;
  int current = 0;  // index of the fallback style
};

// The application's manager (set by the window set-up).
extern SStyle_Manager* g_styles;
