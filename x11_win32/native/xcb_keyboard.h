// xcb_keyboard.h: the X server's keyboard through xkbcommon-x11: keymap and
// state of the core keyboard, kept current from XKB events, and the
// translation of an X keycode into a Windows virtual-key code, scan code,
// extended flag and the text the active layout types.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>

namespace native::xcb {

struct KeyInfo {
  unsigned vk = 0xff;  // 0xff: a key the virtual-key codes have no name for
  unsigned scan = 0;   // X keycode - 8, the evdev code (the PC scan code on the main block)
  bool extended = false;
  std::string text;    // presses only
};

// Translates `keycode` with the keymap and state as they were just before the
// event. Pure apart from reading `state`, so it can be tested on any keymap.
//
// Virtual keys: the digit row by position ('0'..'9'); the letter and
// punctuation block by the layout's unshifted symbol when it is a Latin letter
// or one of the US punctuation characters, else by the US engraving of the
// key's position (so every layout, Cyrillic included, has letters and the
// punctuation rows); all other keys by their current symbol (keypad with
// Num Lock, F-keys, navigation, modifiers).
KeyInfo translate_key(xkb_state* state, xkb_keycode_t keycode, bool press);

// The text of a key press with dead keys and compose sequences: a key that
// starts or continues a sequence types nothing, the one that ends it types
// the composed text, one that cancels it types `layout_text` (what the layout
// types for it), as does a key outside any sequence. Modifiers pass over a
// sequence and type only their layout text (nothing).
std::string composed_text(xkb_compose_state* compose, xkb_keysym_t keysym,
                          std::string layout_text);

// The user's locale for the compose table: LC_ALL, LC_CTYPE, LANG, the first
// one set and not empty, else "C".
std::string compose_locale();

// The libraries are opened on first use; translate_key needs them loaded.
bool keyboard_libraries_loaded();

// The modifiers and groups of XKB's keyboard state, as the server reports them.
struct KeyboardState {
  uint8_t base_mods = 0, latched_mods = 0, locked_mods = 0;
  int16_t base_group = 0, latched_group = 0;
  uint8_t locked_group = 0;
};

// The server's core keyboard. Its state is followed from the connection's
// set-up on, in the order of the events; its keymap and compose table are read
// when the first key arrives, so that a window never typed into never loads
// them.
class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Asks the server (its XKB data prefetched) to report the keyboard's state
  // and keymap changes from now on; take_follow() collects the answers, so that
  // both go out with the backend's other set-up requests.
  void follow(xcb_connection_t* connection);
  void take_follow();
  // Reads the keymap and the compose table; tried once. False when the server
  // lacks XKB or the keymap cannot be read: keys are then not translated.
  bool start();
  bool ready() const { return state_ != nullptr; }

  // True for an XKB event (which it then consumes: new keymap or new state).
  bool handle_event(const xcb_generic_event_t* event);

  KeyInfo translate(xcb_keycode_t keycode, bool press);

  // The modifier state to report with a key event whose X state (the state
  // before the event) is `state`: a modifier key's own press gains its mask
  // (Shift, Control, Alt as Mod1), its release loses it, and Caps Lock's
  // LockMask follows the lock's new state from its press on.
  unsigned state_after(xcb_keycode_t keycode, bool press, unsigned state);

 private:
  bool load_keymap();
  void apply_reported_state();
  void load_compose_table();

  // Defined where the library entries are in scope (xcb_keyboard.cpp).
  struct ContextDeleter { void operator()(xkb_context* c) const; };
  struct KeymapDeleter { void operator()(xkb_keymap* k) const; };
  struct StateDeleter { void operator()(xkb_state* s) const; };
  struct ComposeTableDeleter { void operator()(xkb_compose_table* t) const; };
  struct ComposeStateDeleter { void operator()(xkb_compose_state* s) const; };

  xcb_connection_t* connection_ = nullptr;
  // The follow() requests' cookies by sequence number (xcb/xkb.h stays out of
  // this header) until take_follow(); then whether the server follows.
  unsigned use_sequence_ = 0, select_sequence_ = 0, state_sequence_ = 0;
  bool following_ = false;
  bool started_ = false;
  int32_t device_ = -1;
  uint8_t event_base_ = 0;
  KeyboardState reported_;  // the latest state the server reported
  std::unique_ptr<xkb_context, ContextDeleter> context_;
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
  std::unique_ptr<xkb_state, StateDeleter> state_;
  std::unique_ptr<xkb_compose_table, ComposeTableDeleter> compose_table_;
  std::unique_ptr<xkb_compose_state, ComposeStateDeleter> compose_;
  // Set by a Caps Lock press seen here: whether it turned the lock on.
  std::optional<bool> caps_lock_pressed_on_;
};

}  // namespace native::xcb
