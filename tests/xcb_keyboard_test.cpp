// xcb_keyboard_test.cpp: X keys to virtual-key codes, scan codes, extended flag
// and layout text, on keymaps compiled from layout names (no X server), so
// that US, French, German and Russian boards can all be checked.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "native/xcb_keyboard.h"

namespace {

using native::xcb::translate_key;

// X keycodes of a pc105 board (evdev code + 8).
enum : xkb_keycode_t {
  // Names follow the US engraving of a key's position, not what a layout types there: kQ is
  // keycode 24, which the French row expects to give 'A'. The fixed underlying type lets these
  // constants fill the xkb_keycode_t vectors in the test rows. Subtracting 8 gives the expected
  // scan code, so kA = 38 becomes 30.
  kEscape = 9, k1 = 10, kMinus = 20, kEqual = 21, kBackSpace = 22, kTab = 23, kQ = 24,
  kBracketLeft = 34, kBracketRight = 35, kReturn = 36, kControlL = 37, kA = 38,
  kSemicolon = 47, kApostrophe = 48, kGrave = 49, kShiftL = 50, kBackslash = 51, kY = 29,
  kC = 54, kM = 58, kComma = 59, kPeriod = 60, kSlash = 61, kKpMultiply = 63, kAltL = 64,
  kSpace = 65, kCapsLock = 66, kF1 = 67, kNumLock = 77, kKpSubtract = 82, kKpAdd = 86,
  kKp1 = 87, kKpDecimal = 91, kLsgt = 94, kF12 = 96, kKpEnter = 104, kControlR = 105,
  kKpDivide = 106, kAltR = 108, kHome = 110, kUp = 111, kPrior = 112, kLeft = 113, kEnd = 115,
  kNext = 117, kInsert = 118, kDelete = 119, kSuperL = 133, kVolumeUp = 123,
};

// A simulated keyboard for one layout. It owns its xkb objects, and modifier state built up by
// hold() and toggle() lasts for the life of the Board, so each test row needs a new one.
class Board {
 public:
  explicit Board(const char* layout) {
    // This must come before the first xkb call. Returning here leaves state_ null, which ok()
    // reports as failure.
    if (!native::xcb::keyboard_libraries_loaded()) return;
    context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    // Each step runs only if the one before it succeeded, so a failure anywhere leaves state_ null
    // and ok() needs to look at that pointer alone.
    if (context_) keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names,
                                                           XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap_) state_.reset(xkb_state_new(keymap_.get()));
  }
  bool ok() const { return state_ != nullptr; }
  // There is no matching release, so the modifier stays in effect for later press() and release()
  // calls.
  void hold(xkb_keycode_t key) { xkb_state_update_key(state_.get(), key, XKB_KEY_DOWN); }
  // Both halves are needed: after the release the key is no longer down, but the lock it switched
  // on remains. With hold() alone Caps Lock or Num Lock would also count as a key still held.
  void toggle(xkb_keycode_t key) {
    xkb_state_update_key(state_.get(), key, XKB_KEY_DOWN);
    xkb_state_update_key(state_.get(), key, XKB_KEY_UP);
  }
  // Translates against the current state without a call to xkb_state_update_key here, so modifiers
  // have to be set up through hold() or toggle() first. Call only when ok() is true.
  native::xcb::KeyInfo press(xkb_keycode_t key) { return translate_key(state_.get(), key, true); }
  native::xcb::KeyInfo release(xkb_keycode_t key) {
    return translate_key(state_.get(), key, false);
  }

 private:
  // One deleter serves all three pointers, with the overload picked by pointer type. unique_ptr
  // does not invoke it on null, so a Board that failed to build makes no unref call for the
  // missing objects.
  struct Del {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
  };
  // Members are destroyed in reverse order: state, then keymap, then context, the opposite of how
  // the constructor builds them.
  std::unique_ptr<xkb_context, Del> context_;
  std::unique_ptr<xkb_keymap, Del> keymap_;
  std::unique_ptr<xkb_state, Del> state_;
};

// One row of the table: the keyboard setup, the key pressed, and what translate_key must report
// for it.
struct Case {
  const char* layout;
  std::vector<xkb_keycode_t> held;     // modifiers held down
  std::vector<xkb_keycode_t> toggled;  // Caps Lock / Num Lock switched on
  xkb_keycode_t key;
  // Letters and digits are written as character literals, since their virtual-key codes equal the
  // uppercase ASCII values: 'A' is 65 whether the text is "a" or "A".
  unsigned vk;
  // Expected UTF-8 bytes, empty for keys that type nothing. The Russian kA row, for example,
  // expects the two bytes d1 84, which encode U+0444.
  const char* text;
  // Separates keys that share a virtual-key code: kReturn and kKpEnter both give 13, but only
  // kKpEnter is extended.
  bool extended;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case. It labels a failing row by layout and keycode instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.layout << " keycode " << c.key << " (" << c.held.size() << " held, "
      << c.toggled.size() << " locked)";
}

class KeyTranslation : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTranslation, GivesVirtualKeyTextAndFlags) {
  const Case& c = GetParam();
  Board board(c.layout);
  // Has to be an ASSERT: going on would pass a null state to the xkb calls below.
  ASSERT_TRUE(board.ok()) << "no keymap for layout " << c.layout;
  // Locks are switched on before any modifier is held, so the lock key itself is not pressed under
  // Shift or Control.
  for (xkb_keycode_t key : c.toggled) board.toggle(key);
  for (xkb_keycode_t key : c.held) board.hold(key);
  const native::xcb::KeyInfo info = board.press(c.key);
  EXPECT_EQ(info.vk, c.vk);
  EXPECT_EQ(info.text, c.text);
  EXPECT_EQ(info.extended, c.extended);
  // The scan code is checked against the keycode alone, for extended keys too: kKpEnter is 104 - 8
  // = 96, with the extended flag reported separately.
  EXPECT_EQ(info.scan, c.key - 8);
  // Releases report the same key and never text.
  const native::xcb::KeyInfo up = board.release(c.key);
  EXPECT_EQ(up.vk, c.vk);
  EXPECT_EQ(up.text, "");
}

// Several rows only make sense in pairs. Shift and Caps Lock each give "A", but together they
// cancel to "a". Control with C types byte 3, the letter's position in the alphabet, while the key
// code stays 'C'. Without Num Lock, kKp1 reports 35 just like kEnd and differs only in not being
// extended; with Num Lock it becomes 97 and types "1".
INSTANTIATE_TEST_SUITE_P(
    Us, KeyTranslation,
    ::testing::Values(
        Case{"us", {}, {}, kA, 'A', "a", false},
        Case{"us", {kShiftL}, {}, kA, 'A', "A", false},
        Case{"us", {}, {kCapsLock}, kA, 'A', "A", false},
        Case{"us", {kShiftL}, {kCapsLock}, kA, 'A', "a", false},
        Case{"us", {kControlL}, {}, kC, 'C', "\x03", false},
        Case{"us", {kShiftL}, {}, k1, '1', "!", false},
        Case{"us", {}, {}, kReturn, 13, "\r", false},
        Case{"us", {}, {}, kKpEnter, 13, "\r", true},
        Case{"us", {}, {}, kBackSpace, 8, "\b", false},
        Case{"us", {}, {}, kTab, 9, "\t", false},
        Case{"us", {kShiftL}, {}, kTab, 9, "\t", false},
        Case{"us", {}, {}, kEscape, 27, "\x1b", false},
        Case{"us", {}, {}, kSpace, 32, " ", false},
        Case{"us", {}, {}, kDelete, 46, "", true},
        Case{"us", {}, {}, kInsert, 45, "", true},
        Case{"us", {}, {}, kLeft, 37, "", true},
        Case{"us", {}, {}, kUp, 38, "", true},
        Case{"us", {}, {}, kHome, 36, "", true},
        Case{"us", {}, {}, kEnd, 35, "", true},
        Case{"us", {}, {}, kPrior, 33, "", true},
        Case{"us", {}, {}, kNext, 34, "", true},
        Case{"us", {}, {}, kF1, 112, "", false},
        Case{"us", {}, {}, kF12, 123, "", false},
        Case{"us", {}, {}, kShiftL, 16, "", false},
        Case{"us", {}, {}, kControlL, 17, "", false},
        Case{"us", {}, {}, kControlR, 17, "", true},
        Case{"us", {}, {}, kAltL, 18, "", false},
        Case{"us", {}, {}, kAltR, 18, "", true},
        Case{"us", {}, {}, kCapsLock, 20, "", false},
        // The keypad follows Num Lock (and Shift cancels it), as on Windows.
        Case{"us", {}, {}, kKp1, 35, "", false},
        Case{"us", {}, {kNumLock}, kKp1, 97, "1", false},
        Case{"us", {}, {}, kKpAdd, 107, "+", false},
        Case{"us", {}, {}, kKpSubtract, 109, "-", false},
        Case{"us", {}, {}, kKpMultiply, 106, "*", false},
        Case{"us", {}, {}, kKpDivide, 111, "/", true},
        Case{"us", {}, {kNumLock}, kKpDecimal, 110, ".", false},
        // Keys without a row in the keysym table.
        Case{"us", {}, {}, kSuperL, 91, "", true},
        Case{"us", {}, {}, kVolumeUp, 175, "", false}));

// The code belongs to the key, not to the character typed: kSemicolon gives 186 both for ";" and,
// with Shift, for ":".
INSTANTIATE_TEST_SUITE_P(
    UsPunctuation, KeyTranslation,
    ::testing::Values(Case{"us", {}, {}, kSemicolon, 186, ";", false},
                      Case{"us", {kShiftL}, {}, kSemicolon, 186, ":", false},
                      Case{"us", {}, {}, kEqual, 187, "=", false},
                      Case{"us", {}, {}, kComma, 188, ",", false},
                      Case{"us", {}, {}, kMinus, 189, "-", false},
                      Case{"us", {}, {}, kPeriod, 190, ".", false},
                      Case{"us", {}, {}, kSlash, 191, "/", false},
                      Case{"us", {}, {}, kGrave, 192, "`", false},
                      Case{"us", {}, {}, kBracketLeft, 219, "[", false},
                      Case{"us", {}, {}, kBackslash, 220, "\\", false},
                      Case{"us", {}, {}, kBracketRight, 221, "]", false},
                      Case{"us", {kShiftL}, {}, kApostrophe, 222, "\"", false}));

// Other layouts: letters and US punctuation follow the layout's symbol, the
// digit row and everything else the US engraving of the key's position; the
// text is always the layout's.
INSTANTIATE_TEST_SUITE_P(
    OtherLayouts, KeyTranslation,
    ::testing::Values(Case{"fr", {}, {}, kQ, 'A', "a", false},
                      Case{"fr", {}, {}, kSemicolon, 'M', "m", false},
                      Case{"fr", {}, {}, kM, 188, ",", false},
                      Case{"fr", {}, {}, k1, '1', "&", false},
                      Case{"de", {}, {}, kY, 'Z', "z", false},
                      Case{"de", {}, {}, kSemicolon, 186, "\xc3\xb6", false},
                      Case{"de", {}, {}, kLsgt, 226, "<", false},
                      Case{"ru", {}, {}, kA, 'A', "\xd1\x84", false},
                      Case{"ru", {}, {}, kSemicolon, 186, "\xd0\xb6", false}));

// Dead keys and compose sequences through the UTF-8 table: each row is a
// series of keysyms pressed, with what the layout types and the text of each.
TEST(Compose, DeadKeysComposeWithTheNextKey) {
  ASSERT_TRUE(native::xcb::keyboard_libraries_loaded());
  using Table = std::unique_ptr<xkb_compose_table, void (*)(xkb_compose_table*)>;
  using State = std::unique_ptr<xkb_compose_state, void (*)(xkb_compose_state*)>;
  // Declared before the table and the states, so it is released after them.
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                xkb_context_unref);
  // The locale is fixed here instead of read from the environment, so the expected sequences do
  // not depend on the settings of the machine running the test.
  Table table(xkb_compose_table_new_from_locale(context.get(), "en_US.UTF-8",
                                                XKB_COMPOSE_COMPILE_NO_FLAGS),
              xkb_compose_table_unref);
  ASSERT_NE(table, nullptr) << "no compose table for en_US.UTF-8";
  // One step of a sequence: layout_text is what the layout alone would type and is passed in,
  // while text is what composed_text must return after considering the sequence so far.
  struct Press {
    xkb_keysym_t keysym;
    const char* layout_text;
    const char* text;
  };
  // Hides the outer Case within this test. In the first row dead_acute returns nothing and leaves
  // a sequence pending, then e returns c3 a9, the UTF-8 for é, in place of its layout text.
  struct Case {
    const char* what;
    std::vector<Press> presses;
  } cases[] = {
      {"acute e", {{XKB_KEY_dead_acute, "", ""}, {XKB_KEY_e, "e", "\xc3\xa9"}}},
      {"circumflex e", {{XKB_KEY_dead_circumflex, "", ""}, {XKB_KEY_e, "e", "\xc3\xaa"}}},
      {"acute, Shift, E",
       {{XKB_KEY_dead_acute, "", ""}, {XKB_KEY_Shift_L, "", ""}, {XKB_KEY_E, "E", "\xc3\x89"}}},
      {"cancelled: the key types what the layout types",
       {{XKB_KEY_dead_acute, "", ""}, {XKB_KEY_q, "q", "q"}, {XKB_KEY_e, "e", "e"}}},
      {"no sequence", {{XKB_KEY_e, "e", "e"}, {XKB_KEY_1, "1", "1"}}},
      // A finished sequence stays COMPOSED while modifiers pass over it: they
      // must not type its text again.
      {"circumflex space, then Shift, Ctrl, AltGr, Caps Lock",
       {{XKB_KEY_dead_circumflex, "", ""}, {XKB_KEY_space, " ", "^"}, {XKB_KEY_Shift_L, "", ""},
        {XKB_KEY_Control_L, "", ""}, {XKB_KEY_ISO_Level3_Shift, "", ""},
        {XKB_KEY_Caps_Lock, "", ""}, {XKB_KEY_e, "e", "e"}}},
      {"acute space, Shift, Shift, 2",
       {{XKB_KEY_dead_acute, "", ""}, {XKB_KEY_space, " ", "'"}, {XKB_KEY_Shift_L, "", ""},
        {XKB_KEY_Shift_L, "", ""}, {XKB_KEY_2, "2", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for every case, so a sequence left pending or composed by one cannot affect the
    // next.
    State state(xkb_compose_state_new(table.get(), XKB_COMPOSE_STATE_NO_FLAGS),
                xkb_compose_state_unref);
    // All presses of a case go through the same state in order. The test never feeds the keysym
    // itself, so composed_text has to advance the state.
    for (const Press& p : c.presses)
      EXPECT_EQ(native::xcb::composed_text(state.get(), p.keysym, p.layout_text), p.text);
  }
  // With a null state the layout text passes through unchanged, so a dead key types nothing and e
  // still types "e".
  EXPECT_EQ(native::xcb::composed_text(nullptr, XKB_KEY_dead_acute, ""), "");
  EXPECT_EQ(native::xcb::composed_text(nullptr, XKB_KEY_e, "e"), "e") << "no table: layout text";
}

TEST(Compose, LocaleComesFromLcAllLcCtypeLangThenC) {
  // The set flag keeps an unset variable distinct from one with an empty value, so that the final
  // loop can unset it again instead of creating it.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
  // Values are copied into strings because later setenv calls may invalidate the pointers getenv
  // returned.
  for (Saved& s : saved) {
    const char* v = std::getenv(s.name);
    s.set = v != nullptr;
    if (v) s.value = v;
  }
  struct Case {
    const char *all, *ctype, *lang, *expected;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"", "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
      {nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8"},
      {"", "", "", "C"},
      {nullptr, nullptr, nullptr, "C"},
  };
  for (const Case& c : cases) {
    // Must list the values in the same order as saved[], since the index i pairs each one with its
    // variable name.
    const char* values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      // A null entry removes the variable. The overwrite argument of 1 is needed because the
      // previous case may have left a value behind.
      if (values[i])
        setenv(saved[i].name, values[i], 1);
      else
        unsetenv(saved[i].name);
    }
    // EXPECT, not ASSERT, so a mismatch does not skip the loop that restores the environment.
    EXPECT_EQ(native::xcb::compose_locale(), c.expected) << c.expected;
  }
  // The environment is shared by the whole process, so the original values are put back for tests
  // that run later.
  for (const Saved& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

TEST(KeyTranslationState, NoStateGivesOnlyTheScanCode) {
  // The scan code needs only the keycode, 38 - 8 = 30, so it is still reported without a state,
  // while the virtual key falls back to 0xff.
  const native::xcb::KeyInfo info = translate_key(nullptr, kA, true);
  EXPECT_EQ(info.vk, 0xffu);
  EXPECT_EQ(info.scan, kA - 8u);
  EXPECT_EQ(info.text, "");
}

}  // namespace
