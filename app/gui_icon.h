// gui_icon.h: mivane's icon, the picture of share/mivane.svg, drawn at any
// size with an alpha channel. One drawing serves the installed PNGs (made by
// share/make_icon.cpp at build time) and the icon the window carries.
#pragma once

#include <cstdint>
#include <vector>

// The icon at size x size pixels, rows top to bottom, each pixel 0xAARRGGBB
// (alpha not premultiplied): transparent around a rounded dark card.
std::vector<uint32_t> mivane_icon_argb(int size);
