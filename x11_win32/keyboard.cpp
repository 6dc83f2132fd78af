// keyboard.cpp: key messages to KeyPress/KeyRelease events. The keysym comes
// from a fixed table keyed by the Windows virtual-key code (Shift and Caps Lock
// applied here); the layout's text and the keysym wait in g_key_text, keyed by
// the event's serial, until XLookupString asks for them.
#include <algorithm>
#include <cstring>
#include <string>

#include "display_internal.h"

namespace x11w {

KeyTextTable g_key_text;

namespace {

struct ShiftedPair {
  unsigned vk;
  KeySym plain, shifted;
};

// Punctuation follows the US engraving whatever the active layout is.
constexpr ShiftedPair kPunctuation[] = {
    {186, 0x3b, 0x3a}, {187, 0x3d, 0x2b}, {188, 0x2c, 0x3c}, {189, 0x2d, 0x5f},
    {190, 0x2e, 0x3e}, {191, 0x2f, 0x3f}, {192, 0x60, 0x7e}, {219, 0x5b, 0x7b},
    {220, 0x5c, 0x7c}, {221, 0x5d, 0x7d}, {222, 0x27, 0x22},
};

struct FixedKey {
  unsigned vk;
  KeySym keysym;
};

constexpr FixedKey kFixed[] = {
    {8, 0xff08},   {16, 0xffe1},  {17, 0xffe3},  {18, 0xffe9},  {20, 0xffe5},  {27, 0xff1b},
    {32, 0x20},    {33, 0xff55},  {34, 0xff56},  {35, 0xff57},  {36, 0xff50},  {37, 0xff51},
    {38, 0xff52},  {39, 0xff53},  {40, 0xff54},  {45, 0xff63},  {46, 0xffff},  {106, 0xffaa},
    {107, 0xffab}, {109, 0xffad}, {110, 0xffae}, {111, 0xffaf},
};

// The keysym of a virtual key, or 0 when the key has no row.
KeySym keysym_for(unsigned vk, bool shift, bool caps, bool extended) {
  if (vk == 9) return shift ? 0xfe20 : 0xff09;
  if (vk == 13) return extended ? 0xff8d : 0xff0d;
  if (vk >= 48 && vk <= 57) return vk;
  if (vk >= 65 && vk <= 90) return shift != caps ? vk : vk + 32;
  if (vk >= 96 && vk <= 105) return vk + 65360;
  if (vk >= 112 && vk <= 135) return vk + 65358;
  for (const FixedKey& key : kFixed)
    if (key.vk == vk) return key.keysym;
  for (const ShiftedPair& pair : kPunctuation)
    if (pair.vk == vk) return shift ? pair.shifted : pair.plain;
  return 0;
}

// The length of the text up to its first NUL, cut back to whole UTF-8
// sequences that fit the 31 bytes a layout's text may take.
size_t key_text_length(const std::string& text) {
  size_t n = strnlen(text.c_str(), text.size());
  if (n > KeyTextTable::kMaxText) {
    n = KeyTextTable::kMaxText;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  }
  return n;
}

// Both directions of the keysym names. Space is named only this way round:
// its keysym reads as the character " ".
struct KeysymName {
  KeySym keysym;
  const char* name;
};
constexpr KeysymName kKeysymNames[] = {
    {0xff08, "BackSpace"}, {0xff09, "Tab"},       {0xff0d, "Return"}, {0xff1b, "Escape"},
    {0xff50, "Home"},      {0xff51, "Left"},      {0xff52, "Up"},     {0xff53, "Right"},
    {0xff54, "Down"},      {0xff55, "Page_Up"},   {0xff56, "Page_Down"}, {0xff57, "End"},
    {0xff63, "Insert"},    {0xffff, "Delete"},    {0x20, "space"},
};

const char* name_of(KeySym keysym) {
  for (const KeysymName& entry : kKeysymNames)
    if (entry.keysym == keysym) return entry.name;
  return nullptr;
}

KeySym keysym_named(const char* name) {
  for (const KeysymName& entry : kKeysymNames)
    if (std::strcmp(entry.name, name) == 0) return entry.keysym;
  return NoSymbol;
}

}  // namespace

void KeyTextTable::store(uint32_t serial, KeySym keysym, const char* text, size_t length) {
  Entry& entry = slots_[serial % kSerials];
  entry.serial = serial;
  entry.keysym = keysym;
  entry.length = static_cast<uint8_t>(std::min(length, kMaxText));
  std::memcpy(entry.text, text, entry.length);
}

const KeyTextTable::Entry* KeyTextTable::find(uint32_t serial) const {
  const Entry& entry = slots_[serial % kSerials];
  return entry.keysym != NoSymbol && entry.serial == serial ? &entry : nullptr;
}

size_t KeyTextTable::size() const {
  return std::count_if(std::begin(slots_), std::end(slots_),
                       [](const Entry& entry) { return entry.keysym != NoSymbol; });
}

bool handle_key(Window id, const native::Message& message) {
  bool shift = (message.state & ShiftMask) != 0;
  bool caps = (message.state & LockMask) != 0;
  KeySym keysym = keysym_for(message.vk, shift, caps, message.extended);
  if (keysym == NoSymbol) return false;

  bool press = message.type == native::MessageType::KeyDown;
  XEvent event = input_event(press ? KeyPress : KeyRelease, id, message);
  event.xkey.keycode = message.vk;
  enqueue(event);

  g_key_text.store(g_serial, keysym, message.text.data(),
                   press ? key_text_length(message.text) : 0);
  return true;
}

}  // namespace x11w

using namespace x11w;

extern "C" {

int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus*) {
  Lock lock(g_mu);
  if (event_struct == nullptr) {
    if (keysym_return != nullptr) *keysym_return = NoSymbol;
    return 0;
  }
  const KeyTextTable::Entry* entry = g_key_text.find(event_struct->serial);
  if (keysym_return != nullptr) *keysym_return = entry ? entry->keysym : NoSymbol;
  if (entry == nullptr || buffer_return == nullptr || bytes_buffer <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(bytes_buffer), size_t{entry->length});
  std::memcpy(buffer_return, entry->text, n);
  return static_cast<int>(n);
}

KeySym XLookupKeysym(XKeyEvent* key_event, int) {
  Lock lock(g_mu);
  if (key_event == nullptr) return NoSymbol;
  const KeyTextTable::Entry* entry = g_key_text.find(key_event->serial);
  return entry ? entry->keysym : NoSymbol;
}

char* XKeysymToString(KeySym keysym) {
  thread_local std::string buffer;
  if (keysym >= 32 && keysym <= 126)
    buffer.assign(1, static_cast<char>(keysym));
  else if (keysym >= 0xffbe && keysym <= 0xffe0)
    buffer = "F" + std::to_string(keysym - 0xffbd);
  else if (const char* name = name_of(keysym))
    buffer = name;
  else
    return nullptr;
  return &buffer[0];
}

KeySym XStringToKeysym(const char* string) {
  if (string == nullptr || string[0] == '\0') return NoSymbol;
  if (string[1] == '\0') return static_cast<unsigned char>(string[0]);
  return keysym_named(string);
}

}  // extern "C"
