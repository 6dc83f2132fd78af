// window_libs.h: the window system's libraries (XCB, xkbcommon, FreeType,
// fontconfig) are opened on first use with dlopen instead of by the program
// loader, so the console modes never pay for loading them.
//
// Files in native/ include this header instead of the libraries' own. Each
// library function they call is a function pointer of the same name in
// namespace native (window_libs.inc lists them); inside that namespace the
// pointer hides the library's own declaration, so call sites read as usual.
// A call not in the list shows up as an undefined symbol at link time.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <xcb/shm.h>
#include <xcb/xcb.h>
// xcb/xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace native {

// The sonames, also the runtime dependencies of a package.
constexpr const char* kLibXcb = "libxcb.so.1";
constexpr const char* kLibXcbShm = "libxcb-shm.so.0";
constexpr const char* kLibXcbXkb = "libxcb-xkb.so.1";
constexpr const char* kLibXkbcommon = "libxkbcommon.so.0";
constexpr const char* kLibXkbcommonX11 = "libxkbcommon-x11.so.0";
constexpr const char* kLibFreetype = "libfreetype.so.6";
constexpr const char* kLibFontconfig = "libfontconfig.so.1";

// A data symbol of a library (an XCB extension id): `&xcb_shm_id` at a call
// site yields the library's object, as it would with the real declaration.
template <typename T>
struct LibraryData {
  T* address = nullptr;
  T* operator&() const { return address; }
};

#define WINDOW_LIB_FUNCTION(lib, name) extern decltype(&::name) name;
#define WINDOW_LIB_DATA(lib, name, type) extern LibraryData<type> name;
#include "window_libs.inc"
#undef WINDOW_LIB_FUNCTION
#undef WINDOW_LIB_DATA

// Open the libraries and resolve their entries, once; false when one is missing.
// xkbcommon waits for the first key, FreeType for the first font, fontconfig
// for the first face no cache names.
bool load_x11_libs();
bool load_keyboard_libs();
bool load_freetype_libs();
bool load_fontconfig_libs();

}  // namespace native
