// window_libs.cpp: opens the window system's libraries with dlopen and fills
// the function pointers that window_libs.h declares.
#include "window_libs.h"

#include <dlfcn.h>

#include <initializer_list>
#include <string_view>

namespace native {

#define WINDOW_LIB_FUNCTION(lib, name) decltype(&::name) name = nullptr;
#define WINDOW_LIB_DATA(lib, name, type) LibraryData<type> name;
#include "window_libs.inc"
#undef WINDOW_LIB_FUNCTION
#undef WINDOW_LIB_DATA

namespace {

// Each library by its soname; the handle stays open for the life of the process.
void* open_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

template <typename T>
bool resolve(void* library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  return slot != nullptr;
}

// Resolves every entry of the list that belongs to one of `libs`; false when a
// library or a symbol is missing.
bool load(std::initializer_list<const char*> sonames) {
  for (const char* soname : sonames) {
    void* library = open_library(soname);
    if (!library) return false;
    bool ok = true;
#define WINDOW_LIB_FUNCTION(lib, name) \
  if (std::string_view(lib) == soname) ok = resolve(library, #name, name) && ok;
#define WINDOW_LIB_DATA(lib, name, type) \
  if (std::string_view(lib) == soname) ok = resolve(library, #name, name.address) && ok;
#include "window_libs.inc"
#undef WINDOW_LIB_FUNCTION
#undef WINDOW_LIB_DATA
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool load_x11_libs() {
  static bool loaded = load({kLibXcb, kLibXcbShm, kLibXcbXkb});
  return loaded;
}

bool load_keyboard_libs() {
  static bool loaded = load_x11_libs() && load({kLibXkbcommon, kLibXkbcommonX11});
  return loaded;
}

bool load_freetype_libs() {
  static bool loaded = load({kLibFreetype});
  return loaded;
}

bool load_fontconfig_libs() {
  static bool loaded = load_freetype_libs() && load({kLibFontconfig});
  return loaded;
}

}  // namespace native
