// Stand-in for the windowed mode until the window and its widgets exist.
#include "gui_main.h"

Display* g_display = nullptr;

int gui_main() { return 0; }
