// The render-mode setting and its environment fallback.
#include "xf_render_mode.h"

#include <cstdlib>
#include <cstring>

namespace xf {

int render_mode_from_env(const char* value) {
  if (value == nullptr) return retained;
  if (std::strcmp(value, "immediate") == 0) return immediate;
  if (std::strcmp(value, "dirty") == 0) return dirty;
  return retained;
}

int& render_mode_state() {
  static int mode = render_mode_from_env(std::getenv("TAMSEL_RENDER_MODE"));
  return mode;
}

}  // namespace xf
