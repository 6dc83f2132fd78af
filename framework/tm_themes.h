// The theme catalogue: twelve colour themes, the active-theme accessor and
// the theme list printed by `--theme` without a name.
#pragma once

#include <cstdint>
#include <string>

// Three 8-bit channels; widened into Srgb by whoever draws with them.
struct TmRgb {
  std::uint8_t r, g, b;
};

struct TmTheme {
  const char* id;           // the key typed after --theme
  const char* name;         // display name
  const char* description;  // shown in the theme list
  bool dark;
  TmRgb bg;
  TmRgb fg;
  TmRgb surface;
  TmRgb accent;
  TmRgb selection;
  TmRgb border;
  TmRgb muted;
  TmRgb success;
  TmRgb warning;
  TmRgb error;
  TmRgb palette[8];  // blue, green, yellow, red, purple, cyan, orange, own
};

constexpr int kTmThemeCount = 12;
extern const TmTheme kTmThemes[kTmThemeCount];

// The chosen theme or null; the option parser sets it, the widgets read it.
const TmTheme*& tm_theme_active_ref();

// The application's copy of the chosen theme (set by main after parsing).
extern const TmTheme* g_theme;

// First catalogue row whose id equals `id` exactly, or null.
const TmTheme* tm_theme_find(const char* id);

// "Available themes (...):" and one line per row, as printed by --theme.
std::string tm_theme_list();
