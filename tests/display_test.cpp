// display_test.cpp: the display record, drawable ids, windows, pixmaps, atoms,
// clearing and resizing, and closing and reopening, on the headless backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "address_limit.h"
#include "box_printer.h"
#include "display_internal.h"
#include "headless_display.h"

namespace {

// The helpers read x11w's own records, so a test can check a drawable's buffer without presenting
// it first. display_ and backend() come from the base fixture, whose display is already open when
// a test body starts.
class DisplayTest : public HeadlessDisplayTest {
 protected:
  // The lookup is dereferenced unchecked, so w must be an id that was handed out. The same holds
  // for the other helpers that take a drawable.
  static native::NativeWindow* hwnd(Window w) { return x11w::find_drawable(w)->hwnd; }
  // Rows lie one after another, width values to a row: (3, 1) in a buffer 10 wide is index 13.
  // Nothing checks the bounds, so x and y must lie inside the drawable.
  static uint32_t pixel(Drawable d, int x, int y) {
    const x11w::DrawableImpl* record = x11w::find_drawable(d);
    return record->bits[size_t(y) * record->width + x];
  }
  // Every pixel of the drawable has this value.
  static bool all_pixels(Drawable d, uint32_t value) {
    const x11w::DrawableImpl* record = x11w::find_drawable(d);
    // A drawable of zero width or height has no pixels to differ, so the answer for it is true
    // whatever the value.
    for (size_t i = 0; i < size_t(record->width) * record->height; ++i)
      if (record->bits[i] != value) return false;
    return true;
  }
  // Counts what is already queued and pumps nothing: a message still waiting in the backend is not
  // included until something like XSync has handled it.
  static int queued() { return int(x11w::g_display->events.size()); }
};

// Opening again while a display is open hands back the same one, so the first check compares with
// the fixture's display.
TEST_F(DisplayTest, OpensOneDisplayWithRootOneAndTrueColourVisual) {
  EXPECT_EQ(XOpenDisplay(nullptr), display_);
  EXPECT_EQ(TMXRootWindow(display_, 0), 1u);
  EXPECT_NE(TMXDefaultGC(display_, 0), nullptr);
  const Visual* visual = TMXDefaultVisual(display_, 0);
  // The visual lives at the address of the display itself. The two types are unrelated, so the
  // pointers are compared as void pointers.
  EXPECT_EQ(static_cast<const void*>(visual), static_cast<const void*>(display_));
  EXPECT_EQ(visual->visualid, 0x21u);
  EXPECT_EQ(visual->c_class, TrueColor);
  EXPECT_EQ(visual->red_mask, 0xff0000u);
  EXPECT_EQ(visual->green_mask, 0xff00u);
  EXPECT_EQ(visual->blue_mask, 0xffu);
  EXPECT_EQ(visual->bits_per_rgb, 8);
  // 256 entries go with 8 bits per channel, as do the masks above: each covers one byte of a
  // 0xRRGGBB value.
  EXPECT_EQ(visual->map_entries, 256);
  EXPECT_EQ(TMXDefaultDepth(display_, 0), 32);
  EXPECT_EQ(TMXDisplayWidth(display_, 0), native::HeadlessBackend::kScreenWidth);
  EXPECT_EQ(TMXDisplayHeight(display_, 0), native::HeadlessBackend::kScreenHeight);

  // Id 1 is the root, and its geometry is the screen's. The outputs start at zero so that a value
  // left unwritten fails the checks, and the null arguments show that unwanted outputs may be left
  // out.
  unsigned width = 0, height = 0, depth = 0;
  ASSERT_EQ(XGetGeometry(display_, 1, nullptr, nullptr, nullptr, &width, &height, nullptr, &depth),
            1);
  EXPECT_EQ(width, unsigned(native::HeadlessBackend::kScreenWidth));
  EXPECT_EQ(height, unsigned(native::HeadlessBackend::kScreenHeight));
  EXPECT_EQ(depth, 32u);
}

// Windows and pixmaps draw from one counter. The root holds 1, so the first drawable created is 2,
// whatever its kind.
TEST_F(DisplayTest, IdsFollowCreationOrderInOneNumbering) {
  EXPECT_EQ(XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0), 2u);
  EXPECT_EQ(XCreatePixmap(display_, 1, 4, 4, 32), 3u);
  EXPECT_EQ(XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0), 4u);
  // A freed or destroyed slot is never reused while the display is open.
  EXPECT_EQ(XFreePixmap(display_, 3), 1);
  EXPECT_EQ(XDestroyWindow(display_, 4), 1);
  // Ids 3 and 4 are both gone by now, yet the next is 5. An id kept by mistake after a free can
  // therefore not come to name a newer drawable.
  EXPECT_EQ(XCreatePixmap(display_, 1, 4, 4, 32), 5u);
}

// Drawables and GCs belong to one opening of the display, while the atom table outlives it. The
// test makes one of each before closing and looks for them after the reopen.
TEST_F(DisplayTest, ReopenRestartsIdsButKeepsAtoms) {
  const Atom atom = XInternAtom(display_, "display_test.reopen", False);
  const GC old_gc = TMXDefaultGC(display_, 0);
  ASSERT_EQ(XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0), 2u);
  ASSERT_EQ(XCreatePixmap(display_, 1, 4, 4, 32), 3u);
  // Closing also removes the backend, and from then on the default GC is null. The fixture's
  // pointer is stale until the reopen below replaces it.
  EXPECT_EQ(XCloseDisplay(display_), 0);
  EXPECT_EQ(x11w::g_display, nullptr);
  EXPECT_EQ(native::HeadlessBackend::current(), nullptr);
  EXPECT_EQ(TMXDefaultGC(nullptr, 0), nullptr);

  display_ = XOpenDisplay(nullptr);
  ASSERT_NE(display_, nullptr);
  EXPECT_NE(TMXDefaultGC(display_, 0), nullptr);
  // The count shows the release where comparing pointers could not: a new GC may be allocated at
  // the address of the old one.
  EXPECT_EQ(x11w::g_gcs.size(), 1u) << "the old default GC " << old_gc << " was released";
  // Id 3 was the pixmap before the close. In the new numbering nothing has reached 3 yet, so the
  // lookup fails instead of finding the old record.
  EXPECT_EQ(XGetGeometry(display_, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            0);
  EXPECT_EQ(XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0), 2u);
  // With only-if-exists set, a name that had been forgotten would give 0. Getting the old number
  // back shows that the entry survived the close, not that it was interned again.
  EXPECT_EQ(XInternAtom(display_, "display_test.reopen", True), atom);
  char* name = XGetAtomName(display_, atom);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "display_test.reopen");
  XFree(name);
}

// Atom numbers depend on everything interned before, so this runs in a fresh
// process of its own.
bool atoms_number_from_100() {
  // Failures are collected instead of ending at the first, so one run prints each mismatch. The
  // null display in these calls shows that atoms need no open connection.
  bool ok = true;
  auto expect = [&ok](const char* what, unsigned long got, unsigned long want) {
    if (got != want) {
      std::fprintf(stderr, "%s: got %lu, want %lu\n", what, got, want);
      ok = false;
    }
  };
  expect("WM_DELETE_WINDOW", XInternAtom(nullptr, "WM_DELETE_WINDOW", False), 100);
  expect("second name", XInternAtom(nullptr, "WM_PROTOCOLS", False), 101);
  expect("first name again", XInternAtom(nullptr, "WM_DELETE_WINDOW", False), 100);
  expect("only if exists", XInternAtom(nullptr, "never interned", True), 0);
  // The failed lookup of "never interned" must add no entry. If it did, this name would get 103
  // instead of 102.
  expect("no number used up", XInternAtom(nullptr, "third", False), 102);
  char* name = XGetAtomName(nullptr, 100);
  if (!name || std::strcmp(name, "WM_DELETE_WINDOW") != 0) {
    std::fprintf(stderr, "XGetAtomName(100) is not WM_DELETE_WINDOW\n");
    ok = false;
  }
  XFree(name);
  // 99 is just below the first number given out, so it names nothing. Other tests in this file use
  // it as an atom that was never interned.
  if (XGetAtomName(nullptr, 99) != nullptr) {
    std::fprintf(stderr, "XGetAtomName(99) is not null\n");
    ok = false;
  }
  return ok;
}

TEST(DisplayAtoms, NumberFrom100InOrderOfFirstUse) {
  // The threadsafe style runs the test binary anew for the child, so its atom table starts empty.
  // A plain fork would inherit the names interned by earlier tests, and the numbers would not
  // start at 100.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(atoms_number_from_100() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Creation fills the buffer at once but shows nothing: the picture exists before the first
// mapping. The size reported is the inside, 64 x 32, without the border width of 5 passed in.
TEST_F(DisplayTest, NewWindowIsHiddenAndFilledWithItsBackground) {
  const Window w = XCreateSimpleWindow(display_, 1, 30, 40, 64, 32, 5, 0, 0x123456);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(all_pixels(w, 0x123456));
  EXPECT_FALSE(backend().shown(hwnd(w)));
  // The native window carries the drawable's id, which links it back to the x11w record.
  EXPECT_EQ(hwnd(w)->user_data, w);

  XWindowAttributes attributes;
  ASSERT_EQ(XGetWindowAttributes(display_, w, &attributes), 1);
  EXPECT_EQ(attributes.width, 64);
  EXPECT_EQ(attributes.height, 32);
  EXPECT_EQ(attributes.depth, 32);
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  EXPECT_EQ(attributes.root, 1u);
  EXPECT_EQ(attributes.c_class, TrueColor);
  EXPECT_EQ(attributes.colormap, 1u);
  EXPECT_EQ(static_cast<void*>(attributes.visual), static_cast<void*>(display_));
  // The position is compared with the native window's outer rectangle, not with the 30, 40 that
  // was asked for.
  const native::Box outer = backend().outer_rect(hwnd(w));
  EXPECT_EQ(attributes.x, outer.x0);
  EXPECT_EQ(attributes.y, outer.y0);
  EXPECT_EQ(XGetWindowAttributes(display_, w, nullptr), 0);

  // Both mask fields report the one mask selected here, since no other client's selection is
  // counted.
  XSelectInput(display_, w, KeyPressMask | ExposureMask);
  ASSERT_EQ(XGetWindowAttributes(display_, w, &attributes), 1);
  EXPECT_EQ(attributes.your_event_mask, KeyPressMask | ExposureMask);
  EXPECT_EQ(attributes.all_event_masks, KeyPressMask | ExposureMask);
}

// Mapping presents the buffer without waiting for a flush or an event. Box ends are exclusive, so
// {0, 0, 40, 30} covers the window and (39, 29) is its last pixel.
TEST_F(DisplayTest, MapShowsTheWholeBufferAndUnmapHides) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0xabcdef);
  ASSERT_EQ(XMapWindow(display_, w), 1);
  EXPECT_TRUE(backend().shown(hwnd(w)));
  const native::Box shown = backend().last_presented(hwnd(w));
  EXPECT_EQ(shown, (native::Box{0, 0, 40, 30}));
  EXPECT_EQ(backend().screen_pixel(hwnd(w), 39, 29), 0xabcdefu);

  XWindowAttributes attributes;
  XGetWindowAttributes(display_, w, &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);
  ASSERT_EQ(XUnmapWindow(display_, w), 1);
  EXPECT_FALSE(backend().shown(hwnd(w)));
  XGetWindowAttributes(display_, w, &attributes);
  EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(DisplayTest, WindowCallsReachTheNativeWindow) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0);
  EXPECT_EQ(XStoreName(display_, w, "mivane - util_slabform"), 1);
  EXPECT_EQ(backend().title(hwnd(w)), "mivane - util_slabform");
  // Invalid UTF-8 reaches the window system as U+FFFD.
  EXPECT_EQ(XStoreName(display_, w, "a\xff" "b"), 1);
  // The literal is split before the b because b is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(backend().title(hwnd(w)), "a\xef\xbf\xbd" "b");
  // A null name is taken as an empty title rather than refused.
  EXPECT_EQ(XStoreName(display_, w, nullptr), 1);
  EXPECT_EQ(backend().title(hwnd(w)), "");

  EXPECT_EQ(XMoveWindow(display_, w, 70, 80), 1);
  const native::Box outer = backend().outer_rect(hwnd(w));
  EXPECT_EQ(outer.x0, 70);
  EXPECT_EQ(outer.y0, 80);
  EXPECT_EQ(XRaiseWindow(display_, w), 1);
  EXPECT_TRUE(backend().raised(hwnd(w)));

  Atom protocols[] = {XInternAtom(display_, "display_test.protocol", False), 12345};
  EXPECT_EQ(XSetWMProtocols(display_, w, protocols, 2), 1);
  // One protocol is kept per window, the first of the list; 12345 leaves no trace here. The call
  // below with a null list still returns 1 but must not overwrite what is stored.
  EXPECT_EQ(x11w::find_drawable(w)->protocol, protocols[0]);
  EXPECT_EQ(XSetWMProtocols(display_, w, nullptr, 1), 1);
  EXPECT_EQ(x11w::find_drawable(w)->protocol, protocols[0]);
}

// Destroying removes the native window but not the drawable's record or buffer. Drawing and
// reading attributes go on working, while calls that need a native window, such as mapping and
// resizing, return 0.
TEST_F(DisplayTest, DestroyedWindowKeepsItsBuffer) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 16, 8, 0, 0, 0xffffff);
  ASSERT_EQ(XMapWindow(display_, w), 1);
  ASSERT_EQ(XDestroyWindow(display_, w), 1);
  EXPECT_TRUE(backend().windows().empty());
  // Without a GC the fill writes 0, so the pixel turning from 0xffffff to 0 proves that the kept
  // buffer is still written. Other tests here use the same null-GC fill to paint black.
  EXPECT_EQ(XFillRectangle(display_, w, nullptr, 0, 0, 4, 4), 1);
  EXPECT_EQ(pixel(w, 3, 3), 0u);
  EXPECT_EQ(XMapWindow(display_, w), 0);
  EXPECT_EQ(XUnmapWindow(display_, w), 0);
  EXPECT_EQ(XResizeWindow(display_, w, 30, 30), 0);
  XWindowAttributes attributes;
  ASSERT_EQ(XGetWindowAttributes(display_, w, &attributes), 1);
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  EXPECT_EQ(attributes.width, 16);
  // Something has been drawn since the destroy, into a window that can no longer present. The
  // flush has to get past it.
  EXPECT_EQ(XFlush(display_), 0);
}

// Three steps are told apart by colour: created with 0x00ff00, painted 0, then given the
// background 0x0000ff, which appears only at the clear. ExposureMask is selected so that an
// Expose, if one were sent, would not be missing merely for lack of interest.
TEST_F(DisplayTest, ClearWindowRestoresTheBackgroundWithoutEvents) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0x00ff00);
  XSelectInput(display_, w, ExposureMask);
  XFillRectangle(display_, w, nullptr, 0, 0, 20, 10);
  ASSERT_TRUE(all_pixels(w, 0));
  EXPECT_EQ(XSetWindowBackground(display_, w, 0x0000ff), 1);
  EXPECT_TRUE(all_pixels(w, 0)) << "setting the background repaints nothing";
  EXPECT_EQ(XClearWindow(display_, w), 1);
  EXPECT_TRUE(all_pixels(w, 0x0000ff));
  EXPECT_EQ(queued(), 0);
}

// The clearing is clipped to the window but the event is not. A case at (15, 8) of 10 x 10 clears
// x 15 to 19 and y 8 to 9, that is 10 pixels, yet its Expose still says 10 x 10.
TEST_F(DisplayTest, ClearAreaClearsTheInsideAndQueuesTheRectangleAsPassed) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0xffffff);
  XFillRectangle(display_, w, nullptr, 0, 0, 20, 10);

  // In the X protocol a zero width or height in this request reaches to the window's edge. Here it
  // clears nothing, and the Expose is queued all the same with the zero in it.
  struct Case {
    int x, y;
    unsigned width, height;
    int cleared;  // pixels that become the background
  } cases[] = {
      {2, 3, 4, 5, 20},    // inside
      {15, 8, 10, 10, 10}, // partly outside: 5 x 2 inside
      {-5, -5, 7, 6, 2},   // top-left corner: 2 x 1
      {4, 4, 0, 3, 0},     // zero width clears nothing
      {4, 4, 3, 0, 0},     // zero height clears nothing
      {30, 30, 5, 5, 0},   // wholly outside
  };
  // Each case starts from a black window, so the white pixels counted afterwards are its own and
  // not left over from the case before.
  for (const Case& c : cases) {
    XFillRectangle(display_, w, nullptr, 0, 0, 20, 10);
    ASSERT_EQ(XClearArea(display_, w, c.x, c.y, c.width, c.height, True), 1);
    int cleared = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) cleared += pixel(w, x, y) == 0xffffff;
    EXPECT_EQ(cleared, c.cleared) << c.x << "," << c.y << " " << c.width << "x" << c.height;

    // Queued whatever the event mask, with the rectangle unclipped.
    XEvent event;
    // The check also takes the event off the queue. The next case therefore finds only its own
    // event, and the queue can be empty at the end.
    ASSERT_EQ(XCheckTypedEvent(display_, Expose, &event), True);
    EXPECT_EQ(event.xexpose.window, w);
    EXPECT_EQ(event.xexpose.x, c.x);
    EXPECT_EQ(event.xexpose.y, c.y);
    EXPECT_EQ(event.xexpose.width, int(c.width));
    EXPECT_EQ(event.xexpose.height, int(c.height));
    EXPECT_EQ(event.xexpose.count, 0);
  }
  ASSERT_EQ(XClearArea(display_, w, 0, 0, 20, 10, False), 1);
  EXPECT_TRUE(all_pixels(w, 0xffffff));
  EXPECT_EQ(queued(), 0);
}

// The contents are black and the background grey, so each pixel after a resize shows whether it
// was kept or newly filled. StructureNotifyMask is selected for the ConfigureNotify events read
// below.
TEST_F(DisplayTest, ResizingKeepsTheTopLeftPictureAndFillsNewAreaWithTheBackground) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0x808080);
  XSelectInput(display_, w, StructureNotifyMask);
  XFillRectangle(display_, w, nullptr, 0, 0, 40, 30);  // black everywhere

  // Shrinking drops everything outside 10 x 8 for good. The later growth to 30 x 20 fills that
  // area with grey although it was black before.
  ASSERT_EQ(XResizeWindow(display_, w, 10, 8), 1);
  unsigned width = 0, height = 0;
  XGetGeometry(display_, w, nullptr, nullptr, nullptr, &width, &height, nullptr, nullptr);
  EXPECT_EQ(width, 10u);
  EXPECT_EQ(height, 8u);
  EXPECT_TRUE(all_pixels(w, 0));
  XEvent event;
  ASSERT_EQ(XCheckTypedEvent(display_, ConfigureNotify, &event), True);
  EXPECT_EQ(event.xconfigure.window, w);
  EXPECT_EQ(event.xconfigure.width, 10);
  EXPECT_EQ(event.xconfigure.height, 8);

  ASSERT_EQ(XMoveResizeWindow(display_, w, 5, 6, 30, 20), 1);
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, w, &attributes);
  EXPECT_EQ(attributes.width, 30);
  EXPECT_EQ(attributes.height, 20);
  EXPECT_EQ(attributes.x, 5);
  EXPECT_EQ(attributes.y, 6);
  // The kept corner ends at (9, 7): that pixel must be black, while (10, 7) and (9, 8) must
  // already be grey.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(pixel(w, x, y), x < 10 && y < 8 ? 0u : 0x808080u) << x << "," << y;
  ASSERT_EQ(XCheckTypedEvent(display_, ConfigureNotify, &event), True);
  EXPECT_EQ(event.xconfigure.width, 30);

  // The same size again changes nothing and queues nothing.
  ASSERT_EQ(XResizeWindow(display_, w, 30, 20), 1);
  EXPECT_EQ(XCheckTypedEvent(display_, ConfigureNotify, &event), False);

  // The user resizing the window: the buffer follows; minimising leaves it.
  backend().post_resize(hwnd(w), 50, 25);
  // A size of 0 x 0 is what minimising reports. It must not replace the buffer, so the 50 x 25
  // posted just before is what remains.
  backend().post_resize(hwnd(w), 0, 0);
  // The posted sizes are only messages until something pumps them; the sync does so, and the
  // attributes can be read afterwards.
  XSync(display_, False);
  XGetWindowAttributes(display_, w, &attributes);
  EXPECT_EQ(attributes.width, 50);
  EXPECT_EQ(attributes.height, 25);
  EXPECT_EQ(pixel(w, 49, 24), 0x808080u);
  // (9, 7) is the last pixel of the corner that has been carried through all three changes of
  // size.
  EXPECT_EQ(pixel(w, 9, 7), 0u);
}

// A freed pixmap keeps its record with a size of 0 x 0, so its geometry can still be asked for.
// This differs from a destroyed window, which keeps its size and its buffer.
TEST_F(DisplayTest, PixmapsStartBlackAndFreeOnlyTheirBuffer) {
  const Pixmap p = XCreatePixmap(display_, 1, 7, 5, 8);
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(all_pixels(p, 0));
  unsigned width = 0, height = 0, depth = 0;
  // These start at -1 because the expected answer is 0: outputs left untouched would show.
  int x = -1, y = -1;
  Window root = 0;
  ASSERT_EQ(XGetGeometry(display_, p, &root, &x, &y, &width, &height, nullptr, &depth), 1);
  EXPECT_EQ(root, 1u);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(height, 5u);
  EXPECT_EQ(depth, 8u);
  EXPECT_EQ(XMapWindow(display_, p), 0);

  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 20, 10, 0, 0, 0);
  // The call checks the kind of drawable: a window or the root is refused with 0, so it cannot
  // lose its buffer this way.
  EXPECT_EQ(XFreePixmap(display_, w), 0);
  EXPECT_EQ(XFreePixmap(display_, 1), 0);
  EXPECT_EQ(XFreePixmap(display_, p), 1);
  EXPECT_EQ(XFreePixmap(display_, p), 1);  // already gone: nothing more to do
  ASSERT_EQ(XGetGeometry(display_, p, nullptr, nullptr, nullptr, &width, &height, nullptr,
                         nullptr),
            1);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  EXPECT_EQ(XFillRectangle(display_, p, nullptr, 0, 0, 2, 2), 0);
  EXPECT_EQ(XClearWindow(display_, p), 0);
}

// Each row starts on a new byte, so 10 pixels take two bytes and the top six bits of the second
// are padding. In row 0 the second byte 0x02 has bit 1 set, which is pixel 8 + 1 = 9. In row 2 the
// set bits of 0xfc are all padding and must not spill into row 3 or beyond the width.
TEST_F(DisplayTest, BitmapFromDataReadsLeastSignificantBitFirst) {
  // Width 10: two bytes per row; bits 8 and 9 come from the second byte.
  const unsigned char data[] = {0x01, 0x02,   // row 0: pixels 0 and 9
                                0x80, 0x01,   // row 1: pixels 7 and 8
                                0xff, 0xfc};  // row 2: pixels 0..7; the second byte's bits 0, 1 clear
  const Pixmap p = XCreateBitmapFromData(display_, 1, reinterpret_cast<const char*>(data), 10, 3);
  ASSERT_NE(p, 0u);
  unsigned depth = 0;
  XGetGeometry(display_, p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &depth);
  EXPECT_EQ(depth, 1u);
  const char* expected[] = {"#........#", ".......##.", "########.."};
  for (int y = 0; y < 3; ++y) {
    std::string row;
    for (int x = 0; x < 10; ++x) {
      const uint32_t v = pixel(p, x, y);
      // A set bit is stored as the value 1, not as a colour. The question mark makes a third value
      // visible in the comparison.
      row += v == 1 ? '#' : v == 0 ? '.' : '?';
    }
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
  EXPECT_EQ(XCreateBitmapFromData(display_, 1, nullptr, 10, 3), 0u);
}

// Neither 0 nor 9999 names a drawable. The calls fall into two groups: those that report a status
// return 0, and those from XStoreName on return 1 although they had nothing to act on.
TEST_F(DisplayTest, BadIdsDoNothingWithTheirResults) {
  for (const Window bad : {Window{0}, Window{9999}}) {
    XWindowAttributes attributes;
    EXPECT_EQ(XDestroyWindow(display_, bad), 0);
    EXPECT_EQ(XMapWindow(display_, bad), 0);
    EXPECT_EQ(XUnmapWindow(display_, bad), 0);
    EXPECT_EQ(XGetWindowAttributes(display_, bad, &attributes), 0);
    EXPECT_EQ(XGetGeometry(display_, bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr),
              0);
    EXPECT_EQ(XClearWindow(display_, bad), 0);
    EXPECT_EQ(XClearArea(display_, bad, 0, 0, 1, 1, True), 0);
    EXPECT_EQ(XResizeWindow(display_, bad, 10, 10), 0);
    EXPECT_EQ(XFreePixmap(display_, bad), 0);
    EXPECT_EQ(XStoreName(display_, bad, "x"), 1);
    EXPECT_EQ(XSelectInput(display_, bad, ExposureMask), 1);
    EXPECT_EQ(XSetWMProtocols(display_, bad, nullptr, 0), 1);
    EXPECT_EQ(XMoveWindow(display_, bad, 1, 1), 1);
    EXPECT_EQ(XRaiseWindow(display_, bad), 1);
    EXPECT_EQ(XSetWindowBackground(display_, bad, 1), 1);
  }
  // XClearArea asked for an Expose in both rounds; for an unknown window none may be queued.
  EXPECT_EQ(queued(), 0);
  // The root has no native window.
  EXPECT_EQ(XMapWindow(display_, 1), 0);
  EXPECT_EQ(XResizeWindow(display_, 1, 10, 10), 0);
}

// The sizes fail for different reasons: a zero side, a side that is too long as with 40000 x 1, or
// an area that is too large although each side alone would pass, as with 12000 x 12000.
TEST_F(DisplayTest, RefusedSizesCreateNothing) {
  struct Case {
    unsigned width, height;
  } cases[] = {{100000, 100000}, {0, 10},      {10, 0},       {40000, 1},
               {1, 0xffffffffu},  {20000, 20000}, {12000, 12000}};  // 144 Mpixels: past the limit
  for (const Case& c : cases) {
    EXPECT_EQ(XCreatePixmap(display_, 1, c.width, c.height, 32), 0u) << c.width << "x" << c.height;
    EXPECT_EQ(XCreateSimpleWindow(display_, 1, 0, 0, c.width, c.height, 0, 0, 0), 0u)
        << c.width << "x" << c.height;
  }
  // A refused window must not leave a native window behind without a drawable to own it.
  EXPECT_TRUE(backend().windows().empty());
  EXPECT_EQ(XCreatePixmap(display_, 1, 1, 1, 32), 2u) << "the failures took no id";
}

// The longest side accepted is 32767: 32768 x 1 is refused here and 32767 x 2 succeeds at the end.
// A refusal has to come before either the buffer or the native window is changed, or their sizes
// would no longer agree.
TEST_F(DisplayTest, ResizeToSizesWithoutABufferIsRefused) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0);
  for (auto [width, height] : {std::pair{0u, 10u}, {10u, 0u}, {100000u, 100000u}, {32768u, 1u},
                               {20000u, 20000u}, {0xffffffffu, 0xffffffffu}}) {
    EXPECT_EQ(XResizeWindow(display_, w, width, height), 0) << width << "x" << height;
    unsigned got_w = 0, got_h = 0;
    XGetGeometry(display_, w, nullptr, nullptr, nullptr, &got_w, &got_h, nullptr, nullptr);
    EXPECT_EQ(got_w, 40u);
    EXPECT_EQ(got_h, 30u);
    const native::Box outer = backend().outer_rect(hwnd(w));
    EXPECT_EQ(outer.x1 - outer.x0, 40) << "the native window keeps the buffer's size";
  }
  EXPECT_EQ(XResizeWindow(display_, w, 32767, 2), 1);
}

// The window system numbers its atoms itself: an ATOM list reaches it by
// the names of its elements. Size hints reach it as the program gave them.
TEST_F(DisplayTest, AtomListsAndSizeHintsReachTheNativeWindowByName) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0);
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom atom_type = XInternAtom(display_, "ATOM", False);
  const Atom full = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
  const Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
  // Passes the atoms as 32-bit format elements with their count, so each call below differs only
  // in mode and list.
  const auto change = [&](int mode, std::vector<Atom> atoms) {
    return XChangeProperty(display_, w, state, atom_type, 32, mode,
                           reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
  };
  EXPECT_EQ(change(PropModeReplace, {full}), 1);
  EXPECT_EQ(change(PropModeAppend, {above}), 1);
  EXPECT_EQ(change(PropModePrepend, {above}), 1);
  // One unknown atom refuses the whole list, so the valid full in front of it is not appended
  // either. The stored order comes from the three calls before: [full], then [full, above], then
  // [above, full, above].
  EXPECT_EQ(change(PropModeAppend, {full, 99}), 0) << "99 was never handed out";
  const auto stored = backend().property(hwnd(w), "_NET_WM_STATE");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, "ATOM");
  EXPECT_EQ(stored->atoms, (std::vector<std::string>{"_NET_WM_STATE_ABOVE",
                                                     "_NET_WM_STATE_FULLSCREEN",
                                                     "_NET_WM_STATE_ABOVE"}));

  XSizeHints hints{};
  // The flags decide which fields count. USPosition gives user_position, the missing USSize leaves
  // user_size false, and max_width stays 0 because PMaxSize is not set.
  hints.flags = PMinSize | USPosition | PResizeInc;
  hints.min_width = 250;
  hints.min_height = 150;
  hints.max_width = 999;  // without PMaxSize: not passed on
  XSetWMNormalHints(display_, w, &hints);
  const native::SizeHints got = backend().size_hints(hwnd(w));
  EXPECT_TRUE(got.user_position);
  EXPECT_FALSE(got.user_size);
  EXPECT_EQ(got.min_width, 250);
  EXPECT_EQ(got.min_height, 150);
  EXPECT_EQ(got.max_width, 0);
  // Null hints and an unknown window are both ignored, and the minimum set earlier stays in force.
  XSetWMNormalHints(display_, w, nullptr);
  XSetWMNormalHints(display_, 77, &hints);
  EXPECT_EQ(backend().size_hints(hwnd(w)).min_width, 250);
}

// While a redraw holds the window's presents, flushes, the mapping and the
// window system's repaints show nothing; the release shows everything they
// would have, in one present.
TEST_F(DisplayTest, HeldPresentsShowNothingUntilTheReleaseShowsAllOnce) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 200, 100, 0, 0, 0x111111);
  GC gc = TMXDefaultGC(display_, 0);
  // The hold is taken before the window is mapped, so even its first appearance waits for the
  // release.
  EXPECT_EQ(TMXHoldPresents(display_, w, True), 1);
  EXPECT_EQ(XMapWindow(display_, w), 1);
  XSync(display_, False);  // also pumps the paint that mapping asks for
  EXPECT_EQ(backend().present_count(hwnd(w)), 0);
  EXPECT_EQ(TMXHoldPresents(display_, w, False), 1);
  EXPECT_EQ(backend().present_count(hwnd(w)), 1);
  EXPECT_EQ(backend().last_presented(hwnd(w)), (native::Box{0, 0, 200, 100}));
  EXPECT_EQ(backend().screen_pixel(hwnd(w), 199, 99), 0x111111u);

  EXPECT_EQ(TMXHoldPresents(display_, w, True), 1);
  XSetForeground(display_, gc, 0x00ff00);
  XFillRectangle(display_, w, gc, 10, 10, 20, 20);
  XFlush(display_);
  XFillRectangle(display_, w, gc, 50, 40, 10, 10);
  XFlush(display_);
  {
    // The message is posted to the backend directly, so the test takes x11w's lock itself. The
    // block ends before XSync, which then runs without this guard still held.
    x11w::Lock lock(x11w::g_mu);
    native::Message paint;
    paint.type = native::MessageType::Paint;
    paint.x = 150;
    paint.y = 60;
    paint.width = paint.height = 5;
    backend().post(hwnd(w), paint);
  }
  XSync(display_, False);
  EXPECT_EQ(backend().present_count(hwnd(w)), 1) << "a held window presented";
  EXPECT_EQ(backend().screen_pixel(hwnd(w), 10, 10), 0x111111u);
  EXPECT_EQ(TMXHoldPresents(display_, w, False), 1);
  EXPECT_EQ(backend().present_count(hwnd(w)), 2);
  // The release presents one box around all that was held back: the fills (10, 10)-(30, 30) and
  // (50, 40)-(60, 50) and the repaint (150, 60)-(155, 65) together give (10, 10)-(155, 65).
  EXPECT_EQ(backend().last_presented(hwnd(w)), (native::Box{10, 10, 155, 65}));
  EXPECT_EQ(backend().screen_pixel(hwnd(w), 10, 10), 0x00ff00u);
  EXPECT_EQ(backend().screen_pixel(hwnd(w), 59, 49), 0x00ff00u);
  // Released: flushes present again; a second release has nothing to show.
  EXPECT_EQ(TMXHoldPresents(display_, w, False), 1);
  EXPECT_EQ(backend().present_count(hwnd(w)), 2);
  XFillRectangle(display_, w, gc, 0, 0, 1, 1);
  XFlush(display_);
  EXPECT_EQ(backend().present_count(hwnd(w)), 3);

  const Pixmap pixmap = XCreatePixmap(display_, 1, 4, 4, 32);
  // Holding needs a window of the program's own: a pixmap, the root and an unknown id each return
  // 0.
  EXPECT_EQ(TMXHoldPresents(display_, pixmap, True), 0);
  EXPECT_EQ(TMXHoldPresents(display_, 1, True), 0);
  EXPECT_EQ(TMXHoldPresents(display_, 77, True), 0);
}

TEST_F(DisplayTest, PropertiesReachTheNativeWindowByAtomName) {
  const Window w = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, 0);
  const Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
  const Atom cardinal = XInternAtom(display_, "CARDINAL", False);
  const uint32_t first[] = {7, 8}, second[] = {9};
  // Turns 32-bit elements into bytes in the machine's own order, four to an element, which is the
  // form in which the backend stores them.
  const auto bytes = [](const uint32_t* p, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n * 4);
  };
  ASSERT_EQ(XChangeProperty(display_, w, pid, cardinal, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(first), 2),
            1);
  EXPECT_EQ(XChangeProperty(display_, w, pid, cardinal, 32, PropModeAppend,
                            reinterpret_cast<const unsigned char*>(second), 1),
            1);
  EXPECT_EQ(XChangeProperty(display_, w, pid, cardinal, 32, PropModePrepend,
                            reinterpret_cast<const unsigned char*>(second), 1),
            1);
  auto stored = backend().property(hwnd(w), "_NET_WM_PID");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, "CARDINAL");
  EXPECT_EQ(stored->format, 32);
  // Replace stores 7, 8; append makes it 7, 8, 9; prepend puts the other 9 in front.
  const uint32_t expected[] = {9, 7, 8, 9};
  EXPECT_EQ(stored->bytes, bytes(expected, 4));
  // Extending with another format fails as X's BadMatch; nothing changes.
  EXPECT_EQ(XChangeProperty(display_, w, pid, cardinal, 8, PropModeAppend,
                            reinterpret_cast<const unsigned char*>("x"), 1),
            0);
  EXPECT_EQ(backend().property(hwnd(w), "_NET_WM_PID")->bytes, bytes(expected, 4));
  // An empty replacement is a property without elements.
  EXPECT_EQ(XChangeProperty(display_, w, pid, cardinal, 32, PropModeReplace, nullptr, 0), 1);
  // Null data is accepted here because the count is 0. With a count of 1 the same null pointer is
  // refused in the table below.
  EXPECT_TRUE(backend().property(hwnd(w), "_NET_WM_PID")->bytes.empty());

  const unsigned char* text = reinterpret_cast<const unsigned char*>("mivane");
  const Atom never = 99;
  // Each row is a valid call but for the one thing named in why, so a row that succeeds points to
  // the check that is missing. In the last row 1 << 22 elements of four bytes are 16 MiB while
  // text holds a few bytes, so the count must be refused before the data is read.
  struct Refused {
    const char* why;
    Window window;
    Atom property, type;
    int format, mode;
    const unsigned char* data;
    int count;
  } refused[] = {
      {"bad id", 77, pid, cardinal, 8, PropModeReplace, text, 6},
      {"the root", 1, pid, cardinal, 8, PropModeReplace, text, 6},
      {"property never interned", w, never, cardinal, 8, PropModeReplace, text, 6},
      {"type never interned", w, pid, never, 8, PropModeReplace, text, 6},
      {"format 24", w, pid, cardinal, 24, PropModeReplace, text, 2},
      {"format 0", w, pid, cardinal, 0, PropModeReplace, text, 2},
      {"mode 3", w, pid, cardinal, 8, 3, text, 6},
      {"negative count", w, pid, cardinal, 8, PropModeReplace, text, -1},
      {"null data", w, pid, cardinal, 8, PropModeReplace, nullptr, 1},
      {"over a request", w, pid, cardinal, 32, PropModeReplace, text, 1 << 22},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(XChangeProperty(display_, r.window, r.property, r.type, r.format, r.mode, r.data,
                              r.count),
              0)
        << r.why;
  EXPECT_EQ(XDestroyWindow(display_, w), 1);
  EXPECT_EQ(XChangeProperty(display_, w, pid, cardinal, 8, PropModeReplace, text, 6), 0)
      << "a destroyed window";
}

// Under an address-space limit (ulimit -v) a 7680 x 4320 buffer cannot be
// had: the window is refused whole, and the next one is made as if the
// refusal had not happened. Exits with the first check that failed, or 0.
[[noreturn]] void create_windows_under_a_limit() {
  // The display is opened before the limit is set, so only the windows are created under it. Exit
  // code 10 means that the setup failed, not one of the checks.
  Display* display = open_headless_display();
  if (display == nullptr || !limit_address_space(size_t{64} << 20)) std::exit(10);
  // At four bytes a pixel the buffer takes 7680 x 4320 x 4 bytes, about 127 MiB, against the 64
  // MiB given to the limit.
  if (XCreateSimpleWindow(display, 1, 0, 0, 7680, 4320, 0, 0, 0) != None) std::exit(1);
  if (!native::HeadlessBackend::current()->windows().empty()) std::exit(2);
  // Getting id 2 shows that the refused window used up no number. The buffer of 200 x 100 needs
  // only 80,000 bytes and fits.
  if (XCreateSimpleWindow(display, 1, 0, 0, 200, 100, 0, 0, 0) != 2) std::exit(3);
  std::exit(XMapWindow(display, 2) == 1 ? 0 : 4);
}

// An address-space limit holds for the whole process, so it is set in a child that exits
// afterwards; the tests that follow run without it.
TEST(DisplayUnderALimit, AWindowWhoseBufferCannotBeAllocatedIsNone) {
#ifdef MIVANE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(create_windows_under_a_limit(), ::testing::ExitedWithCode(0), "");
}

TEST(DisplayClosed, ConstantsHoldAndNothingIsCreatedWithoutADisplay) {
  // The test counts on each earlier one having closed its display, because that state is shared by
  // the whole process.
  ASSERT_EQ(x11w::g_display, nullptr);
  EXPECT_EQ(XInitThreads(), 1);
  EXPECT_EQ(TMXDefaultScreen(nullptr), 0);
  EXPECT_EQ(TMXRootWindow(nullptr, 0), 1u);
  EXPECT_EQ(TMXBlackPixel(nullptr, 0), 0u);
  EXPECT_EQ(TMXWhitePixel(nullptr, 0), 0xffffffu);
  EXPECT_EQ(TMXDefaultColormap(nullptr, 0), 1u);
  EXPECT_EQ(TMXDefaultGC(nullptr, 0), nullptr);
  EXPECT_EQ(XNextRequest(nullptr), 0u);
  EXPECT_EQ(XFlush(nullptr), 0);
  EXPECT_EQ(XCloseDisplay(nullptr), 0);
  // Ids only mean something once the root is id 1.
  EXPECT_EQ(XCreatePixmap(nullptr, 1, 4, 4, 32), 0u);
  EXPECT_EQ(XGetGeometry(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            0);
}

// Creating a window is the one creating call here that opens a display by itself; a pixmap without
// one is refused in the test above. There is no fixture, so headless mode is chosen before the
// implicit open.
TEST(DisplayClosed, CreatingAWindowWithoutADisplayOpensOne) {
  native::set_headless(true);
  ASSERT_EQ(x11w::g_display, nullptr);
  EXPECT_EQ(XCreateSimpleWindow(nullptr, 1, 0, 0, 20, 10, 0, 0, 0), 2u);
  ASSERT_NE(x11w::g_display, nullptr);
  // The display opened by the call belongs to no fixture. It is closed here so that later tests
  // find none open.
  EXPECT_EQ(XCloseDisplay(x11w::g_display), 0);
}

TEST(DisplayClosed, ConnectionHelpersNeedNoLock) {
  native::set_headless(true);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const uint32_t before = XNextRequest(display);
  // Each call uses up a number itself. With n as the first answer, this one gives n + 1, the flush
  // takes n + 2, and the call after it gives n + 3.
  EXPECT_EQ(XNextRequest(display), before + 1);
  XFlush(display);
  EXPECT_EQ(XNextRequest(display), before + 3);
  // The outputs start at 7 so that the zeros checked below must have been written by the call,
  // even though the extension is reported as absent.
  int major = 7, event = 7, error = 7;
  EXPECT_EQ(XQueryExtension(display, "MIT-SHM", &major, &event, &error), False);
  EXPECT_EQ(major + event + error, 0);
  EXPECT_EQ(XQueryExtension(display, "MIT-SHM", nullptr, nullptr, nullptr), False);
  EXPECT_EQ(XLockDisplay(display), 0);
  EXPECT_EQ(XLockDisplay(display), 0);  // nests on one thread
  // One unlock for each lock: the lock is free again only after the second.
  EXPECT_EQ(XUnlockDisplay(display), 0);
  EXPECT_EQ(XUnlockDisplay(display), 0);
  EXPECT_EQ(XFree(std::malloc(4)), 1);
  XCloseDisplay(display);
}

}  // namespace
