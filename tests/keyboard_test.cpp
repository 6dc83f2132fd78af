// keyboard_test.cpp: key messages to KeyPress/KeyRelease, the keysym table with
// its Shift and Caps Lock rules, the per-serial text table, and the two keysym
// name functions. Runs on the headless backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display_internal.h"
#include "headless_display.h"

namespace {

// Feeds made-up key messages to the window procedure and checks the X events and lookups that come
// out. A test sends a message with key(), empties the display's queue with drain(), then passes an
// event to lookup(), which asks XLookupString for its keysym and text. That text is not part of
// the event: it is found again through the event's serial, so several tests watch or set the
// global serial counter. Code that touches the x11w globals mostly runs under g_mu. The tests of
// the two name functions need no display and stand outside the fixture.
struct KeyCase {
  const char* what;
  // Also the keycode expected in the event, since the virtual key passes through unchanged.
  unsigned vk;
  unsigned state;
  // Tells the two Enter keys apart: vk 13 gives 0xff0d without it and 0xff8d with it.
  bool extended;
  const char* text;  // what the layout types
  KeySym keysym;
  const char* expected_text;
};

class KeyboardTest : public HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // window would be created on a display that may not exist.
    if (HasFatalFailure()) return;
    window_ = XCreateSimpleWindow(display_, 1, 0, 0, 120, 80, 0, 0, 0);
    ASSERT_NE(window_, 0u);
    // Discards whatever creating the window queued, so that the event counts in the tests cover
    // only their own messages.
    XSync(display_, True);
  }

  // Holds g_mu for the lookup only. The record is used without a null check, so window_ must still
  // be known when this is called.
  native::NativeWindow* hwnd() {
    x11w::Lock lock(x11w::g_mu);
    return x11w::find_drawable(window_)->hwnd;
  }

  // Returns the window procedure's result: 0 for a key that became an event, nonzero for one
  // without a row in the table.
  long key(native::MessageType type, unsigned vk, unsigned state = 0, const char* text = "",
           bool extended = false) {
    native::Message m;
    m.type = type;
    // hwnd() takes g_mu itself, so it is called here, before this function takes the lock for the
    // window procedure.
    m.window = hwnd();
    m.vk = vk;
    m.scan = 30;
    m.extended = extended;
    m.text = text;
    m.state = state;
    // A fixed position that the table test expects back in the event.
    m.x = 7;
    m.y = 9;
    x11w::Lock lock(x11w::g_mu);
    return x11w::wnd_proc(m.window, m);
  }

  std::vector<XEvent> drain() {
    std::vector<XEvent> events;
    // XNextEvent blocks on an empty queue, so XPending decides when to stop.
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      events.push_back(e);
    }
    return events;
  }

  // Keysym and text XLookupString reports for an event.
  static std::pair<KeySym, std::string> lookup(XEvent& e) {
    char buffer[32];
    // A value no test expects, so a call that leaves the keysym unwritten shows up even where 0 is
    // the right answer.
    KeySym keysym = 12345;
    int n = XLookupString(&e.xkey, buffer, 31, &keysym, nullptr);
    // The text comes without a terminator, so the count sets its length; a negative count must not
    // turn into a huge size.
    return {keysym, std::string(buffer, n > 0 ? n : 0)};
  }

  Window window_ = 0;
};

// The keysym and the text are checked separately because they can differ. Shift and Caps Lock
// cancel out on letters: vk 65 gives 0x41 with either one and 0x61 with both. Caps Lock leaves
// punctuation alone, so vk 186 stays 0x3b. Shift+1 keeps the digit's keysym 0x31 while the text is
// "!".
TEST_F(KeyboardTest, PressesFollowTheTableAndTheLayoutText) {
  const KeyCase cases[] = {
      {"a", 65, 0, false, "a", 0x61, "a"},
      {"Shift+a", 65, ShiftMask, false, "A", 0x41, "A"},
      {"Caps a", 65, LockMask, false, "A", 0x41, "A"},
      {"Caps+Shift a", 65, LockMask | ShiftMask, false, "a", 0x61, "a"},
      {"z", 90, 0, false, "z", 0x7a, "z"},
      {"Shift+1", 49, ShiftMask, false, "!", 0x31, "!"},
      {"Caps 9", 57, LockMask, false, "9", 0x39, "9"},
      {"Return", 13, 0, false, "\r", 0xff0d, "\r"},
      {"KP_Enter", 13, 0, true, "\r", 0xff8d, "\r"},
      {"BackSpace", 8, 0, false, "\b", 0xff08, "\b"},
      {"Escape", 27, 0, false, "\x1b", 0xff1b, "\x1b"},
      {"Tab", 9, 0, false, "\t", 0xff09, "\t"},
      {"Shift+Tab", 9, ShiftMask, false, "\t", 0xfe20, "\t"},
      {"space", 32, 0, false, " ", 0x20, " "},
      {"Control+c", 67, ControlMask, false, "\x03", 0x63, "\x03"},
      {"Left", 37, 0, false, "", 0xff51, ""},
      {"Up", 38, 0, false, "", 0xff52, ""},
      {"Right", 39, 0, false, "", 0xff53, ""},
      {"Down", 40, 0, false, "", 0xff54, ""},
      {"Page_Up", 33, 0, false, "", 0xff55, ""},
      {"Page_Down", 34, 0, false, "", 0xff56, ""},
      {"End", 35, 0, false, "", 0xff57, ""},
      {"Home", 36, 0, false, "", 0xff50, ""},
      {"Insert", 45, 0, false, "", 0xff63, ""},
      {"Delete", 46, 0, false, "", 0xffff, ""},
      {"F1", 112, 0, false, "", 0xffbe, ""},
      {"F24", 135, 0, false, "", 0xffd5, ""},
      {"KP_0", 96, 0, false, "0", 0xffb0, "0"},
      {"KP_9", 105, 0, false, "9", 0xffb9, "9"},
      {"KP_Multiply", 106, 0, false, "*", 0xffaa, "*"},
      {"KP_Add", 107, 0, false, "+", 0xffab, "+"},
      {"KP_Subtract", 109, 0, false, "-", 0xffad, "-"},
      {"KP_Decimal", 110, 0, false, ".", 0xffae, "."},
      {"KP_Divide", 111, 0, false, "/", 0xffaf, "/"},
      {"Shift_L", 16, ShiftMask, false, "", 0xffe1, ""},
      {"Control_L", 17, ControlMask, false, "", 0xffe3, ""},
      {"Alt_L", 18, Mod1Mask, false, "", 0xffe9, ""},
      {"Caps_Lock", 20, 0, false, "", 0xffe5, ""},
      {"semicolon", 186, 0, false, ";", 0x3b, ";"},
      {"colon", 186, ShiftMask, false, ":", 0x3a, ":"},
      {"equal", 187, 0, false, "=", 0x3d, "="},
      {"plus", 187, ShiftMask, false, "+", 0x2b, "+"},
      {"comma", 188, 0, false, ",", 0x2c, ","},
      {"less", 188, ShiftMask, false, "<", 0x3c, "<"},
      {"minus", 189, 0, false, "-", 0x2d, "-"},
      {"underscore", 189, ShiftMask, false, "_", 0x5f, "_"},
      {"period", 190, 0, false, ".", 0x2e, "."},
      {"greater", 190, ShiftMask, false, ">", 0x3e, ">"},
      {"slash", 191, 0, false, "/", 0x2f, "/"},
      {"question", 191, ShiftMask, false, "?", 0x3f, "?"},
      {"grave", 192, 0, false, "`", 0x60, "`"},
      {"tilde", 192, ShiftMask, false, "~", 0x7e, "~"},
      {"bracketleft", 219, 0, false, "[", 0x5b, "["},
      {"braceleft", 219, ShiftMask, false, "{", 0x7b, "{"},
      {"backslash", 220, 0, false, "\\", 0x5c, "\\"},
      {"bar", 220, ShiftMask, false, "|", 0x7c, "|"},
      {"bracketright", 221, 0, false, "]", 0x5d, "]"},
      {"braceright", 221, ShiftMask, false, "}", 0x7d, "}"},
      {"apostrophe", 222, 0, false, "'", 0x27, "'"},
      {"quotedbl", 222, ShiftMask, false, "\"", 0x22, "\""},
      // The row follows the US engraving, the text the active layout (German here).
      {"German o-umlaut key", 192, 0, false, "\xc3\xb6", 0x60, "\xc3\xb6"},
      {"Caps on a punctuation key", 186, LockMask, false, ";", 0x3b, ";"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key(native::MessageType::KeyDown, c.vk, c.state, c.text, c.extended), 0);
    std::vector<XEvent> events = drain();
    // Fatal, because the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    XKeyEvent& k = events[0].xkey;
    EXPECT_EQ(k.type, KeyPress);
    EXPECT_EQ(k.keycode, c.vk);
    EXPECT_EQ(k.window, window_);
    // Root is window 1, the parent that SetUp passes when it creates the window.
    EXPECT_EQ(k.root, 1u);
    EXPECT_EQ(k.state, c.state);
    EXPECT_EQ(k.x, 7);
    EXPECT_EQ(k.y, 9);
    EXPECT_EQ(k.x_root, 0);
    EXPECT_EQ(k.y_root, 0);
    EXPECT_EQ(k.same_screen, True);
    EXPECT_EQ(k.subwindow, 0u);
    auto [keysym, text] = lookup(events[0]);
    EXPECT_EQ(keysym, c.keysym);
    EXPECT_EQ(text, c.expected_text);
    // Index 0 still has the modifiers applied: vk 65 with ShiftMask reads 0x41 here, as it does
    // from XLookupString.
    EXPECT_EQ(XLookupKeysym(&k, 0), c.keysym);
  }
}

TEST_F(KeyboardTest, ReleaseCarriesTheKeysymButNoText) {
  key(native::MessageType::KeyDown, 65, 0, "a");
  // Text is passed with the release on purpose, to show that it is dropped.
  key(native::MessageType::KeyUp, 65, ShiftMask, "ignored");
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, KeyRelease);
  EXPECT_EQ(events[1].xkey.keycode, 65u);
  auto [keysym, text] = lookup(events[1]);
  EXPECT_EQ(keysym, 0x41u);  // Shift was down at the release
  EXPECT_EQ(text, "");
  EXPECT_EQ(XLookupKeysym(&events[1].xkey, 0), 0x41u);
  // The press keeps its own keysym and text.
  EXPECT_EQ(lookup(events[0]), std::make_pair(KeySym{0x61}, std::string("a")));
}

TEST_F(KeyboardTest, KeysWithoutARowQueueNothingAndStoreNothing) {
  // Many of these sit just outside a range that has rows: 47 and 58 around the digits, 64 and 91
  // around the letters, 136 after F24. 0x10041 has 0x41 in its low 16 bits, so it would pass for
  // the A key if the code were cut to 16 bits.
  const unsigned no_row[] = {0, 1, 7, 12, 19, 44, 47, 58, 64, 91, 92, 93, 108, 136, 173, 179, 185,
                             193, 223, 226, 255, 256, 0x10041, 0xffffffffu};
  for (unsigned vk : no_row) {
    SCOPED_TRACE(vk);
    uint32_t serial = x11w::g_serial;
    EXPECT_NE(key(native::MessageType::KeyDown, vk, 0, "x"), 0);
    EXPECT_NE(key(native::MessageType::KeyUp, vk), 0);
    EXPECT_EQ(XPending(display_), 0);
    // A refused key must not use up a serial either.
    EXPECT_EQ(x11w::g_serial, serial);
    XEvent next{};  // what the next event will be: nothing may wait for it
    // Forges the serial the next event would get. Had the refused key stored its "x" under that
    // number, this lookup would find it.
    next.xkey.serial = serial + 1;
    EXPECT_EQ(lookup(next), std::make_pair(KeySym{0}, std::string()));
  }
}

TEST_F(KeyboardTest, AltF4ArrivesAsKeysAndLeavesTheWindowOpen) {
  key(native::MessageType::KeyDown, 18, Mod1Mask);
  key(native::MessageType::KeyDown, 115, Mod1Mask);
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(lookup(events[0]).first, 0xffe9u);
  // Function keys count up from F1: vk 115 is 3 past 112, and 0xffbe + 3 is 0xffc1.
  EXPECT_EQ(lookup(events[1]).first, 0xffc1u);  // F4
  EXPECT_EQ(events[1].xkey.state, unsigned{Mod1Mask});
  x11w::Lock lock(x11w::g_mu);
  // The native window must still be there after the key pair.
  EXPECT_NE(x11w::find_drawable(window_)->hwnd, nullptr);
}

TEST_F(KeyboardTest, LookupStringCopiesAtMostTheBufferWithoutTerminating) {
  key(native::MessageType::KeyDown, 65, 0, "\xc3\xa9t\xc3\xa9");  // "été" from a dead-key layout
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  char buffer[8];
  // The filler shows which bytes the call wrote.
  std::memset(buffer, '#', sizeof buffer);
  KeySym keysym = 0;
  EXPECT_EQ(XLookupString(&events[0].xkey, buffer, 3, &keysym, nullptr), 3);
  // The text is 5 bytes: two for é, one for t, two for é. A limit of 3 takes the first é and the
  // t, and the fourth byte keeps its '#', so no terminator was added.
  EXPECT_EQ(std::string(buffer, 4), "\xc3\xa9t#");
  EXPECT_EQ(keysym, 0x61u);
  // A zero length, a negative length and a null buffer each copy nothing and return 0.
  EXPECT_EQ(XLookupString(&events[0].xkey, buffer, 0, &keysym, nullptr), 0);
  EXPECT_EQ(XLookupString(&events[0].xkey, buffer, -1, nullptr, nullptr), 0);
  EXPECT_EQ(XLookupString(&events[0].xkey, nullptr, 8, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, 0x61u);
  EXPECT_EQ(XLookupString(&events[0].xkey, buffer, 8, nullptr, nullptr), 5);
  keysym = 99;
  // A null event sets the keysym to 0 instead of leaving the 99 in place.
  EXPECT_EQ(XLookupString(nullptr, buffer, 8, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, 0u);
  EXPECT_EQ(XLookupKeysym(nullptr, 0), 0u);
}

TEST_F(KeyboardTest, TextStopsAtNulAndKeepsWholeCharactersWithin31Bytes) {
  // key() takes a plain pointer, so the length 5 is not passed on and the text ends at the NUL,
  // after 2 bytes.
  key(native::MessageType::KeyDown, 65, 0, std::string("ab\0cd", 5).c_str());
  std::string forty(40, 'x');
  key(native::MessageType::KeyDown, 66, 0, forty.c_str());
  std::string euros;
  for (int i = 0; i < 12; ++i) euros += "\xe2\x82\xac";  // 36 bytes of three-byte characters
  key(native::MessageType::KeyDown, 67, 0, euros.c_str());
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 3u);
  char buffer[64];
  EXPECT_EQ(XLookupString(&events[0].xkey, buffer, 64, nullptr, nullptr), 2);
  EXPECT_EQ(XLookupString(&events[1].xkey, buffer, 64, nullptr, nullptr), 31);
  // 31 bytes would cut the eleventh character: ten of three bytes make 30, and the odd byte is
  // left out rather than half a character stored.
  EXPECT_EQ(XLookupString(&events[2].xkey, buffer, 64, nullptr, nullptr), 30);
  EXPECT_EQ(std::string(buffer, 30), euros.substr(0, 30));
}

TEST_F(KeyboardTest, EventsThatNeverWentThroughTheKeyboardHaveNothing) {
  native::Message move;
  move.type = native::MessageType::MouseMove;
  move.window = hwnd();
  {
    x11w::Lock lock(x11w::g_mu);
    x11w::wnd_proc(move.window, move);
  }
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  // Reads a motion event through the key member, so the lookup finds a serial that has no key
  // entry.
  auto [keysym, text] = lookup(events[0]);
  EXPECT_EQ(keysym, 0u);
  EXPECT_EQ(text, "");
  XKeyEvent made{};
  made.type = KeyPress;
  // A serial far ahead of the counter, which no event has had yet.
  made.serial = x11w::g_serial + 1000;
  EXPECT_EQ(XLookupKeysym(&made, 0), 0u);
}

TEST_F(KeyboardTest, OldCopiesStillLookUpAfterTheDisplayCloses) {
  key(native::MessageType::KeyDown, 81, 0, "q");
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  XEvent copy = events[0];
  XCloseDisplay(display_);
  // Opened again so that the fixture's display_ is a live display once more.
  display_ = XOpenDisplay(nullptr);
  ASSERT_NE(display_, nullptr);
  // The entry for the copy's serial has to outlive the display the event came from.
  auto [keysym, text] = lookup(copy);
  EXPECT_EQ(keysym, 0x71u);
  EXPECT_EQ(text, "q");
}

// An hour of key repeat is about 100 000 key events: the table keeps those of
// the newest serials only, and they read back whole. The run crosses the
// serial counter's wrap.
TEST_F(KeyboardTest, LongTypingKeepsTheTableBoundedAndTheNewestEventsWhole) {
  {
    x11w::Lock lock(x11w::g_mu);
    // At one serial an event, the counter wraps after about 60000 events and ends near 40000,
    // which is why the last serial is expected below 60000.
    x11w::g_serial = 0xffffffffu - 60000;
  }
  constexpr int kEvents = 100000, kBatch = 1000;
  std::vector<XEvent> newest;
  for (int sent = 0; sent < kEvents; sent += kBatch) {
    for (int i = sent; i < sent + kBatch; i += 2) {
      // Each step of two in i posts a press and a release, so i / 2 counts keystrokes and the key
      // runs through A to Z in turn. Adding 32 gives the lower-case letter as text.
      const unsigned vk = 'A' + unsigned(i / 2) % 26;
      backend().post_key(hwnd(), true, vk, 30, std::string(1, char(vk + 32)), 0);
      backend().post_key(hwnd(), false, vk, 30, "", 0);
    }
    // Drained once a batch, so after the loop this holds the last 1000 events, the ones whose
    // entries must still be there.
    newest = drain();
    ASSERT_EQ(newest.size(), size_t(kBatch));
  }
  {
    x11w::Lock lock(x11w::g_mu);
    // Without dropping old serials the table could grow with the 100000 events posted.
    EXPECT_LE(x11w::g_key_text.size(), 10000u) << "a few thousand serials at most";
  }
  EXPECT_LT(newest.back().xkey.serial, 60000u) << "the run crossed the wrap";
  for (XEvent& e : newest) {
    SCOPED_TRACE(e.xkey.serial);
    const char letter = char(e.xkey.keycode + 32);
    auto [keysym, text] = lookup(e);
    EXPECT_EQ(keysym, KeySym(letter));
    // Releases read back empty even though they share the table's serials with the presses.
    EXPECT_EQ(text, e.type == KeyPress ? std::string(1, letter) : "");
  }
}

TEST_F(KeyboardTest, KeyMessagesForAWindowWithoutARecordUseItsUserData) {
  // A native window made by hand, with no X window behind it; its user_data is the id the event
  // must carry.
  native::NativeWindow stale;
  stale.user_data = 4242;
  native::Message m;
  m.type = native::MessageType::KeyDown;
  m.window = &stale;
  m.vk = 13;
  m.text = "\r";
  {
    x11w::Lock lock(x11w::g_mu);
    EXPECT_EQ(x11w::wnd_proc(&stale, m), 0);
  }
  std::vector<XEvent> events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].xkey.window, 4242u);
  EXPECT_EQ(lookup(events[0]).first, 0xff0du);
}

// The rows test the edges of the named ranges. Characters run from 0x20 to 0x7e, with 0x1f and
// 0x7f nameless. Function keys run from 0xffbe to 0xffe0, so 0xffc9, 11 past the first, is F12,
// while 0xffbd and 0xffe1 have no name.
TEST(KeysymToString, NamesCharactersAndFunctionKeys) {
  struct {
    KeySym keysym;
    const char* name;  // null: no name
  } cases[] = {
      {0xff0d, "Return"}, {0xffc9, "F12"},     {0x20, " "},        {0xffe1, nullptr},
      {0xffbe, "F1"},     {0xffe0, "F35"},     {0xffbd, nullptr},  {0x41, "A"},
      {0x7e, "~"},        {0x1f, nullptr},     {0x7f, nullptr},    {0, nullptr},
      {0xff08, "BackSpace"}, {0xff09, "Tab"},  {0xff1b, "Escape"}, {0xff50, "Home"},
      {0xff51, "Left"},   {0xff52, "Up"},      {0xff53, "Right"},  {0xff54, "Down"},
      {0xff55, "Page_Up"}, {0xff56, "Page_Down"}, {0xff57, "End"}, {0xff63, "Insert"},
      {0xffff, "Delete"}, {0xff8d, nullptr},   {0xfe20, nullptr},  {0xffffffffu, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keysym);
    const char* name = XKeysymToString(c.keysym);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

// The first result must survive a call on another thread; with one shared buffer, mine would read
// "Escape" at the end.
TEST(KeysymToString, EachThreadHasItsOwnBuffer) {
  const char* mine = XKeysymToString(0xff0d);
  ASSERT_NE(mine, nullptr);
  std::string theirs;
  std::thread([&] {
    const char* name = XKeysymToString(0xff1b);
    // Copied inside the thread, because its buffer may not outlive it. The null check is needed
    // since a std::string cannot be built from null.
    if (name != nullptr) theirs = name;
  }).join();
  EXPECT_EQ(theirs, "Escape");
  EXPECT_STREQ(mine, "Return");
}

// Names must match exactly: "return" and "Return " both give 0. The mapping is not the full
// reverse of XKeysymToString, as "F1" gives 0 here. The "\xff" row expects 0xff, so the byte must
// be read as unsigned and not sign-extended.
TEST(StringToKeysym, NamesAndSingleBytes) {
  struct {
    const char* name;
    KeySym keysym;
  } cases[] = {
      {"space", 0x20},      {" ", 0x20},         {"Page_Down", 0xff56}, {"F1", 0},
      {"return", 0},        {"Return", 0xff0d},  {"", 0},               {"a", 0x61},
      {"\xff", 0xff},       {"BackSpace", 0xff08}, {"Tab", 0xff09},     {"Escape", 0xff1b},
      {"Delete", 0xffff},   {"Home", 0xff50},    {"Left", 0xff51},      {"Up", 0xff52},
      {"Right", 0xff53},    {"Down", 0xff54},    {"Page_Up", 0xff55},   {"End", 0xff57},
      {"Insert", 0xff63},   {"KP_Enter", 0},     {"Return ", 0},        {"Prior", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XStringToKeysym(c.name), c.keysym);
  }
  EXPECT_EQ(XStringToKeysym(nullptr), 0u);
}

}  // namespace
