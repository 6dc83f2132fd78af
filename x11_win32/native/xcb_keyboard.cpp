// xcb_keyboard.cpp: xkbcommon-x11 keymap and state of the core keyboard, and
// the mapping of X keys to Windows virtual-key codes with the layout's text.
// Start at translate_key; the Keyboard class only keeps keymap and state current.
#include "xcb_keyboard.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "window_libs.h"

namespace native::xcb {

namespace {

constexpr unsigned kNoVk = 0xff;

// X's modifier bits.
constexpr unsigned kShiftMask = 0x1, kLockMask = 0x2, kControlMask = 0x4, kMod1Mask = 0x8;

// The modifier a key sets while it is down, by its symbol; 0 for other keys.
unsigned own_modifier(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return kShiftMask;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return kControlMask;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
      return kMod1Mask;
    default: return 0;
  }
}

// X keycodes are evdev codes + 8; these are the evdev codes of the main block.
constexpr xkb_keycode_t kEvdevOffset = 8;

// US engraving of the letter and punctuation block, by evdev code; 0 = not in it.
unsigned vk_at_position(unsigned evdev) {
  static const char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";  // from code 16
  if (evdev >= 16 && evdev < 16 + sizeof(kLetters) - 1 && kLetters[evdev - 16] != '\0')
    return unsigned(kLetters[evdev - 16]);
  switch (evdev) {
    case 12: return 189;  // minus        VK_OEM_MINUS
    case 13: return 187;  // equal        VK_OEM_PLUS
    case 26: return 219;  // left brace   VK_OEM_4
    case 27: return 221;  // right brace  VK_OEM_6
    case 39: return 186;  // semicolon    VK_OEM_1
    case 40: return 222;  // apostrophe   VK_OEM_7
    case 41: return 192;  // grave        VK_OEM_3
    case 43: return 220;  // backslash    VK_OEM_5
    case 51: return 188;  // comma        VK_OEM_COMMA
    case 52: return 190;  // dot          VK_OEM_PERIOD
    case 53: return 191;  // slash        VK_OEM_2
    case 86: return 226;  // the key left of Z on ISO boards, VK_OEM_102
    default: return 0;
  }
}

// The OEM key whose unshifted US engraving is this character; 0 if none.
unsigned vk_of_us_punctuation(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_semicolon: return 186;
    case XKB_KEY_equal: return 187;
    case XKB_KEY_comma: return 188;
    case XKB_KEY_minus: return 189;
    case XKB_KEY_period: return 190;
    case XKB_KEY_slash: return 191;
    case XKB_KEY_grave: return 192;
    case XKB_KEY_bracketleft: return 219;
    case XKB_KEY_backslash: return 220;
    case XKB_KEY_bracketright: return 221;
    case XKB_KEY_apostrophe: return 222;
    default: return 0;
  }
}

// Keys named by their symbol: keypad, navigation, function and modifier keys.
unsigned vk_of_symbol(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return 96 + (sym - XKB_KEY_KP_0);
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return 112 + (sym - XKB_KEY_F1);
  switch (sym) {
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: case XKB_KEY_KP_Tab: return 9;
    case XKB_KEY_KP_Begin: case XKB_KEY_Clear: return 12;
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return 13;
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return 16;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return 17;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift: return 18;
    case XKB_KEY_Pause: case XKB_KEY_Break: return 19;
    case XKB_KEY_Caps_Lock: return 20;
    case XKB_KEY_Escape: return 27;
    case XKB_KEY_space: case XKB_KEY_KP_Space: return 32;
    case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return 33;
    case XKB_KEY_Next: case XKB_KEY_KP_Next: return 34;
    case XKB_KEY_End: case XKB_KEY_KP_End: return 35;
    case XKB_KEY_Home: case XKB_KEY_KP_Home: return 36;
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return 37;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return 38;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return 39;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return 40;
    case XKB_KEY_Select: return 41;
    case XKB_KEY_Execute: return 43;
    case XKB_KEY_Print: case XKB_KEY_Sys_Req: return 44;
    case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return 45;
    case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return 46;
    case XKB_KEY_Help: return 47;
    case XKB_KEY_Super_L: return 91;
    case XKB_KEY_Super_R: return 92;
    case XKB_KEY_Menu: return 93;
    case XKB_KEY_KP_Multiply: return 106;
    case XKB_KEY_KP_Add: return 107;
    case XKB_KEY_KP_Separator: return 108;
    case XKB_KEY_KP_Subtract: return 109;
    case XKB_KEY_KP_Decimal: return 110;
    case XKB_KEY_KP_Divide: return 111;
    case XKB_KEY_Num_Lock: return 144;
    case XKB_KEY_Scroll_Lock: return 145;
    case XKB_KEY_XF86AudioMute: return 173;
    case XKB_KEY_XF86AudioLowerVolume: return 174;
    case XKB_KEY_XF86AudioRaiseVolume: return 175;
    case XKB_KEY_XF86AudioNext: return 176;
    case XKB_KEY_XF86AudioPrev: return 177;
    case XKB_KEY_XF86AudioStop: return 178;
    case XKB_KEY_XF86AudioPlay: return 179;
    default: return 0;
  }
}

// The keys Windows flags as extended (bit 24 of lparam), by evdev code.
bool extended_position(unsigned evdev) {
  switch (evdev) {
    case 69:                                    // Num Lock
    case 96: case 97: case 98: case 99:         // KP Enter, right Ctrl, KP /, SysRq
    case 100:                                   // right Alt
    case 102: case 103: case 104: case 105:     // Home, Up, Page Up, Left
    case 106: case 107: case 108: case 109:     // Right, End, Down, Page Down
    case 110: case 111:                         // Insert, Delete
    case 125: case 126: case 127:               // the two logo keys, Menu
      return true;
    default:
      return false;
  }
}

xkb_keysym_t unshifted_symbol(xkb_state* state, xkb_keycode_t keycode) {
  xkb_keymap* keymap = xkb_state_get_keymap(state);
  const xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
  const xkb_keysym_t* syms = nullptr;
  if (layout == XKB_LAYOUT_INVALID ||
      xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms) != 1)
    return XKB_KEY_NoSymbol;
  return syms[0];
}

unsigned virtual_key(xkb_state* state, xkb_keycode_t keycode) {
  const unsigned evdev = keycode - kEvdevOffset;
  if (evdev >= 2 && evdev <= 11) return evdev == 11 ? '0' : '0' + (evdev - 1);

  const xkb_keysym_t base = unshifted_symbol(state, keycode);
  if (const unsigned position = vk_at_position(evdev)) {
    if (base >= XKB_KEY_a && base <= XKB_KEY_z) return 'A' + (base - XKB_KEY_a);
    if (base >= XKB_KEY_A && base <= XKB_KEY_Z) return 'A' + (base - XKB_KEY_A);
    if (const unsigned oem = vk_of_us_punctuation(base)) return oem;
    return position;
  }
  // The current symbol honours Num Lock and Shift on the keypad, as Windows does.
  if (const unsigned vk = vk_of_symbol(xkb_state_key_get_one_sym(state, keycode))) return vk;
  if (const unsigned vk = vk_of_symbol(base)) return vk;
  return kNoVk;
}

std::string key_text(xkb_state* state, xkb_keycode_t keycode) {
  // Shift+Tab types a tab on Windows; xkbcommon gives ISO_Left_Tab no character.
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
  if (sym == XKB_KEY_ISO_Left_Tab) return "\t";
  char buffer[64] = {};
  const int length = xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
  if (length <= 0 || size_t(length) >= sizeof buffer) return {};
  std::string text(buffer, size_t(length));
  // xkbcommon gives Delete the character DEL; the Windows layouts type nothing.
  if ((sym == XKB_KEY_Delete || sym == XKB_KEY_KP_Delete) && text == "\x7f") text.clear();
  return text;
}

}  // namespace

KeyInfo translate_key(xkb_state* state, xkb_keycode_t keycode, bool press) {
  KeyInfo info;
  info.scan = keycode >= kEvdevOffset ? keycode - kEvdevOffset : 0;
  info.extended = extended_position(info.scan);
  if (state == nullptr || keycode < kEvdevOffset) return info;
  info.vk = virtual_key(state, keycode);
  if (press) info.text = key_text(state, keycode);
  return info;
}

std::string composed_text(xkb_compose_state* compose, xkb_keysym_t keysym,
                          std::string layout_text) {
  if (compose == nullptr) return layout_text;
  // A modifier leaves the state as it was, also a finished sequence's
  // COMPOSED: only the key that moved the state may type what it says.
  if (xkb_compose_state_feed(compose, keysym) == XKB_COMPOSE_FEED_IGNORED) return layout_text;
  switch (xkb_compose_state_get_status(compose)) {
    case XKB_COMPOSE_COMPOSING:
      return {};
    case XKB_COMPOSE_COMPOSED: {
      char buffer[64] = {};
      const int length = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
      if (length <= 0 || size_t(length) >= sizeof buffer) return {};
      return std::string(buffer, size_t(length));
    }
    case XKB_COMPOSE_CANCELLED:
    case XKB_COMPOSE_NOTHING:
    default:
      return layout_text;
  }
}

std::string compose_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

bool keyboard_libraries_loaded() { return load_keyboard_libs(); }

// ---- Keyboard -----------------------------------------------------------------

void Keyboard::ContextDeleter::operator()(xkb_context* c) const { xkb_context_unref(c); }
void Keyboard::KeymapDeleter::operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
void Keyboard::StateDeleter::operator()(xkb_state* s) const { xkb_state_unref(s); }
void Keyboard::ComposeTableDeleter::operator()(xkb_compose_table* t) const {
  xkb_compose_table_unref(t);
}
void Keyboard::ComposeStateDeleter::operator()(xkb_compose_state* s) const {
  xkb_compose_state_unref(s);
}

Keyboard::Keyboard() = default;
Keyboard::~Keyboard() = default;  // state, keymap, context: reverse order of members

void Keyboard::follow(xcb_connection_t* connection) {
  connection_ = connection;
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (!xkb || !xkb->present) return;
  event_base_ = xkb->first_event;
  use_sequence_ = xcb_xkb_use_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                        XKB_X11_MIN_MINOR_XKB_VERSION)
                      .sequence;
  // Keymap changes and every change of modifiers or group.
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                          XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const uint16_t map_parts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  const uint16_t state_parts =
      XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = state_parts;
  details.stateDetails = state_parts;
  const xcb_xkb_device_spec_t core = XCB_XKB_ID_USE_CORE_KBD;
  select_sequence_ = xcb_xkb_select_events_aux_checked(connection, core, events, 0, 0, map_parts,
                                                       map_parts, &details)
                         .sequence;
  // Asked after the selection: later changes all arrive as events.
  state_sequence_ = xcb_xkb_get_state(connection, core).sequence;
  // A held key then repeats as presses without releases in between, as on Windows.
  xcb_discard_reply(connection, xcb_xkb_per_client_flags(
                                    connection, core,
                                    XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                    XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                                    .sequence);
}

void Keyboard::take_follow() {
  if (use_sequence_ == 0) return;
  xcb_connection_t* c = connection_;
  const auto use = xcb_xkb_use_extension_reply(c, {use_sequence_}, nullptr);
  const bool supported = use && use->supported;
  std::free(use);
  xcb_generic_error_t* refusal = xcb_request_check(c, {select_sequence_});
  const bool selected = refusal == nullptr;
  std::free(refusal);
  const auto state = xcb_xkb_get_state_reply(c, {state_sequence_}, nullptr);
  use_sequence_ = select_sequence_ = state_sequence_ = 0;
  if (supported && selected && state) {
    following_ = true;
    device_ = state->deviceID;
    reported_ = {state->baseMods,  state->latchedMods,  state->lockedMods,
                 state->baseGroup, state->latchedGroup, state->lockedGroup};
  }
  std::free(state);
}

bool Keyboard::start() {
  if (!started_) {
    started_ = true;
    if (following_ && load_keyboard_libs()) {
      context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
      if (context_ && load_keymap())
        load_compose_table();  // without one, dead keys type nothing and compose nothing
    }
  }
  return ready();
}

// The state the server reported last applies to each new keymap.
bool Keyboard::load_keymap() {
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_x11_keymap_new_from_device(
      context_.get(), connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return false;
  std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
  if (!state) return false;
  state_ = std::move(state);  // before the keymap it refers to is replaced
  keymap_ = std::move(keymap);
  apply_reported_state();
  return true;
}

void Keyboard::apply_reported_state() {
  const KeyboardState& r = reported_;
  xkb_state_update_mask(state_.get(), r.base_mods, r.latched_mods, r.locked_mods,
                        xkb_layout_index_t(r.base_group), xkb_layout_index_t(r.latched_group),
                        r.locked_group);
}

// A locale without a table of its own falls back to the "C" table.
void Keyboard::load_compose_table() {
  const std::string locale = compose_locale();
  for (const std::string& name : {locale, std::string("C")}) {
    compose_table_.reset(xkb_compose_table_new_from_locale(context_.get(), name.c_str(),
                                                           XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (compose_table_) break;
  }
  if (compose_table_)
    compose_.reset(xkb_compose_state_new(compose_table_.get(), XKB_COMPOSE_STATE_NO_FLAGS));
}

bool Keyboard::handle_event(const xcb_generic_event_t* event) {
  if (!following_ || (event->response_type & 0x7f) != event_base_) return false;
  // Every XKB event starts with response type, XKB type, sequence, time, device.
  struct Head {
    uint8_t response_type;
    uint8_t xkb_type;
    uint16_t sequence;
    xcb_timestamp_t time;
    uint8_t device;
  };
  Head head;
  std::memcpy(&head, event, sizeof head);
  if (head.device != uint8_t(device_)) return true;
  switch (head.xkb_type) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
      // Before the first key there is no keymap yet: the one read then is current.
      if (keymap_) load_keymap();  // on failure the previous keymap stays in use
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
      reported_ = {s->baseMods,  s->latchedMods,  s->lockedMods,
                   s->baseGroup, s->latchedGroup, s->lockedGroup};
      if (state_) apply_reported_state();
      break;
    }
    default:  // controls, indicators, names, bells, ...: not needed for text
      break;
  }
  return true;
}

// The lock toggles on the press, as Windows reports it; X unlocks only at the
// release, so the release gets the state its press chose.
unsigned Keyboard::state_after(xcb_keycode_t keycode, bool press, unsigned state) {
  if (!state_) return state;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_.get(), keycode);
  if (sym == XKB_KEY_Caps_Lock) {
    if (press) caps_lock_pressed_on_ = (state & kLockMask) == 0;
    if (!caps_lock_pressed_on_) return state;
    state = *caps_lock_pressed_on_ ? state | kLockMask : state & ~kLockMask;
    if (!press) caps_lock_pressed_on_.reset();
    return state;
  }
  const unsigned own = own_modifier(sym);
  return press ? state | own : state & ~own;
}

KeyInfo Keyboard::translate(xcb_keycode_t keycode, bool press) {
  KeyInfo info = translate_key(state_.get(), keycode, press);
  if (press && state_)
    info.text = composed_text(compose_.get(), xkb_state_key_get_one_sym(state_.get(), keycode),
                              std::move(info.text));
  return info;
}

}  // namespace native::xcb
