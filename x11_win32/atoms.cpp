// atoms.cpp: atoms (numbered by this layer in order of first use, known to
// the window system by name) and what reaches the window manager through
// them: window properties, the window-manager protocols and size hints.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "display_internal.h"

namespace {

// Atoms survive XCloseDisplay.
std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
Atom g_next_atom = 100;

// The elements of an ATOM list by name: the window system numbers its atoms
// itself. False when one was never handed out.
bool name_atoms(const unsigned char* data, native::PropertyChange& change) {
  change.atoms.reserve(change.count);
  for (size_t i = 0; i < change.count; ++i) {
    Atom atom = 0;
    std::memcpy(&atom, data + i * sizeof atom, sizeof atom);
    const auto found = g_atom_names.find(atom);
    if (found == g_atom_names.end()) return false;
    change.atoms.push_back(found->second);
  }
  return true;
}

}  // namespace

using namespace x11w;

extern "C" {

Atom XInternAtom(Display*, const char* atom_name, Bool only_if_exists) {
  Lock lock(g_mu);
  const std::string name = atom_name ? atom_name : "";
  const auto found = g_atoms.find(name);
  if (found != g_atoms.end()) return found->second;
  if (only_if_exists) return None;
  const Atom atom = g_next_atom++;
  g_atoms.emplace(name, atom);
  g_atom_names.emplace(atom, name);
  return atom;
}

int XChangeProperty(Display*, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  const auto property_name = g_atom_names.find(property);
  const auto type_name = g_atom_names.find(type);
  if (!record || property_name == g_atom_names.end() || type_name == g_atom_names.end())
    return 0;
  if ((format != 8 && format != 16 && format != 32) || mode < PropModeReplace ||
      mode > PropModeAppend || nelements < 0 || (nelements > 0 && !data))
    return 0;
  native::PropertyChange change;
  change.name = property_name->second;
  change.type = type_name->second;
  change.format = format;
  change.mode = native::PropertyMode(mode);  // the same order as X's modes
  change.data = data;
  change.count = size_t(nelements);
  if (change.request_bytes() > native::kMaxRequestBytes) return 0;
  if (change.type == "ATOM" && format == 32 && !name_atoms(data, change)) return 0;
  return g_display->backend->change_property(record->hwnd, change) ? 1 : 0;
}

char* XGetAtomName(Display*, Atom atom) {
  Lock lock(g_mu);
  const auto found = g_atom_names.find(atom);
  if (found == g_atom_names.end()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(found->second.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, found->second.c_str(), found->second.size() + 1);
  return copy;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (record && protocols && count > 0) record->protocol = protocols[0];
  return 1;
}

// The window's position, size and gravity are the backend's to state; of
// the rest, the minimum and maximum size and whether the user chose the
// position or size reach the window manager.
void XSetWMNormalHints(Display*, Window w, XSizeHints* hints) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record || !hints) return;
  native::SizeHints asked;
  asked.user_position = (hints->flags & USPosition) != 0;
  asked.user_size = (hints->flags & USSize) != 0;
  if (hints->flags & PMinSize) {
    asked.min_width = std::max(hints->min_width, 0);
    asked.min_height = std::max(hints->min_height, 0);
  }
  if (hints->flags & PMaxSize) {
    asked.max_width = std::max(hints->max_width, 0);
    asked.max_height = std::max(hints->max_height, 0);
  }
  g_display->backend->set_size_hints(record->hwnd, asked);
}

}  // extern "C"
