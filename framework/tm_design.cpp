// Stand-in until the drawing kit exists: nothing to derive a design into yet.
#include "tm_design.h"

void tm_apply_design(const TmTheme*) {}
