// draw_test.cpp: GCs, the drawing primitives' pixel coverage, raster operations,
// clipping, copies, images, and damage-only presentation, on the headless backend.
// Pixel tests compare small pictures: '.' background, '#' foreground, '?' other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_printer.h"
#include "display_internal.h"
#include "headless_display.h"

namespace {

// The tests here draw through Xlib-style calls and then check the result by reading the drawable's
// pixel buffer directly, so what they compare is stored pixels and not what a call reports. A
// shared fixture supplies a white 40 x 30 window and a GC, and tests that draw several times in
// one body usually repaint the buffer white in between. A second fixture builds on it by mapping
// the window, then compares the buffer with the backend's screen and counts presents around each
// flush. The image layout tests need neither fixture, because they work on client memory alone.
constexpr uint32_t kWhite = 0xffffff;

// The window stays unmapped here, so a test that looks at the screen has to map it first. Many
// expected counts, such as 40 * 30, depend on the window size chosen in SetUp.
class DrawTest : public HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // lines below would go on with a display that may not have been opened.
    if (HasFatalFailure()) return;
    window_ = XCreateSimpleWindow(display_, 1, 0, 0, 40, 30, 0, 0, kWhite);
    ASSERT_NE(window_, 0u);
    // A zero mask with no values leaves every field at its default. The pictures rely on the
    // default foreground being 0, which they show as '#'.
    gc_ = XCreateGC(display_, window_, 0, nullptr);
  }

  // The lookup result is dereferenced unchecked, so d must name a live drawable. The reference is
  // to the real record, and writes through it change the buffer under test.
  static x11w::DrawableImpl& record(Drawable d) { return *x11w::find_drawable(d); }
  // The buffer is row-major with the width as stride, and x and y are not checked. In a 40-wide
  // window x = 40 would read the first pixel of the next row.
  static uint32_t pixel(Drawable d, int x, int y) {
    return record(d).bits[size_t(y) * record(d).width + x];
  }
  // This writes the buffer without any drawing call, so a clip or raster function left in gc_
  // cannot spoil the reset.
  static void set_all(Drawable d, uint32_t value) {
    x11w::DrawableImpl& r = record(d);
    std::fill(r.bits.get(), r.bits.get() + size_t(r.width) * r.height, value);
  }
  // Rows y0..y1-1 of columns x0..x1-1, one line per row.
  static std::string picture(Drawable d, int x0, int y0, int x1, int y1, uint32_t bg = kWhite,
                             uint32_t fg = 0) {
    std::string out;
    for (int y = y0; y < y1; ++y) {
      // The line break comes before each row, exactly as in rows(), so the two strings can be
      // compared directly and a failure prints as an aligned grid.
      out += '\n';
      for (int x = x0; x < x1; ++x) {
        const uint32_t v = pixel(d, x, y);
        // The background is tested first, so if bg and fg were equal the pixel would show as '.'.
        out += v == bg ? '.' : v == fg ? '#' : '?';
      }
    }
    return out;
  }
  static std::string rows(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) (out += '\n') += line;
    return out;
  }
  // The smallest box holding every pixel that is not the background.
  static native::Box painted_box(Drawable d, uint32_t bg = kWhite) {
    // The box starts inside out, so any painted pixel shrinks it into place. If nothing is painted
    // it stays inverted and equals no real box.
    native::Box box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < record(d).height; ++y)
      for (int x = 0; x < record(d).width; ++x)
        if (pixel(d, x, y) != bg) {
          box.x0 = std::min(box.x0, x);
          box.y0 = std::min(box.y0, y);
          // The right and bottom edges are exclusive, hence the + 1: a single pixel at (7, 8)
          // gives {7, 8, 8, 9}.
          box.x1 = std::max(box.x1, x + 1);
          box.y1 = std::max(box.y1, y + 1);
        }
    return box;
  }
  static int painted_count(Drawable d, uint32_t bg = kWhite) {
    int n = 0;
    for (int y = 0; y < record(d).height; ++y)
      for (int x = 0; x < record(d).width; ++x) n += pixel(d, x, y) != bg;
    return n;
  }
  // The fill makes a new pixmap match the default background of picture() and painted_box(). Tests
  // that want a zeroed source call XCreatePixmap directly.
  Pixmap white_pixmap(unsigned width, unsigned height) {
    const Pixmap p = XCreatePixmap(display_, 1, width, height, 32);
    set_all(p, kWhite);
    return p;
  }
  // The backend identifies a window by this native handle, not by its X id.
  native::NativeWindow* hwnd() { return record(window_).hwnd; }

  Window window_ = 0;
  GC gc_ = nullptr;
};

// ---- Coverage of the primitives ---------------------------------------------

TEST_F(DrawTest, DefaultGcLineCoversBothEnds) {
  // The null GC stands for the display's default one. From x = 0 to x = 5 with both ends counted
  // is six pixels.
  ASSERT_EQ(XDrawLine(display_, window_, nullptr, 0, 0, 5, 0), 1);
  EXPECT_EQ(picture(window_, 0, 0, 8, 2), rows({"######..", "........"}));
}

TEST_F(DrawTest, OutlineRectangleCoversWidthPlusOne) {
  // The outline reaches x + width and y + height, so it covers columns 10 to 14 and rows 10 to 12,
  // which is 5 x 3 pixels.
  ASSERT_EQ(XDrawRectangle(display_, window_, gc_, 10, 10, 4, 2), 1);
  EXPECT_EQ(picture(window_, 9, 9, 16, 14),
            rows({".......", ".#####.", ".#...#.", ".#####.", "......."}));
}

TEST_F(DrawTest, FilledRectangleExcludesRightAndBottom) {
  // With the same arguments as the outline test, a fill covers only columns 10 to 13 and rows 10
  // to 11.
  ASSERT_EQ(XFillRectangle(display_, window_, gc_, 10, 10, 4, 2), 1);
  EXPECT_EQ(picture(window_, 9, 9, 15, 13), rows({"......", ".####.", ".####.", "......"}));
}

TEST_F(DrawTest, PointsLinesAndCoordModePrevious) {
  // Each point after the first is an offset from the one before, so these land on (1, 1), (3, 1)
  // and (3, 3).
  XPoint points[] = {{1, 1}, {2, 0}, {0, 2}};
  ASSERT_EQ(XDrawPoints(display_, window_, gc_, points, 3, CoordModePrevious), 1);
  EXPECT_EQ(picture(window_, 0, 0, 5, 5), rows({".....", ".#.#.", ".....", "...#.", "....."}));

  set_all(window_, kWhite);
  // The offsets add up to the corners (1, 1), (5, 1) and (5, 4).
  XPoint path[] = {{1, 1}, {4, 0}, {0, 3}};
  ASSERT_EQ(XDrawLines(display_, window_, gc_, path, 3, CoordModePrevious), 1);
  EXPECT_EQ(picture(window_, 0, 0, 7, 6),
            rows({".......", ".#####.", ".....#.", ".....#.", ".....#.", "......."}));
  // One point makes no segment, so the call is refused, and so is a missing array.
  EXPECT_EQ(XDrawLines(display_, window_, gc_, path, 1, CoordModeOrigin), 0);
  EXPECT_EQ(XDrawLines(display_, window_, gc_, nullptr, 3, CoordModeOrigin), 0);
}

TEST_F(DrawTest, FullArcFillsTheInscribedEllipseWithOutline) {
  XSetForeground(display_, gc_, 0x0000ff);
  // Angles are in 1/64 degree, so 360 * 64 is one full turn.
  ASSERT_EQ(XFillArc(display_, window_, gc_, 2, 3, 20, 12, 0, 360 * 64), 1);
  const native::Box box = painted_box(window_);
  // The outline adds the last column and row: 2 + 20 = 22 is still painted, which makes the
  // exclusive edge 23, and 3 + 12 = 15 makes it 16.
  EXPECT_EQ(box, (native::Box{2, 3, 23, 16}));  // x + width inclusive
  EXPECT_EQ(pixel(window_, 12, 9), 0x0000ffu);
  EXPECT_EQ(pixel(window_, 2, 3), kWhite);
  EXPECT_EQ(pixel(window_, 22, 15), kWhite);
  // More than a full turn is the same ellipse.
  const Pixmap other = white_pixmap(40, 30);
  // This starts at 1 degree and sweeps 400 degrees clockwise. Past a full turn, neither the start
  // nor the direction may change the picture.
  XFillArc(display_, other, gc_, 2, 3, 20, 12, 64, -400 * 64);
  EXPECT_EQ(picture(other, 0, 0, 40, 30, kWhite, 0x0000ff),
            picture(window_, 0, 0, 40, 30, kWhite, 0x0000ff));
}

TEST_F(DrawTest, QuarterPieAndChord) {
  // Circle of radius 10 around (10, 10); the quarter runs from 3 to 12 o'clock.
  ASSERT_EQ(XFillArc(display_, window_, gc_, 0, 0, 20, 20, 0, 90 * 64), 1);
  // Relative to the centre, (15, 5) is 5 right and 5 up, about 7 away and so inside the quarter.
  // The three white pixels below lie in the other quadrants.
  EXPECT_EQ(pixel(window_, 15, 5), 0u);
  EXPECT_EQ(pixel(window_, 12, 8), 0u);
  EXPECT_EQ(pixel(window_, 5, 5), kWhite);
  EXPECT_EQ(pixel(window_, 15, 15), kWhite);
  EXPECT_EQ(pixel(window_, 5, 15), kWhite);
  const native::Box pie = painted_box(window_);
  // The straight edges lie on x = 10 and y = 10. The limits allow one more pixel on the outer side
  // for the outline.
  EXPECT_GE(pie.x0, 9);
  EXPECT_LE(pie.y1, 12);

  set_all(window_, kWhite);
  XGCValues values{};
  values.arc_mode = ArcChord;
  ASSERT_EQ(XChangeGC(display_, gc_, GCArcMode, &values), 1);
  ASSERT_EQ(XFillArc(display_, window_, gc_, 0, 0, 20, 20, 0, 90 * 64), 1);
  // The chord runs from (20, 10) to (10, 0), along y = x - 10. At x = 17 it passes y = 7, so y = 5
  // is on the arc side; at x = 12 it passes y = 2, so y = 5 is on the centre side.
  EXPECT_EQ(pixel(window_, 17, 5), 0u);      // between the chord and the arc
  EXPECT_EQ(pixel(window_, 12, 5), kWhite);  // inside the pie, outside the chord
  EXPECT_EQ(pixel(window_, 20, 10), 0u);     // the chord's end points
  EXPECT_EQ(pixel(window_, 10, 0), 0u);
}

TEST_F(DrawTest, ClockwiseArcEqualsTheCounterClockwiseOne) {
  const Pixmap a = white_pixmap(30, 30), b = white_pixmap(30, 30);
  // Sweeping 90 degrees clockwise from 0 and 90 degrees counter-clockwise from -90 cover the same
  // quarter, so the pixels must match even though the ends are swapped.
  ASSERT_EQ(XDrawArc(display_, a, gc_, 2, 2, 24, 20, 0, -90 * 64), 1);
  ASSERT_EQ(XDrawArc(display_, b, gc_, 2, 2, 24, 20, -90 * 64, 90 * 64), 1);
  EXPECT_EQ(picture(a, 0, 0, 30, 30), picture(b, 0, 0, 30, 30));
  // The lower-right quarter of the ellipse centred on (14, 12).
  const native::Box box = painted_box(a);
  // The left and top limits leave one pixel of slack around the centre lines. The other two are
  // exact: 2 + 24 = 26 and 2 + 20 = 22 are the last painted column and row.
  EXPECT_GE(box.x0, 13);
  EXPECT_GE(box.y0, 11);
  EXPECT_EQ(box.x1, 27);
  EXPECT_EQ(box.y1, 23);
}

TEST_F(DrawTest, TinyArcIsNotTheWholeEllipse) {
  for (int angle1 : {0, 45, 90, 135, 180, 225, 270, 315}) {
    // A sweep of 1/64 degree puts both ends of the arc on practically the same pixel. Code that
    // took equal ends to mean a full turn would paint the whole outline, well over the limit of 5
    // pixels. The start angles cover the axes and diagonals, where rounding differs.
    for (int angle2 : {1, -1}) {
      set_all(window_, kWhite);
      ASSERT_EQ(XDrawArc(display_, window_, gc_, 2, 2, 24, 20, angle1 * 64, angle2), 1);
      EXPECT_LT(painted_count(window_), 6) << angle1 << " degrees, " << angle2;
    }
  }
  set_all(window_, kWhite);
  ASSERT_EQ(XDrawArc(display_, window_, gc_, 2, 2, 24, 20, 0, 0), 1);  // the whole ellipse
  EXPECT_GT(painted_count(window_), 40);
}

TEST_F(DrawTest, PolygonUsesAlternateFill) {
  // The vertices are listed in the order that makes the edges cross, so the pentagon in the middle
  // is surrounded twice. Under the alternate rule an even count means outside; a winding fill
  // would paint it.
  XPoint star[] = {{15, 3}, {8, 25}, {26, 11}, {4, 11}, {22, 25}};
  ASSERT_EQ(XFillPolygon(display_, window_, gc_, star, 5, Complex, CoordModeOrigin), 1);
  EXPECT_EQ(pixel(window_, 15, 15), kWhite) << "the centre is enclosed twice";
  EXPECT_EQ(pixel(window_, 15, 7), 0u);   // top point
  EXPECT_EQ(pixel(window_, 8, 12), 0u);   // left point
  EXPECT_EQ(pixel(window_, 2, 2), kWhite);

  const Pixmap relative = white_pixmap(40, 30);
  // Adding the steps up gives the star's own vertices: (15, 3), (8, 25), (26, 11), (4, 11), (22,
  // 25).
  XPoint steps[] = {{15, 3}, {-7, 22}, {18, -14}, {-22, 0}, {18, 14}};
  ASSERT_EQ(XFillPolygon(display_, relative, gc_, steps, 5, Complex, CoordModePrevious), 1);
  EXPECT_EQ(picture(relative, 0, 0, 40, 30), picture(window_, 0, 0, 40, 30));
  // Two points enclose no area, so the call is refused.
  EXPECT_EQ(XFillPolygon(display_, window_, gc_, star, 2, Complex, CoordModeOrigin), 0);
}

TEST_F(DrawTest, PenWidthsAndCaps) {
  // Painted rows in column 15 of a horizontal line at y = 10.
  auto rows_at_15 = [this] {
    int n = 0;
    for (int y = 0; y < 30; ++y) n += pixel(window_, 15, y) != kWhite;
    return n;
  };
  // Column 15 is well inside the line from 10 to 25, so the count measures the pen's thickness and
  // no cap can affect it. Odd and even widths are both tried because they centre differently on
  // the row.
  for (unsigned width : {2u, 3u, 5u, 9u}) {
    set_all(window_, kWhite);
    XSetLineAttributes(display_, gc_, width, LineSolid, CapButt, JoinMiter);
    XDrawLine(display_, window_, gc_, 10, 10, 25, 10);
    EXPECT_EQ(rows_at_15(), int(width)) << "width " << width;
  }
  struct Case {
    int cap;
    bool reaches_before_start;
  } caps[] = {{CapButt, false}, {CapNotLast, false}, {CapRound, true}, {CapProjecting, true}};
  for (const Case& c : caps) {
    set_all(window_, kWhite);
    XSetLineAttributes(display_, gc_, 7, LineSolid, c.cap, JoinMiter);
    XDrawLine(display_, window_, gc_, 10, 10, 25, 10);
    // A pen 7 wide extends about 3 pixels past the start when the cap projects, so x = 8, two
    // pixels before the line begins, tells the two groups of caps apart.
    EXPECT_EQ(pixel(window_, 8, 10) != kWhite, c.reaches_before_start) << "cap " << c.cap;
  }
  // A dashed line leaves gaps.
  set_all(window_, kWhite);
  XSetLineAttributes(display_, gc_, 1, LineOnOffDash, CapButt, JoinMiter);
  XDrawLine(display_, window_, gc_, 0, 5, 39, 5);
  int on = 0;
  for (int x = 0; x < 40; ++x) on += pixel(window_, x, 5) != kWhite;
  // The dash lengths are not fixed by this test. The bounds only show that something was drawn and
  // that something was left out of the 40 pixels.
  EXPECT_GT(on, 5);
  EXPECT_LT(on, 39);
}

// ---- Raster operations ------------------------------------------------------

TEST_F(DrawTest, RasterOperationsActOnPensAndInteriorsOnly) {
  constexpr uint32_t bg = 0x123456, fg = 0x00ff00;
  // The expected values are worked out from bg and fg: xor gives 0x12cb56 and invert 0xedcba9,
  // with the mask keeping the top byte 0. GXand and GXor are expected to leave fg itself, the same
  // as GXcopy.
  struct Case {
    int function;
    uint32_t stroke;  // what a pen stroke or shape interior leaves on bg
  } cases[] = {
      {GXcopy, fg},       {GXclear, 0},    {GXnoop, bg},  {GXxor, fg ^ bg},
      {GXinvert, ~bg & 0xffffff}, {GXset, 0xffffff}, {GXand, fg}, {GXor, fg},
  };
  XSetForeground(display_, gc_, fg);
  XPoint square[] = {{2, 12}, {12, 12}, {12, 20}, {2, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // Each pass starts again from bg, since xor and invert depend on what is already there. The
    // shapes drawn below do not overlap, so no pixel is combined twice.
    set_all(window_, bg);
    XSetFunction(display_, gc_, c.function);
    XDrawLine(display_, window_, gc_, 0, 0, 5, 0);
    EXPECT_EQ(pixel(window_, 2, 0), c.stroke);
    EXPECT_EQ(pixel(window_, 5, 0), fg) << "the end pixel is always copied";
    // Points and filled rectangles are expected to copy the foreground whatever the function is,
    // unlike the polygon, the arc and the outline rectangle.
    XDrawPoint(display_, window_, gc_, 0, 2);
    EXPECT_EQ(pixel(window_, 0, 2), fg);
    XFillRectangle(display_, window_, gc_, 20, 0, 4, 4);
    EXPECT_EQ(pixel(window_, 21, 1), fg);
    XFillPolygon(display_, window_, gc_, square, 4, Convex, CoordModeOrigin);
    EXPECT_EQ(pixel(window_, 7, 16), c.stroke);
    XFillArc(display_, window_, gc_, 20, 10, 12, 12, 0, 360 * 64);
    // This is the centre of the arc, (20 + 6, 10 + 6), which the pen outline does not reach, so it
    // shows the effect of the interior alone.
    EXPECT_EQ(pixel(window_, 26, 16), c.stroke);
    XDrawRectangle(display_, window_, gc_, 30, 0, 5, 5);
    EXPECT_EQ(pixel(window_, 30, 3), c.stroke);
    EXPECT_EQ(pixel(window_, 32, 2), bg) << "outline rectangles are hollow";
  }
}

// ---- Clipping -----------------------------------------------------------------

TEST_F(DrawTest, ClipMaskOfAlternatingColumnsRestrictsAnArc) {
  // Bits run from the lowest upwards, so 0x55 sets x = 0, 2, 4 and 6 in each group of eight. A row
  // of 40 pixels takes 5 bytes.
  std::vector<char> even(5 * 30, 0x55);  // 40 x 30, every even column set
  const Pixmap mask = XCreateBitmapFromData(display_, 1, even.data(), 40, 30);
  XSetClipMask(display_, gc_, mask);
  ASSERT_EQ(XFillArc(display_, window_, gc_, 0, 0, 20, 20, 0, 360 * 64), 1);
  // The full disc has a little over 300 pixels and the mask lets about half through. The check
  // proves that the arc was drawn at all before the gaps are examined.
  EXPECT_GT(painted_count(window_), 100);
  for (int y = 0; y < 30; ++y)
    for (int x = 1; x < 40; x += 2) ASSERT_EQ(pixel(window_, x, y), kWhite) << x << "," << y;

  // The origin moves the mask: now only odd columns.
  set_all(window_, kWhite);
  XSetClipOrigin(display_, gc_, 1, 0);
  XFillArc(display_, window_, gc_, 0, 0, 20, 20, 0, 360 * 64);
  // Mask column 10 now falls on window column 11, so the two columns swap roles.
  EXPECT_EQ(pixel(window_, 10, 10), kWhite);
  EXPECT_EQ(pixel(window_, 11, 10), 0u);

  // No repaint is needed here: (10, 10) was just checked to be white, so painting it can only come
  // from the clip being gone.
  XSetClipMask(display_, gc_, None);
  XFillArc(display_, window_, gc_, 0, 0, 20, 20, 0, 360 * 64);
  EXPECT_EQ(pixel(window_, 10, 10), 0u);
}

TEST_F(DrawTest, ClipMaskOfAnotherSizeAndFreedMask) {
  // The low four bits of each byte are one 4-pixel row, so the whole 4 x 4 mask is set.
  const unsigned char ones[] = {0x0f, 0x0f, 0x0f, 0x0f};
  const Pixmap mask =
      XCreateBitmapFromData(display_, 1, reinterpret_cast<const char*>(ones), 4, 4);
  XGCValues values{};
  values.clip_mask = mask;
  values.clip_x_origin = 10;
  values.clip_y_origin = 5;
  // The mask and its origin are set in one call. The area outside the mask counts as clipped, so a
  // fill of the whole window leaves 4 * 4 = 16 pixels, from (10, 5) up to (14, 9).
  XChangeGC(display_, gc_, GCClipMask | GCClipXOrigin | GCClipYOrigin, &values);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 16);
  const native::Box box = painted_box(window_);
  EXPECT_EQ(box, (native::Box{10, 5, 14, 9}));

  // An empty mask draws nothing; a freed one clips nothing.
  const unsigned char zeros[] = {0, 0};
  const Pixmap empty = XCreateBitmapFromData(display_, 1, reinterpret_cast<const char*>(zeros), 4, 2);
  set_all(window_, kWhite);
  XSetClipMask(display_, gc_, empty);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 0);
  // The mask is freed while it is still the GC's clip mask, and the GC is not changed before the
  // next fill.
  XFreePixmap(display_, empty);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 40 * 30);
}

TEST_F(DrawTest, ClipRectanglesMoveWithTheOrigin) {
  XRectangle rects[] = {{0, 0, 3, 3}, {10, 0, 1, 2}};
  // The rectangles are relative to the origin, so they become 3 x 3 at (5, 5) and 1 x 2 at (15,
  // 5), which gives 9 + 2 pixels. (8, 8) lies just past the first one.
  ASSERT_EQ(XSetClipRectangles(display_, gc_, 5, 5, rects, 2, Unsorted), 1);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 9 + 2);
  EXPECT_EQ(pixel(window_, 5, 5), 0u);
  EXPECT_EQ(pixel(window_, 7, 7), 0u);
  EXPECT_EQ(pixel(window_, 15, 6), 0u);
  EXPECT_EQ(pixel(window_, 8, 8), kWhite);

  // No rectangles: nothing is drawn until the clip changes.
  set_all(window_, kWhite);
  // A null array is accepted when the count is 0, and this is the way to clip everything away. It
  // differs from no clip at all, which comes from setting the mask to None.
  ASSERT_EQ(XSetClipRectangles(display_, gc_, 0, 0, nullptr, 0, Unsorted), 1);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  XDrawLine(display_, window_, gc_, 0, 0, 39, 29);
  XDrawPoint(display_, window_, gc_, 1, 1);
  EXPECT_EQ(painted_count(window_), 0);
  // A clip mask replaces the rectangles; clearing it means no clipping at all.
  XSetClipMask(display_, gc_, None);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 40 * 30);
}

TEST_F(DrawTest, NegativeClipRectangleCountChangesNothing) {
  XRectangle rect{0, 0, 2, 2};
  XSetClipRectangles(display_, gc_, 0, 0, &rect, 1, Unsorted);
  // Both refused calls come after a valid clip is set. The fill of 4 pixels afterwards shows that
  // the 2 x 2 clip survived them.
  EXPECT_EQ(XSetClipRectangles(display_, gc_, 0, 0, &rect, -1, Unsorted), 0);
  EXPECT_EQ(XSetClipRectangles(display_, gc_, 0, 0, nullptr, 3, Unsorted), 0);
  XFillRectangle(display_, window_, gc_, 0, 0, 40, 30);
  EXPECT_EQ(painted_count(window_), 4);
}

// ---- GC records ---------------------------------------------------------------

TEST_F(DrawTest, GcValuesFollowTheMask) {
  // The values mostly differ from the defaults, so a field that is not copied shows up in the
  // checks.
  XGCValues values{};
  values.function = GXxor;
  values.foreground = 0x112233;
  values.background = 0x445566;
  values.line_width = 4;
  values.line_style = LineDoubleDash;
  values.cap_style = CapRound;
  values.join_style = JoinBevel;
  values.font = 77;
  values.arc_mode = ArcChord;
  GC all = XCreateGC(display_, 1,
                     GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                         GCCapStyle | GCJoinStyle | GCFont | GCArcMode,
                     &values);
  EXPECT_EQ(all->function, GXxor);
  EXPECT_EQ(all->foreground, 0x112233u);
  EXPECT_EQ(all->background, 0x445566u);
  EXPECT_EQ(all->line_width, 4);
  EXPECT_EQ(all->line_style, LineDoubleDash);
  EXPECT_EQ(all->cap_style, CapRound);
  EXPECT_EQ(all->join_style, JoinBevel);
  EXPECT_EQ(all->font, 77u);
  EXPECT_EQ(all->arc_mode, ArcChord);

  // The same struct is passed with one mask bit, so the other values in it must be ignored and the
  // defaults stay, such as a line width of 1.
  GC some = XCreateGC(display_, 1, GCForeground, &values);
  EXPECT_EQ(some->foreground, 0x112233u);
  EXPECT_EQ(some->background, 0xffffffu);
  EXPECT_EQ(some->line_width, 1);
  EXPECT_EQ(some->cap_style, CapButt);
  EXPECT_EQ(some->function, GXcopy);
  EXPECT_EQ(some->arc_mode, ArcPieSlice);

  XRectangle rect{0, 0, 1, 1};
  XSetClipRectangles(display_, some, 0, 0, &rect, 1, Unsorted);
  values.clip_mask = None;
  XChangeGC(display_, some, GCClipMask, &values);
  // Whether the rectangles apply is decided by the flag and not by the list being non-empty, so
  // code that reads clip_rects must check has_clip_rects first.
  EXPECT_FALSE(some->has_clip_rects);
  EXPECT_EQ(some->clip_rects.size(), 1u) << "the rectangles stay stored";

  // XChangeGC reports a missing GC or missing values with 0, while the single-field setters below
  // return 1 even for a null GC.
  EXPECT_EQ(XChangeGC(display_, nullptr, GCForeground, &values), 0);
  EXPECT_EQ(XChangeGC(display_, some, GCForeground, nullptr), 0);
  EXPECT_EQ(XSetForeground(display_, nullptr, 1), 1);
  EXPECT_EQ(XSetClipMask(display_, nullptr, 1), 1);
  EXPECT_EQ(XFreeGC(display_, all), 1);
  // The handle is freed already, and the second call is expected to notice this and return 0.
  EXPECT_EQ(XFreeGC(display_, all), 0);
}

TEST_F(DrawTest, ApplyGcMapsStylesToThePen) {
  // The table covers the fallbacks: widths 0 and -5 become 1, the unknown style 7 becomes solid,
  // the unknown join 9 becomes miter, and CapNotLast becomes flat. The first field of want, the
  // colour, is not compared; the loop checks the colour on its own.
  struct Case {
    int width, style, cap, join;
    native::Pen want;
  } cases[] = {
      {0, LineSolid, CapButt, JoinMiter, {0, 1, false, native::Cap::Flat, native::Join::Miter}},
      {-5, LineOnOffDash, CapNotLast, JoinRound,
       {0, 1, true, native::Cap::Flat, native::Join::Round}},
      {3, LineDoubleDash, CapRound, JoinBevel,
       {0, 3, true, native::Cap::Round, native::Join::Bevel}},
      {2, 7, CapProjecting, 9, {0, 2, false, native::Cap::Square, native::Join::Miter}},
  };
  for (const Case& c : cases) {
    // The record is built on the stack with no display. Fields not set here keep their defaults,
    // which is why the clip is expected to be inactive.
    _XGC gc;
    gc.foreground = 0xff00ff00;  // the top byte is not part of the colour
    gc.line_width = c.width;
    gc.line_style = c.style;
    gc.cap_style = c.cap;
    gc.join_style = c.join;
    // The second argument turns the interior off: with true the paint has no fill, with false it
    // is filled with the foreground.
    const x11w::Applied hollow = x11w::apply_gc(gc, true);
    EXPECT_EQ(hollow.paint.pen.color, 0x00ff00u);
    EXPECT_EQ(hollow.paint.pen.width, c.want.width);
    EXPECT_EQ(hollow.paint.pen.dashed, c.want.dashed);
    EXPECT_EQ(hollow.paint.pen.cap, c.want.cap);
    EXPECT_EQ(hollow.paint.pen.join, c.want.join);
    EXPECT_FALSE(hollow.paint.fill);
    const x11w::Applied solid = x11w::apply_gc(gc, false);
    EXPECT_TRUE(solid.paint.fill);
    EXPECT_EQ(solid.paint.fill_color, 0x00ff00u);
    EXPECT_FALSE(solid.clip.active);
  }
}

TEST_F(DrawTest, FreedDefaultGcLeavesNoGcToDrawWith) {
  ASSERT_EQ(XFreeGC(display_, TMXDefaultGC(display_, 0)), 1);
  EXPECT_EQ(TMXDefaultGC(display_, 0), nullptr);
  // With the default gone, a null GC has nothing to fall back on, so the single-shape calls return
  // 0.
  EXPECT_EQ(XDrawLine(display_, window_, nullptr, 0, 0, 5, 0), 0);
  EXPECT_EQ(XFillRectangle(display_, window_, nullptr, 0, 0, 5, 5), 0);
  XRectangle rect{0, 0, 4, 4};
  // The list form returns 1 even when it draws nothing, so the pixel count below is the real
  // check.
  EXPECT_EQ(XFillRectangles(display_, window_, nullptr, &rect, 1), 1);
  EXPECT_EQ(painted_count(window_), 0);
  EXPECT_EQ(XDrawLine(display_, window_, gc_, 0, 0, 5, 0), 1);
}

// ---- Bad input ---------------------------------------------------------------

TEST_F(DrawTest, BadDrawablesDrawNothing) {
  XPoint points[] = {{0, 0}, {5, 5}, {0, 5}};
  XRectangle rect{0, 0, 4, 4};
  // One id is zero and the other is a number this test has not created, so both the null case and
  // a failed lookup are covered.
  for (const Drawable bad : {Drawable{0}, Drawable{999}}) {
    EXPECT_EQ(XDrawPoint(display_, bad, gc_, 0, 0), 0);
    EXPECT_EQ(XDrawLine(display_, bad, gc_, 0, 0, 1, 1), 0);
    EXPECT_EQ(XDrawLines(display_, bad, gc_, points, 3, CoordModeOrigin), 0);
    EXPECT_EQ(XDrawRectangle(display_, bad, gc_, 0, 0, 1, 1), 0);
    EXPECT_EQ(XFillRectangle(display_, bad, gc_, 0, 0, 1, 1), 0);
    EXPECT_EQ(XDrawArc(display_, bad, gc_, 0, 0, 4, 4, 0, 5760), 0);
    EXPECT_EQ(XFillArc(display_, bad, gc_, 0, 0, 4, 4, 0, 5760), 0);
    EXPECT_EQ(XFillPolygon(display_, bad, gc_, points, 3, Complex, CoordModeOrigin), 0);
    // A copy needs both drawables, so each side is tried as the bad one.
    EXPECT_EQ(XCopyArea(display_, bad, window_, gc_, 0, 0, 4, 4, 0, 0), 0);
    EXPECT_EQ(XCopyArea(display_, window_, bad, gc_, 0, 0, 4, 4, 0, 0), 0);
    // The list forms skip what they cannot resolve.
    EXPECT_EQ(XDrawPoints(display_, bad, gc_, points, 3, CoordModeOrigin), 1);
    EXPECT_EQ(XDrawRectangles(display_, bad, gc_, &rect, 1), 1);
    EXPECT_EQ(XFillRectangles(display_, bad, gc_, &rect, 1), 1);
  }
  EXPECT_EQ(XDrawPoints(display_, window_, gc_, nullptr, 3, CoordModeOrigin), 1);
  EXPECT_EQ(XFillRectangles(display_, window_, gc_, &rect, 0), 1);
  EXPECT_EQ(XFillRectangles(display_, window_, gc_, &rect, -3), 1);
  // The calls with the good window had a null array, a zero count or a negative count, and none of
  // them may leave a mark.
  EXPECT_EQ(painted_count(window_), 0);
}

TEST_F(DrawTest, FarCoordinatesAndHugeSizesStayInsideTheBuffer) {
  // The far edge is -30000 + 60000 = 30000, so the shape covers the window on all sides and must
  // be cut to its 1200 pixels.
  EXPECT_EQ(XFillRectangle(display_, window_, gc_, -30000, -30000, 60000, 60000), 1);
  EXPECT_EQ(painted_count(window_), 40 * 30);
  set_all(window_, kWhite);
  EXPECT_EQ(XDrawLine(display_, window_, gc_, -30000, 5, 30000, 5), 1);
  EXPECT_EQ(painted_count(window_), 40);
  set_all(window_, kWhite);
  EXPECT_EQ(XDrawRectangle(display_, window_, gc_, 2, 3, 0xffffffffu, 0xffffffffu), 1);
  // Only the top and left edges can be visible: 38 pixels in row 3 and 27 in column 2, less the
  // shared corner, so 64. A size that wrapped to -1 would bring the other two edges into view.
  EXPECT_EQ(painted_count(window_), (40 - 2) + (30 - 3) - 1);
  // Here x plus the width exceeds the int range. This call and the next few check only that
  // extreme input is accepted with a return of 1.
  EXPECT_EQ(XFillRectangle(display_, window_, gc_, INT32_MAX - 2, 0, 0xffffffffu, 10), 1);
  EXPECT_EQ(XDrawArc(display_, window_, gc_, -30000, -30000, 60000, 60000, 0, 360 * 64), 1);
  // INT32_MIN has no positive counterpart in an int, so an angle like this cannot simply be
  // negated.
  EXPECT_EQ(XFillArc(display_, window_, gc_, 30000, 30000, 0xffffffffu, 5, INT32_MIN, INT32_MIN), 1);
  EXPECT_EQ(XFillArc(display_, window_, gc_, 5, 5, 0, 0, 0, 90 * 64), 1);  // degenerate
  EXPECT_EQ(XDrawArc(display_, window_, gc_, 5, 5, 0, 10, 0, 90 * 64), 1);
  // All three points lie on one row, so the polygon has no area but still counts as a valid call.
  XPoint flat[] = {{1, 1}, {5, 1}, {9, 1}};
  EXPECT_EQ(XFillPolygon(display_, window_, gc_, flat, 3, Complex, CoordModeOrigin), 1);
  // These are the limits of the 16-bit coordinates in an XPoint, and the square they form contains
  // the whole window.
  XPoint far[] = {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}};
  set_all(window_, kWhite);
  EXPECT_EQ(XFillPolygon(display_, window_, gc_, far, 4, Complex, CoordModeOrigin), 1);
  EXPECT_EQ(painted_count(window_), 40 * 30);
  // The offsets add up to 120000, far beyond what an XPoint field can hold, so the running sum
  // needs a wider type.
  XPoint drift[] = {{30000, 30000}, {30000, 30000}, {30000, 30000}, {30000, 30000}};
  EXPECT_EQ(XFillPolygon(display_, window_, gc_, drift, 4, Complex, CoordModePrevious), 1);
  XSetLineAttributes(display_, gc_, 1000000, LineSolid, CapRound, JoinRound);
  EXPECT_EQ(XDrawLine(display_, window_, gc_, 1, 1, 3, 3), 1);
}

// ---- Copies --------------------------------------------------------------------

TEST_F(DrawTest, CopyAreaHandlesOverlapOnOneDrawable) {
  const Pixmap p = XCreatePixmap(display_, 1, 20, 20, 32);
  auto fill_pattern = [&] {
    // Each pixel's value records where it started: row 3, column 7 holds 307. As columns stay
    // below 100, no two pixels share a value.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) record(p).bits[y * 20 + x] = uint32_t(y * 100 + x);
  };
  // The overlapping moves go down and right, up and left, right by one and left by one, so copying
  // rows or pixels in one fixed order would overwrite some source before it is read. In the third
  // case the last column falls off the edge.
  struct Case {
    int sx, sy, w, h, dx, dy;
  } cases[] = {{0, 0, 10, 10, 3, 2}, {5, 5, 10, 10, 2, 3}, {0, 0, 20, 20, 1, 0}, {1, 0, 19, 20, 0, 0}};
  for (const Case& c : cases) {
    fill_pattern();
    ASSERT_EQ(XCopyArea(display_, p, p, gc_, c.sx, c.sy, c.w, c.h, c.dx, c.dy), 1);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
        // The expected source is the untouched pattern, as if it had been read in full before
        // writing. In the first case (4, 3) takes its value from (1, 1), which is 101.
        const uint32_t want = inside ? uint32_t((y - c.dy + c.sy) * 100 + (x - c.dx + c.sx))
                                     : uint32_t(y * 100 + x);
        ASSERT_EQ(record(p).bits[y * 20 + x], want) << x << "," << y;
      }
  }
}

TEST_F(DrawTest, CopyAreaHonoursTheDestinationClip) {
  const Pixmap src = XCreatePixmap(display_, 1, 10, 10, 32);  // all 0
  XRectangle rect{2, 2, 3, 3};
  XSetClipRectangles(display_, gc_, 0, 0, &rect, 1, Unsorted);
  // If the function were applied, xor with the all-zero source would leave the window white and
  // the picture would come out empty.
  XSetFunction(display_, gc_, GXxor);  // copies ignore the function
  ASSERT_EQ(XCopyArea(display_, src, window_, gc_, 0, 0, 10, 10, 0, 0), 1);
  EXPECT_EQ(picture(window_, 0, 0, 7, 7),
            rows({".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}));
}

TEST_F(DrawTest, CopyToAWindowShowsOnlyAfterFlush) {
  XMapWindow(display_, window_);
  // This settles the events from mapping, so the screen already shows the white buffer before the
  // copy.
  XSync(display_, True);
  const Pixmap src = XCreatePixmap(display_, 1, 10, 10, 32);
  ASSERT_EQ(XCopyArea(display_, src, window_, nullptr, 0, 0, 10, 10, 5, 5), 1);
  // The buffer changes at once, while the screen keeps the old pixel until the flush.
  EXPECT_EQ(pixel(window_, 6, 6), 0u);
  EXPECT_EQ(backend().screen_pixel(hwnd(), 6, 6), kWhite);
  XFlush(display_);
  EXPECT_EQ(backend().screen_pixel(hwnd(), 6, 6), 0u);
}

// ---- Images ----------------------------------------------------------------------

XImage* make_image(unsigned depth, unsigned width, unsigned height) {
  // One-bit rows are rounded up to whole bytes, so 10 pixels take 2 bytes. Deeper images use 4
  // bytes a pixel.
  const size_t bytes = depth < 2 ? (width + 7) / 8 * height : width * 4 * height;
  // The memory comes from calloc because XDestroyImage releases the data along with the image. It
  // also makes unset pixels read as 0.
  char* data = static_cast<char*>(std::calloc(bytes, 1));
  // A pad of 0 and a row length of 0 ask for both to be worked out from the depth and width.
  return XCreateImage(nullptr, nullptr, depth, ZPixmap, 0, data, width, height, 0, 0);
}

TEST(Images, CreateFillsTheLayoutFields) {
  XImage* wide = make_image(24, 5, 3);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->width, 5);
  EXPECT_EQ(wide->height, 3);
  EXPECT_EQ(wide->bits_per_pixel, 32);
  EXPECT_EQ(wide->bytes_per_line, 20);
  EXPECT_EQ(wide->depth, 24);
  EXPECT_EQ(wide->bitmap_pad, 32);
  EXPECT_EQ(wide->bitmap_unit, 32);
  EXPECT_EQ(wide->byte_order, LSBFirst);
  EXPECT_EQ(wide->bitmap_bit_order, LSBFirst);
  EXPECT_EQ(wide->red_mask, 0xff0000u);
  EXPECT_EQ(wide->green_mask, 0xff00u);
  EXPECT_EQ(wide->blue_mask, 0xffu);
  EXPECT_EQ(XDestroyImage(wide), 1);

  XImage* bits = make_image(1, 10, 2);
  EXPECT_EQ(bits->bits_per_pixel, 1);
  EXPECT_EQ(bits->bytes_per_line, 2);
  XDestroyImage(bits);
  // A given row length is kept even though 4 pixels need just 16 bytes, and an image may be
  // created without data.
  XImage* padded = XCreateImage(nullptr, nullptr, 32, ZPixmap, 3, nullptr, 4, 4, 8, 64);
  EXPECT_EQ(padded->bytes_per_line, 64);
  EXPECT_EQ(padded->bitmap_pad, 8);
  EXPECT_EQ(padded->xoffset, 3);
  XDestroyImage(padded);
  EXPECT_EQ(XDestroyImage(nullptr), 0);
}

TEST(Images, PixelsInBothLayouts) {
  XImage* wide = make_image(32, 4, 3);
  EXPECT_EQ(XPutPixel(wide, 2, 1, 0xff123456), 1);
  uint32_t word;
  // A row is 4 * 4 = 16 bytes, so pixel (2, 1) starts at byte 24. Reading the raw word shows the
  // top byte, which XGetPixel hides.
  std::memcpy(&word, wide->data + 1 * 16 + 2 * 4, 4);
  EXPECT_EQ(word, 0xff123456u) << "all 32 bits are stored";
  EXPECT_EQ(XGetPixel(wide, 2, 1), 0x123456u) << "the top byte is cleared on reading";
  // The four positions are one step past each edge of the 4 x 3 image.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}}) {
    EXPECT_EQ(XGetPixel(wide, x, y), 0u);
    EXPECT_EQ(XPutPixel(wide, x, y, 1), 0);
  }
  XDestroyImage(wide);

  XImage* bits = make_image(1, 10, 2);
  EXPECT_EQ(XPutPixel(bits, 9, 1, 7), 1);
  // Row 1 starts at byte 2, and pixel 9 is bit 1 of the second byte in its row, so data[3] becomes
  // 0x02. The value 7 is stored as a single set bit.
  EXPECT_EQ(static_cast<unsigned char>(bits->data[3]), 0x02);
  EXPECT_EQ(XGetPixel(bits, 9, 1), 1u);
  EXPECT_EQ(XGetPixel(bits, 8, 1), 0u);
  XPutPixel(bits, 0, 0, 1);
  EXPECT_EQ(static_cast<unsigned char>(bits->data[0]), 0x01);
  // Writing 0 must clear the bit, not merely leave it unset.
  XPutPixel(bits, 9, 1, 0);
  EXPECT_EQ(bits->data[3], 0);
  XDestroyImage(bits);

  EXPECT_EQ(XGetPixel(nullptr, 0, 0), 0u);
  EXPECT_EQ(XPutPixel(nullptr, 0, 0, 1), 0);
  // The position is inside the image, but there is no data behind it, so reads give 0 and writes
  // are refused.
  XImage* empty = XCreateImage(nullptr, nullptr, 32, ZPixmap, 0, nullptr, 4, 4, 0, 0);
  EXPECT_EQ(XGetPixel(empty, 0, 0), 0u);
  EXPECT_EQ(XPutPixel(empty, 0, 0, 1), 0);
  XDestroyImage(empty);
}

TEST_F(DrawTest, PutImageWritesExactValuesWithoutClipping) {
  XImage* image = make_image(32, 4, 3);
  // The values encode the position, with (2, 1) holding 0x13. Adding 1 keeps each of them above 0,
  // the value expected outside the image. The top byte is set to show that it does not reach the
  // window.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) XPutPixel(image, x, y, 0xff000000u | uint32_t(y * 16 + x + 1));
  // Neither the function nor the foreground may affect the pixels that are put.
  XSetFunction(display_, gc_, GXxor);
  XSetForeground(display_, gc_, 0x00ff00);
  // Source block from (2, 1), 4 x 3: its right and bottom parts lie outside the image.
  ASSERT_EQ(XPutImage(display_, window_, gc_, image, 2, 1, 5, 6, 4, 3), 1);
  // The first two columns come from image columns 2 and 3 in rows 1 and 2. The rest of the block
  // is past the image and is written as 0, so all 12 pixels change from white.
  const uint32_t want[3][4] = {{0x13, 0x14, 0, 0}, {0x23, 0x24, 0, 0}, {0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(window_, 5 + x, 6 + y), want[y][x]) << x << "," << y;
  EXPECT_EQ(painted_count(window_), 12);

  // Partly outside the buffer: the outside part is skipped.
  set_all(window_, kWhite);
  ASSERT_EQ(XPutImage(display_, window_, nullptr, image, 0, 0, -2, 28, 4, 3), 1);
  // Columns 0 and 1 of rows 28 and 29 are all that is left. Window pixel (0, 28) comes from image
  // pixel (2, 0), which holds 0x03.
  EXPECT_EQ(painted_count(window_), 4);
  EXPECT_EQ(pixel(window_, 0, 28), 0x03u);
  EXPECT_EQ(pixel(window_, 1, 29), 0x14u);
  ASSERT_EQ(XPutImage(display_, window_, nullptr, image, 0, 0, 1000, 1000, 4, 3), 1);
  // The sizes do not fit an int, so they have to be limited to the window before any loop or
  // addition.
  ASSERT_EQ(XPutImage(display_, window_, nullptr, image, 0, 0, 0, 0, 0xffffffffu, 0xffffffffu), 1);
  EXPECT_EQ(pixel(window_, 39, 29), 0u) << "outside the image is 0";
  XDestroyImage(image);

  // A 1-bit image gives the values 0 and 1, not the GC's colours.
  XImage* bits = make_image(1, 3, 1);
  // The foreground is still 0x00ff00 here, so a value of 1 shows that the bit was not turned into
  // a colour.
  XPutPixel(bits, 1, 0, 1);
  ASSERT_EQ(XPutImage(display_, window_, gc_, bits, 0, 0, 0, 0, 3, 1), 1);
  EXPECT_EQ(pixel(window_, 0, 0), 0u);
  EXPECT_EQ(pixel(window_, 1, 0), 1u);
  XDestroyImage(bits);
}

TEST_F(DrawTest, PutImageThroughAClipWritesOnlyInside) {
  XImage* image = make_image(32, 10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) XPutPixel(image, x, y, 0x0000ff);
  // With the origin at (2, 2) the clip is 2 x 3 pixels at (3, 3), covering columns 3 and 4 of rows
  // 3 to 5.
  XRectangle rect{1, 1, 2, 3};
  XSetClipRectangles(display_, gc_, 2, 2, &rect, 1, Unsorted);
  ASSERT_EQ(XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(picture(window_, 0, 0, 7, 8, kWhite, 0x0000ff),
            rows({".......", ".......", ".......", "...##..", "...##..", "...##..", ".......",
                  "......."}));
  // A mask clips the same way.
  set_all(window_, kWhite);
  // Each row of the mask takes one byte, so this sets just (0, 0) and (0, 2).
  const unsigned char mask_bits[] = {0x01, 0x00, 0x01};
  const Pixmap mask =
      XCreateBitmapFromData(display_, 1, reinterpret_cast<const char*>(mask_bits), 3, 3);
  XSetClipMask(display_, gc_, mask);
  // The origin is still (2, 2) from the rectangles. Unless it is reset, the mask would be shifted
  // and (0, 2) would stay white.
  XSetClipOrigin(display_, gc_, 0, 0);
  ASSERT_EQ(XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(painted_count(window_), 2);
  EXPECT_EQ(pixel(window_, 0, 2), 0x0000ffu);
  XDestroyImage(image);
}

TEST_F(DrawTest, PutImageRefusals) {
  XImage* image = make_image(32, 2, 2);
  // The refusals cover an unknown drawable, a missing image, a freed pixmap and an image without
  // data.
  EXPECT_EQ(XPutImage(display_, 999, gc_, image, 0, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(XPutImage(display_, window_, gc_, nullptr, 0, 0, 0, 0, 2, 2), 0);
  const Pixmap freed = XCreatePixmap(display_, 1, 4, 4, 32);
  XFreePixmap(display_, freed);
  EXPECT_EQ(XPutImage(display_, freed, gc_, image, 0, 0, 0, 0, 2, 2), 0);
  std::free(image->data);
  // The data was freed by hand just above, so the pointer is cleared to keep XDestroyImage from
  // freeing it again.
  image->data = nullptr;
  EXPECT_EQ(XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, 2, 2), 0);
  XDestroyImage(image);
  // With no GC at all the direct path still works.
  XFreeGC(display_, TMXDefaultGC(display_, 0));
  XImage* other = make_image(32, 2, 2);
  // The drawing calls return 0 in this state, but an image put without a GC needs neither colours
  // nor a clip.
  EXPECT_EQ(XPutImage(display_, window_, nullptr, other, 0, 0, 0, 0, 2, 2), 1);
  EXPECT_EQ(pixel(window_, 1, 1), 0u);
  XDestroyImage(other);
}

TEST_F(DrawTest, GetImageReadsZeroOutsideTheBuffer) {
  // The base 0x10000 keeps every stored value different from the 0 expected outside, and 64 per
  // row exceeds the width, so each position has its own value.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) record(window_).bits[y * 40 + x] = uint32_t(0x10000 + y * 64 + x);
  // The request covers x from -2 to 3 and y from 27 to 31, so its first two columns and last two
  // rows are outside the window.
  XImage* image = XGetImage(display_, window_, -2, 27, 6, 5, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 5);
  EXPECT_EQ(image->format, ZPixmap);
  EXPECT_EQ(image->depth, 32);
  EXPECT_EQ(image->bits_per_pixel, 32);
  EXPECT_EQ(image->bytes_per_line, 24);
  EXPECT_EQ(image->bitmap_pad, 32);
  EXPECT_EQ(image->red_mask, 0xff0000u);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 6; ++i) {
      const int x = i - 2, y = 27 + j;
      const uint32_t want = x < 0 || y >= 30 ? 0 : uint32_t(0x10000 + y * 64 + x);
      EXPECT_EQ(XGetPixel(image, i, j), want) << i << "," << j;
    }
  // This is window pixel (0, 27), which is image pixel (2, 0). Changing it after the read must not
  // show in the image.
  record(window_).bits[27 * 40] = 7;
  EXPECT_EQ(XGetPixel(image, 2, 0), uint32_t(0x10000 + 27 * 64)) << "the image is a copy";
  XDestroyImage(image);

  // A request completely outside the window still succeeds and gives an image of zeros.
  XImage* outside = XGetImage(display_, window_, 100, -100, 3, 3, AllPlanes, ZPixmap);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(XGetPixel(outside, 1, 1), 0u);
  XDestroyImage(outside);
  EXPECT_EQ(XGetImage(display_, 999, 0, 0, 3, 3, AllPlanes, ZPixmap), nullptr);
  // An image this size would need 40,000,000,000 bytes, a number that overflows 32 bits, and the
  // call is expected to return null.
  EXPECT_EQ(XGetImage(display_, window_, 0, 0, 100000, 100000, AllPlanes, ZPixmap), nullptr);
}

TEST_F(DrawTest, ImagesRoundTripThroughABuffer) {
  XImage* image = make_image(32, 40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) XPutPixel(image, x, y, uint32_t(y * 40 + x) * 2654435761u);
  ASSERT_EQ(XPutImage(display_, window_, nullptr, image, 0, 0, 0, 0, 40, 30), 1);
  XImage* back = XGetImage(display_, window_, 0, 0, 40, 30, AllPlanes, ZPixmap);
  // The product wraps at 32 bits and puts bits in the top byte too. Both sides are read with
  // XGetPixel, which clears that byte, so the comparison covers the lower 24 bits.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(XGetPixel(back, x, y), XGetPixel(image, x, y));
  XDestroyImage(back);
  XDestroyImage(image);
}

// ---- Presentation ---------------------------------------------------------------

class FlushTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    XMapWindow(display_, window_);
    XSync(display_, True);  // the paint that showing the window asks for
    // The count is taken after the window's first paint, so presents caused by mapping are not
    // charged to the test.
    presented_ = backend().present_count(hwnd());
  }
  // Presents made since the last call.
  int new_presents() {
    const int now = backend().present_count(hwnd());
    const int n = now - presented_;
    presented_ = now;
    return n;
  }
  // The size is fixed at 40 x 30, so this suits only a window that has not been resized.
  bool screen_equals_buffer() {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (backend().screen_pixel(hwnd(), x, y) != pixel(window_, x, y)) return false;
    return true;
  }
  int presented_ = 0;
};

TEST_F(FlushTest, NothingChangedPresentsNothing) {
  XFlush(display_);
  XFlush(display_);
  EXPECT_EQ(new_presents(), 0);
}

TEST_F(FlushTest, PresentsOnlyTheChangedBox) {
  // The changes are plain function pointers, so the lambdas capture nothing and get what they need
  // as arguments. The wanted boxes have exclusive right and bottom edges. Two separate fills are
  // joined into one box, and the cleared area is cut at the window's edge, 35 + 10 becoming 40.
  struct Case {
    const char* what;
    void (*change)(Display*, Window, GC);
    native::Box want;
  } cases[] = {
      {"fill", [](Display* d, Window w, GC g) { XFillRectangle(d, w, g, 10, 10, 20, 5); },
       {10, 10, 30, 15}},
      {"two fills",
       [](Display* d, Window w, GC g) {
         XFillRectangle(d, w, g, 1, 2, 3, 3);
         XFillRectangle(d, w, g, 30, 20, 2, 2);
       },
       {1, 2, 32, 22}},
      {"point", [](Display* d, Window w, GC g) { XDrawPoint(d, w, g, 7, 8); }, {7, 8, 8, 9}},
      {"clear area",
       [](Display* d, Window w, GC) { XClearArea(d, w, 35, 25, 10, 10, False); },
       {35, 25, 40, 30}},
      {"put image",
       [](Display* d, Window w, GC g) {
         XImage* image = make_image(32, 5, 5);
         XPutImage(d, w, g, image, 0, 0, 3, 4, 5, 5);
         XDestroyImage(image);
       },
       {3, 4, 8, 9}},
      {"clear window", [](Display* d, Window w, GC) { XClearWindow(d, w); }, {0, 0, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter rises by one with each case, so every case draws in a colour the earlier ones
    // did not use.
    XSetForeground(display_, gc_, 0x00ff00 + (presented_ & 0xff));
    c.change(display_, window_, gc_);
    XFlush(display_);
    // Each flush makes one present however many calls came before it, and it uses up the recorded
    // change, so the second flush below has nothing to show.
    EXPECT_EQ(new_presents(), 1);
    EXPECT_EQ(backend().last_presented(hwnd()), c.want);
    EXPECT_TRUE(screen_equals_buffer());
    XFlush(display_);
    EXPECT_EQ(new_presents(), 0);
  }
}

TEST_F(FlushTest, WritesThatChangeNothingVisibleStillNeverLeaveTheScreenStale) {
  XDrawLine(display_, window_, gc_, 0, 0, 39, 29);
  XFillArc(display_, window_, gc_, 5, 5, 20, 10, 0, 200 * 64);
  const Pixmap p = white_pixmap(10, 10);
  // This copies white onto an area that is already white. Just the match between screen and buffer
  // is checked, so the size of the presented box is left open.
  XCopyArea(display_, p, window_, gc_, 0, 0, 10, 10, 30, 0);
  XFlush(display_);
  EXPECT_TRUE(screen_equals_buffer());
}

TEST_F(FlushTest, HiddenWindowsAndPixmapsAreNotPresented) {
  const Pixmap p = white_pixmap(10, 10);
  XFillRectangle(display_, p, gc_, 0, 0, 5, 5);
  XUnmapWindow(display_, window_);
  // Drawing to a hidden window still updates its buffer, which the later map must then show.
  XFillRectangle(display_, window_, gc_, 0, 0, 5, 5);
  XFlush(display_);
  EXPECT_EQ(new_presents(), 0);
  XMapWindow(display_, window_);
  // Mapping presents by itself, with no flush in between, and covers the whole window and not just
  // the 5 x 5 fill.
  EXPECT_EQ(new_presents(), 1);
  EXPECT_EQ(backend().last_presented(hwnd()), (native::Box{0, 0, 40, 30}));
  EXPECT_TRUE(screen_equals_buffer());
}

TEST_F(FlushTest, ResizePresentsTheWholeNewBuffer) {
  // Nothing is drawn after the resize, so the full 50 x 35 box comes from the resize itself.
  XResizeWindow(display_, window_, 50, 35);
  XFlush(display_);
  EXPECT_EQ(backend().last_presented(hwnd()), (native::Box{0, 0, 50, 35}));
}

}  // namespace
