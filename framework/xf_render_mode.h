// The process-wide render mode of the drawing kit: how a repaint is answered.
// The option parser sets it; TAMSEL_RENDER_MODE is the fallback on first use.
#pragma once

namespace xf {

enum RenderMode : int { immediate = 0, dirty = 1, retained = 2 };

// The mode for a TAMSEL_RENDER_MODE value: "immediate", "dirty" or "retained";
// anything else, "prerender" and null included, is `retained`.
int render_mode_from_env(const char* value);

// Initialised once (thread-safe) from TAMSEL_RENDER_MODE, then the parser's value.
int& render_mode_state();

}  // namespace xf
