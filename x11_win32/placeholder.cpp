// Placeholder display layer: no display can be opened yet.
#include "x11_win32.h"
extern "C" {
int XInitThreads(void) { return 1; }
Display* XOpenDisplay(const char*) { return nullptr; }
int XCloseDisplay(Display*) { return 0; }
}
