// raster_test.cpp: pixel coverage of the software rasteriser, checked on small
// canvases as ASCII pictures ('.' background, '#' pen, 'o' brush) or pixel
// tables. The canvas sits between guard words so that stray writes show.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "box_printer.h"
#include "native/raster.h"

namespace {

using native::Box;
using native::Canvas;
using native::Cap;
using native::Clip;
using native::Join;
using native::Paint;
using native::Point;
using native::Rop;

// Each colour has a zero top byte, so a pixel reads back exactly as it was given. The background
// is 0 so that a XOR pen leaves its own colour on the first touch and 0 again on the second, which
// is what the XOR tests rely on.
constexpr uint32_t kBg = 0x000000, kPen = 0x00ff00, kBrush = 0x0000ff;
// The top byte is non-zero, so this word cannot be mistaken for one of the three colours above.
constexpr uint32_t kGuard = 0xdeadbeef;
// Counted in words on each side: next to a canvas 16 pixels wide this spans 256 rows above and 256
// below.
constexpr size_t kGuardWords = 4096;

// A w x h canvas inside a larger buffer; damage starts empty.
struct Pic {
  // The buffer starts as guard words throughout; then only the w * h words in the middle are
  // overwritten with bg.
  Pic(int w, int h, uint32_t bg = kBg)
      : w(w), h(h), buffer(size_t(w) * size_t(h) + 2 * kGuardWords, kGuard) {
    // The canvas points into this object's own buffer and at its own damage box, so drawing
    // through canvas is visible at once in at(), ascii() and damage.
    canvas = {buffer.data() + kGuardWords, w, h, &damage};
    std::fill_n(canvas.px, size_t(w) * size_t(h), bg);
  }
  // Row-major with no bounds check: with w = 10, pixel (3, 2) is word 23. Callers must keep x in
  // 0..w-1 and y in 0..h-1, otherwise they read a neighbouring row or a guard word.
  uint32_t at(int x, int y) const { return canvas.px[size_t(y) * size_t(w) + size_t(x)]; }
  void set(int x, int y, uint32_t v) { canvas.px[size_t(y) * size_t(w) + size_t(x)] = v; }
  // Walks both guard bands in one loop, k words in from the front and k words in from the back. It
  // looks only when called, so a test that cares about stray writes has to ask for it.
  bool guards_intact() const {
    for (size_t k = 0; k < kGuardWords; ++k)
      if (buffer[k] != kGuard || buffer[buffer.size() - 1 - k] != kGuard) return false;
    return true;
  }
  // Adds the result of each comparison, 1 or 0, so the total is the number of pixels with exactly
  // this value.
  int count(uint32_t v) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += at(x, y) == v;
    return n;
  }
  // Any value other than the three test colours becomes '?', so a wrongly mixed colour shows up in
  // the picture. The leading newline puts the first row on its own line in a failure message and
  // must match the one in picture().
  std::string ascii() const {
    std::string s = "\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t v = at(x, y);
        s += v == kBg ? '.' : v == kPen ? '#' : v == kBrush ? 'o' : '?';
      }
      s += '\n';
    }
    return s;
  }

  int w, h;
  std::vector<uint32_t> buffer;
  // Drawing calls widen this box through the pointer in canvas; it is half-open, so a single pixel
  // (3, 4) gives {3, 4, 4, 5}.
  Box damage;
  Canvas canvas;
};

// Builds the expected string in the same layout as Pic::ascii(): one newline first, then one after
// each row. The two must change together, or every picture comparison fails.
std::string picture(std::initializer_list<const char*> rows) {
  std::string s = "\n";
  for (const char* row : rows) s += std::string(row) + '\n';
  return s;
}

// Sets only colours, width and fill. Cap, join, dashing, raster operation and clip keep the
// defaults of Paint, and tests that need something else change the returned copy.
Paint pen(int width = 1, bool fill = false) {
  Paint p;
  p.pen.color = kPen;
  p.pen.width = width;
  p.fill = fill;
  p.fill_color = kBrush;
  return p;
}

// ---- rows of one colour ---------------------------------------------------------------

// Every length from none to past two blocks of sixteen, at every alignment:
// exactly those words, nothing before or after them.
TEST(FillPixels, WritesExactlyTheWordsAskedFor) {
  // Four offsets of a 4-byte word step through every position within 16 bytes. The furthest write
  // ends at word 3 + 40 = 43, which leaves five of the 48 words behind it to reveal an overrun.
  for (size_t offset = 0; offset < 4; ++offset)
    for (size_t n = 0; n <= 40; ++n) {
      std::vector<uint32_t> words(48, kGuard);
      native::fill_pixels(words.data() + offset, n, kPen);
      for (size_t k = 0; k < words.size(); ++k)
        ASSERT_EQ(words[k], k >= offset && k < offset + n ? kPen : kGuard)
            << "offset " << offset << ", " << n << " words, word " << k;
    }
}

// ---- rectangles ---------------------------------------------------------------------

TEST(RasterRect, OutlineCoversLeftToRightMinusOneAndBrushFillsInside) {
  // The right and bottom edges are exclusive: (1, 1, 7, 5) puts the outline on columns 1 and 6 and
  // rows 1 and 4, and the brush on columns 2..5 and rows 2..3. The damage is the same half-open
  // box.
  Pic hollow(9, 6), filled(9, 6);
  // The layer's XDrawRectangle(1, 1, 5, 3) becomes Rectangle(1, 1, 7, 5).
  native::rectangle(hollow.canvas, pen(), 1, 1, 7, 5);
  native::rectangle(filled.canvas, pen(1, true), 1, 1, 7, 5);
  EXPECT_EQ(hollow.ascii(), picture({
                                ".........",
                                ".######..",
                                ".#....#..",
                                ".#....#..",
                                ".######..",
                                ".........",
                            }));
  EXPECT_EQ(filled.ascii(), picture({
                                ".........",
                                ".######..",
                                ".#oooo#..",
                                ".#oooo#..",
                                ".######..",
                                ".........",
                            }));
  EXPECT_EQ(hollow.damage, (Box{1, 1, 7, 5}));
}

// A box one pixel wide or high collapses to its outline, and a box of zero width draws nothing.
// Corners given in reverse order are put in order first, so (7, 5, 1, 1) draws the same as (1, 1,
// 7, 5).
TEST(RasterRect, DegenerateAndInvertedBoxes) {
  Pic one(4, 4), column(4, 4), empty(4, 4), inverted(9, 6), normal(9, 6);
  native::rectangle(one.canvas, pen(), 1, 1, 2, 2);  // XDrawRectangle with width 0, height 0
  native::rectangle(column.canvas, pen(), 2, 0, 3, 4);
  native::rectangle(empty.canvas, pen(), 1, 1, 1, 3);
  native::rectangle(inverted.canvas, pen(1, true), 7, 5, 1, 1);
  native::rectangle(normal.canvas, pen(1, true), 1, 1, 7, 5);
  EXPECT_EQ(one.ascii(), picture({"....", ".#..", "....", "...."}));
  EXPECT_EQ(column.ascii(), picture({"..#.", "..#.", "..#.", "..#."}));
  EXPECT_EQ(empty.count(kPen), 0);
  EXPECT_EQ(inverted.ascii(), normal.ascii());
}

TEST(RasterRect, FillRectIsHalfOpenAndAlwaysCopies) {
  // The background is non-zero so that a combining operation would show: XOR with the brush would
  // leave 0x1111ee instead of 0x0000ff. Unlike rectangle(), fill_rect() drops inverted boxes
  // rather than swapping their corners.
  Pic pic(6, 4, 0x111111);
  native::fill_rect(pic.canvas, nullptr, 1, 1, 4, 3, kBrush);  // XFillRectangle(1, 1, 3, 2)
  native::fill_rect(pic.canvas, nullptr, 5, 3, 2, 0, kPen);    // inverted: nothing
  native::fill_rect(pic.canvas, nullptr, 5, 0, 5, 4, kPen);    // zero width: nothing
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(pic.at(x, y), (x >= 1 && x < 4 && y >= 1 && y < 3) ? kBrush : 0x111111u)
          << x << "," << y;
  // The two empty fills must not widen the damage, so it is still the box of the first call.
  EXPECT_EQ(pic.damage, (Box{1, 1, 4, 3}));
  // The top byte of a colour never reaches the buffer (GDI colours have none).
  native::fill_rect(pic.canvas, nullptr, 0, 0, 1, 1, 0xff123456);
  native::set_pixel(pic.canvas, nullptr, 1, 0, 0xff654321);
  EXPECT_EQ(pic.at(0, 0), 0x123456u);
  EXPECT_EQ(pic.at(1, 0), 0x654321u);
}

TEST(RasterRect, WidePenIsCentredOnTheOutline) {
  // The outline path runs along 2 and 10, as 11 is exclusive. A width of 3 adds one pixel on each
  // side, giving bands 1..3 and 9..11, and the brush keeps 4..8.
  Pic pic(13, 13);
  native::rectangle(pic.canvas, pen(3, true), 2, 2, 11, 11);  // path 2..10
  EXPECT_EQ(pic.ascii(), picture({
                             ".............",
                             ".###########.",
                             ".###########.",
                             ".###########.",
                             ".###ooooo###.",
                             ".###ooooo###.",
                             ".###ooooo###.",
                             ".###ooooo###.",
                             ".###ooooo###.",
                             ".###########.",
                             ".###########.",
                             ".###########.",
                             ".............",
                         }));
  // An even width has no middle pixel, so width 2 covers the path pixel and the one before it:
  // 1..2 on the near side and 9..10 on the far side. Pixel (3, 3) is background because this pen
  // has no brush.
  Pic even(13, 13);
  native::rectangle(even.canvas, pen(2), 2, 2, 11, 11);  // even widths lean up and left
  EXPECT_EQ(even.at(1, 1), kPen);
  EXPECT_EQ(even.at(2, 2), kPen);
  EXPECT_EQ(even.at(3, 3), kBg);
  EXPECT_EQ(even.at(10, 10), kPen);
  EXPECT_EQ(even.at(11, 11), kBg);
}

// ---- lines ---------------------------------------------------------------------------

TEST(RasterLine, LastPointIsLeftOut) {
  Pic pic(8, 3);
  native::line(pic.canvas, pen(), {0, 1}, {5, 1});
  EXPECT_EQ(pic.ascii(), picture({"........", "#####...", "........"}));
  // The layer's XDrawLine adds the end pixel: six pixels x = 0..5.
  native::set_pixel(pic.canvas, nullptr, 5, 1, kPen);
  // The line gave x = 0..4 and the extra pixel gives x = 5. A count of 6 also shows that the end
  // pixel was not already there.
  EXPECT_EQ(pic.count(kPen), 6);
  // With equal start and end there is no step to take, so nothing is drawn and the damage stays
  // empty.
  Pic dot(3, 3);
  native::line(dot.canvas, pen(), {1, 1}, {1, 1});
  EXPECT_EQ(dot.count(kPen), 0);
  EXPECT_TRUE(dot.damage.empty());
}

TEST(RasterLine, EveryOctantStepsFromStartToJustBeforeEnd) {
  const Point centre{10, 10};
  // One end in each of the eight octants, then a horizontal, a vertical and a diagonal. Each lies
  // seven steps from the centre along its major axis; as 7 is odd, no ideal point falls halfway
  // between two pixels, so the nearest pixel is unambiguous.
  const std::vector<Point> ends = {{17, 12}, {12, 17}, {8, 17}, {3, 12}, {3, 8},
                                   {8, 3},   {12, 3},  {17, 8}, {17, 10}, {10, 3}, {3, 3}};
  for (const Point end : ends) {
    Pic pic(21, 21);
    native::line(pic.canvas, pen(), centre, end);
    const int dx = end.x - centre.x, dy = end.y - centre.y;
    // The longer axis sets the number of pixels: one per step, with the start included and the end
    // left out.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    SCOPED_TRACE(std::to_string(end.x) + "," + std::to_string(end.y) + pic.ascii());
    EXPECT_EQ(pic.count(kPen), steps);
    EXPECT_EQ(pic.at(centre.x, centre.y), kPen);
    EXPECT_EQ(pic.at(end.x, end.y), kBg);
    // One pixel per step along the major axis, each within half a pixel of the ideal line.
    for (int i = 0; i < steps; ++i) {
      const double t = double(i) / steps;
      const double fx = centre.x + dx * t, fy = centre.y + dy * t;
      // Along the major axis the ideal coordinate is a whole number apart from floating-point
      // error, which lround removes. The 0 given for the other axis is a filler that the matching
      // branch below never reads.
      const int x = std::abs(dx) >= std::abs(dy) ? int(std::lround(fx)) : 0;
      const int y = std::abs(dx) >= std::abs(dy) ? 0 : int(std::lround(fy));
      int hits = 0;
      // Tries the pixels around the ideal point and counts the drawn ones within half a pixel. For
      // the end (17, 12), step 2 is ideally at (12, 10.57): y = 10 is 0.57 away and y = 11 is 0.43
      // away, so only (12, 11) may count.
      for (int k = -1; k <= 1; ++k) {
        if (std::abs(dx) >= std::abs(dy)) {
          const int yy = int(std::floor(fy)) + k;
          if (yy >= 0 && yy < 21 && pic.at(x, yy) == kPen && std::fabs(yy - fy) <= 0.5) ++hits;
        } else {
          const int xx = int(std::floor(fx)) + k;
          if (xx >= 0 && xx < 21 && pic.at(xx, y) == kPen && std::fabs(xx - fx) <= 0.5) ++hits;
        }
      }
      EXPECT_EQ(hits, 1) << "step " << i;
    }
  }
}

TEST(RasterLine, PolylineDrawsSharedVerticesOnceEvenUnderXor) {
  // Each segment leaves out its last point and the next one starts there, so joints come out once
  // by themselves. But (1, 1) starts both the first and the fourth segment: painted twice with XOR
  // it would return to 0, so the polyline has to treat its pixels as one set.
  const Point path[] = {{1, 1}, {6, 1}, {6, 4}, {1, 1}, {1, 4}};
  Pic copy(8, 6), xored(8, 6);
  Paint xor_pen = pen();
  xor_pen.rop = Rop::Xor;
  native::polyline(copy.canvas, pen(), path, 5);
  native::polyline(xored.canvas, xor_pen, path, 5);
  EXPECT_EQ(xored.ascii(), copy.ascii());
  EXPECT_EQ(copy.at(1, 1), kPen);  // the vertex visited twice
  EXPECT_EQ(copy.at(1, 4), kBg);   // the last point is left out
  EXPECT_EQ(copy.at(6, 1), kPen);
}

TEST(RasterLine, ThinDashesAreEighteenOnSixOff) {
  // The pattern repeats every 24 pixels: 50 = 24 + 24 + 2, so the last two pixels begin a third
  // dash.
  Pic pic(50, 1);
  Paint dashed = pen();
  dashed.pen.dashed = true;
  native::line(pic.canvas, dashed, {0, 0}, {50, 0});
  EXPECT_EQ(pic.ascii(), picture({"##################......##################......##"}));
}

TEST(RasterLine, WidePenCaps) {
  auto draw = [](int width, Cap cap) {
    Pic pic(16, 9);
    Paint p = pen(width);
    p.pen.cap = cap;
    native::line(pic.canvas, p, {3, 4}, {12, 4});
    return pic.ascii();
  };
  // A flat cap adds nothing along the line: columns 3..11, with the end point 12 still left out.
  // Width 5 gives two rows on each side of row 4.
  EXPECT_EQ(draw(5, Cap::Flat), picture({
                                    "................",
                                    "................",
                                    "...#########....",
                                    "...#########....",
                                    "...#########....",
                                    "...#########....",
                                    "...#########....",
                                    "................",
                                    "................",
                                }));
  // A square cap extends both end points by half the width, 2.5: from 3 - 2.5 = 0.5 to 12 + 2.5 =
  // 14.5, which holds the pixels 1..14.
  EXPECT_EQ(draw(5, Cap::Square), picture({
                                      "................",
                                      "................",
                                      ".##############.",
                                      ".##############.",
                                      ".##############.",
                                      ".##############.",
                                      ".##############.",
                                      "................",
                                      "................",
                                  }));
  // A round cap is a disc of radius 2.5 at each end point. Two rows off the axis it reaches
  // sqrt(6.25 - 4) = 1.5, so the outer rows run from 2 to 13 while the middle three still run from
  // 1 to 14.
  EXPECT_EQ(draw(5, Cap::Round), picture({
                                     "................",
                                     "................",
                                     "..############..",
                                     ".##############.",
                                     ".##############.",
                                     ".##############.",
                                     "..############..",
                                     "................",
                                     "................",
                                 }));
  // Even widths cover rows y-1 and y.
  EXPECT_EQ(draw(2, Cap::Flat), picture({
                                    "................",
                                    "................",
                                    "................",
                                    "...#########....",
                                    "...#########....",
                                    "................",
                                    "................",
                                    "................",
                                    "................",
                                }));
}

TEST(RasterLine, WidePenJoins) {
  auto draw = [](Join join) {
    Pic pic(15, 14);
    Paint p = pen(5);
    p.pen.join = join;
    // A right-angle turn at (10, 10). With width 5 the outer edges would meet at (12.5, 12.5), so
    // the pixels around (12, 12) tell the joins apart.
    const Point path[] = {{2, 10}, {10, 10}, {10, 2}};
    native::polyline(pic.canvas, p, path, 3);
    return pic;
  };
  const Pic miter = draw(Join::Miter), bevel = draw(Join::Bevel), round = draw(Join::Round);
  EXPECT_EQ(miter.at(12, 12), kPen) << miter.ascii();  // square outer corner
  // The bevel cuts from (10, 12.5) to (12.5, 10), the line x + y = 22.5. Pixel (12, 12) has sum 24
  // and (11, 12) has sum 23, so both lie outside.
  EXPECT_EQ(bevel.at(12, 12), kBg) << bevel.ascii();
  EXPECT_EQ(bevel.at(11, 12), kBg) << bevel.ascii();
  // The round join is a disc of radius 2.5 about (10, 10): (12, 12) is 2.83 away and stays empty,
  // while (11, 12) is 2.24 away and is covered.
  EXPECT_EQ(round.at(12, 12), kBg) << round.ascii();
  EXPECT_EQ(round.at(11, 12), kPen) << round.ascii();
  // The three pixels are those the bevel cuts off: (12, 12), (11, 12) and (12, 11).
  EXPECT_EQ(miter.count(kPen) - bevel.count(kPen), 3);
}

TEST(RasterLine, WideDashesLeaveGaps) {
  // The wide pen keeps the 18 on, 6 off pattern of the thin one. After two periods of 24 only 12
  // pixels remain, so the last dash is cut short.
  Pic pic(60, 4);
  Paint dashed = pen(2);
  dashed.pen.dashed = true;
  native::line(pic.canvas, dashed, {0, 2}, {60, 2});
  EXPECT_EQ(pic.ascii(), picture({
                             "............................................................",
                             "##################......##################......############",
                             "##################......##################......############",
                             "............................................................",
                         }));
}

// ---- ellipses, arcs, pies, chords ------------------------------------------------

// The layer's XFillArc(0, 0, 10, 10, ...) boxes: (0, 0, 11, 11).
const Box kCircle{0, 0, 11, 11};

TEST(RasterEllipse, FullEllipseIsInscribedInclusive) {
  // The box is half-open, so the curve touches columns and rows 0 and 10: a circle of radius 5
  // about pixel (5, 5). The twelfth row and column must stay empty.
  Pic pic(12, 12);
  native::ellipse(pic.canvas, pen(1, true), kCircle);
  EXPECT_EQ(pic.ascii(), picture({
                             "...#####....",
                             "..#ooooo#...",
                             ".#ooooooo#..",
                             "#ooooooooo#.",
                             "#ooooooooo#.",
                             "#ooooooooo#.",
                             "#ooooooooo#.",
                             "#ooooooooo#.",
                             ".#ooooooo#..",
                             "..#ooooo#...",
                             "...#####....",
                             "............",
                         }));
  EXPECT_EQ(pic.damage, kCircle);
}

TEST(RasterEllipse, TouchesAllFourSidesOfAnyBox) {
  // Even and odd sizes, long thin boxes and a single pixel, where rounding could most easily leave
  // a side untouched or step over it.
  const Box boxes[] = {{0, 0, 7, 5}, {0, 0, 4, 4}, {0, 0, 22, 2}, {0, 0, 2, 9},
                       {0, 0, 1, 1}, {0, 0, 23, 6}, {0, 0, 3, 17}};
  for (const Box& b : boxes) {
    Pic pic(24, 18);
    native::ellipse(pic.canvas, pen(), b);
    SCOPED_TRACE(pic.ascii());
    bool left = false, right = false, top = false, bottom = false;
    for (int y = 0; y < pic.h; ++y) {
      for (int x = 0; x < pic.w; ++x) {
        if (pic.at(x, y) != kPen) continue;
        EXPECT_TRUE(x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
        // The flags only gather evidence, and one pixel may set several: in the 1 x 1 box the same
        // pixel touches all four sides.
        left |= x == b.x0;
        right |= x == b.x1 - 1;
        top |= y == b.y0;
        bottom |= y == b.y1 - 1;
      }
    }
    EXPECT_TRUE(left && right && top && bottom);
  }
  Pic small(6, 6);
  native::ellipse(small.canvas, pen(1, true), {0, 0, 4, 4});
  EXPECT_EQ(small.ascii(), picture({".##...", "#oo#..", "#oo#..", ".##...", "......", "......"}));
  // A box of zero width has no curve and no interior, so all 36 pixels stay background even with a
  // brush.
  Pic none(6, 6);
  native::ellipse(none.canvas, pen(1, true), {2, 2, 2, 5});
  EXPECT_EQ(none.count(kBg), 36);
}

TEST(RasterEllipse, QuarterPieAndChord) {
  // XFillArc(0, 0, 10, 10, 0, 90 * 64): start (10, 5), end (5, 0).
  Pic pie(12, 7), chord(12, 7);
  // The pie closes the arc with two lines through the centre (5, 5), seen as column 5 and row 5.
  // The chord joins the arc's ends directly, along the diagonal (9, 4), (8, 3), (7, 2), (6, 1),
  // and fills only what lies between that line and the curve.
  native::pie(pie.canvas, pen(1, true), kCircle, {10, 5}, {5, 0});
  native::chord(chord.canvas, pen(1, true), kCircle, {10, 5}, {5, 0});
  EXPECT_EQ(pie.ascii(), picture({
                             ".....###....",
                             ".....#oo#...",
                             ".....#ooo#..",
                             ".....#oooo#.",
                             ".....#oooo#.",
                             ".....######.",
                             "............",
                         }));
  EXPECT_EQ(chord.ascii(), picture({
                               ".....###....",
                               "......#o#...",
                               ".......#o#..",
                               "........#o#.",
                               ".........##.",
                               "..........#.",
                               "............",
                           }));
}

TEST(RasterEllipse, ArcRunsCounterClockwiseFromStartToEnd) {
  // From 6 o'clock to 3 o'clock: the lower-right quarter.
  Pic lower_right(12, 12), upper_left(12, 12), whole(12, 12), outline(12, 12);
  // Rows grow downwards, so (5, 10) is the bottom of the circle and (10, 5) its right side.
  // Swapping the two points would select the other three quarters.
  native::arc(lower_right.canvas, pen(), kCircle, {5, 10}, {10, 5});
  native::arc(upper_left.canvas, pen(), kCircle, {5, 0}, {0, 5});
  // Equal start and end points mean a full turn, not an empty arc.
  native::arc(whole.canvas, pen(), kCircle, {10, 5}, {10, 5});
  native::ellipse(outline.canvas, pen(), kCircle);
  EXPECT_EQ(lower_right.ascii(), picture({
                                     "............",
                                     "............",
                                     "............",
                                     "............",
                                     "............",
                                     "..........#.",
                                     "..........#.",
                                     "..........#.",
                                     ".........#..",
                                     "........#...",
                                     ".....###....",
                                     "............",
                                 }));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if (upper_left.at(x, y) == kPen) {
        // From the top counter-clockwise to the left side, the arc has to stay in this quarter,
        // axes included. A clockwise walk would pass through x > 5 and fail here.
        EXPECT_TRUE(x <= 5 && y <= 5) << upper_left.ascii();
      }
  EXPECT_EQ(whole.ascii(), outline.ascii());
  // An arc has no interior even with a brush.
  Pic brushed(12, 12);
  native::arc(brushed.canvas, pen(1, true), kCircle, {5, 10}, {10, 5});
  EXPECT_EQ(brushed.ascii(), lower_right.ascii());
}

TEST(RasterEllipse, ReflexPieCoversThreeQuarters) {
  Pic pic(12, 12);
  // The end points of the quarter pie in reverse order, so the sweep is 270 degrees. It outlines
  // the same two radii but fills the other side of them.
  native::pie(pic.canvas, pen(1, true), kCircle, {5, 0}, {10, 5});
  EXPECT_EQ(pic.ascii(), picture({
                             "...###......",
                             "..#oo#......",
                             ".#ooo#......",
                             "#oooo#......",
                             "#oooo#......",
                             "#oooo######.",
                             "#ooooooooo#.",
                             "#ooooooooo#.",
                             ".#ooooooo#..",
                             "..#ooooo#...",
                             "...#####....",
                             "............",
                         }));
}

TEST(RasterEllipse, PieWithEqualPointsIsTheWholeEllipse) {
  Pic pie(12, 12), full(12, 12);
  // A full turn has no straight edges: a radius drawn to (10, 5) would show as pen pixels across
  // the brush and break the comparison with the ellipse.
  native::pie(pie.canvas, pen(1, true), kCircle, {10, 5}, {10, 5});
  native::ellipse(full.canvas, pen(1, true), kCircle);
  EXPECT_EQ(pie.ascii(), full.ascii());
}

TEST(RasterEllipse, XorShapesTouchEachPixelOnce) {
  Paint copy = pen(1, true), xored = pen(1, true);
  // Pen and brush share one colour, so on the zero background a pixel touched once looks the same
  // under Copy and XOR, while one touched twice goes back to '.'. Overlaps between outline and
  // interior, or within the outline, therefore appear as holes.
  copy.fill_color = kPen;
  xored.fill_color = kPen;
  xored.rop = Rop::Xor;
  const Box box{1, 1, 20, 16};
  for (int kind = 0; kind < 4; ++kind) {
    // Width 4 matters because a wide outline reaches into the area the brush would otherwise fill.
    for (int width : {1, 4}) {
      Pic a(22, 18), b(22, 18);
      copy.pen.width = xored.pen.width = width;
      auto draw = [&](Pic& pic, const Paint& p) {
        if (kind == 0) native::ellipse(pic.canvas, p, box);
        if (kind == 1) native::pie(pic.canvas, p, box, {19, 4}, {3, 15});
        if (kind == 2) native::chord(pic.canvas, p, box, {19, 4}, {3, 15});
        if (kind == 3) native::rectangle(pic.canvas, p, box.x0, box.y0, box.x1, box.y1);
      };
      draw(a, copy);
      draw(b, xored);
      EXPECT_EQ(b.ascii(), a.ascii()) << "kind " << kind << " width " << width;
      // Two blank pictures would also be equal, so this makes sure that something was drawn.
      EXPECT_GT(a.count(kPen), 0);
    }
  }
}

TEST(RasterEllipse, WidePenOutlineIsCentredOnTheCurve) {
  Pic pic(24, 24);
  native::ellipse(pic.canvas, pen(3, true), {2, 2, 23, 23});  // radius 10 about (12, 12)
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const double d = std::hypot(x - 12.0, y - 12.0);
      // Width 3 about radius 10 covers roughly 8.5 to 11.5. Only distances clear of those borders
      // are checked, and 1, which is none of the colours, marks pixels left open. For example,
      // (18, 20) is at distance 10 and must be pen, while (12, 21) at distance 9 is skipped.
      const uint32_t expect = d < 8.0 ? kBrush : d > 9.7 && d < 10.3 ? kPen : d > 11.7 ? kBg : 1;
      if (expect != 1) {
        EXPECT_EQ(pic.at(x, y), expect) << x << "," << y << pic.ascii();
      }
    }
  }
}

// The framework's rounded boxes: filled pies, then lines and arcs on top.
TEST(RasterEllipse, EvenWidthOutlineHidesTheFillEverywhere) {
  Pic pic(14, 14);
  Paint fill = pen(1, true);  // XFillArc outlines in the fill colour
  fill.pen.color = kBrush;
  native::ellipse(pic.canvas, fill, {1, 1, 12, 12});  // radius 5 about (6, 6)
  Paint ring = pen(2);
  native::ellipse(pic.canvas, ring, {1, 1, 12, 12});
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x)
      if (pic.at(x, y) == kBrush) {
        // The filled disc reaches radius 5, and the ring of width 2 is drawn over its rim. Brush
        // pixels may survive only well inside; one at 4.5 or more would be a speck of fill showing
        // through or outside the ring.
        EXPECT_LT(std::hypot(x - 6.0, y - 6.0), 4.5) << x << "," << y << pic.ascii();
      }
}

TEST(RasterEllipse, WideArcEndMeetsAStraightEdgeWithoutAGap) {
  Pic pic(34, 9);
  // A top edge (7..25, 2) and the upper-right corner arc from 3 to 12 o'clock.
  native::line(pic.canvas, pen(3), {7, 2}, {25, 2});
  // This adds only the middle pixel of the seam. The rows above and below it at column 25 have to
  // come from the strokes themselves, which is what the loop checks.
  native::set_pixel(pic.canvas, nullptr, 25, 2, kPen);
  native::arc(pic.canvas, pen(3), {20, 2, 31, 13}, {30, 7}, {25, 2});
  for (int y = 1; y <= 3; ++y)
    for (int x = 7; x <= 26; ++x) EXPECT_EQ(pic.at(x, y), kPen) << x << "," << y << pic.ascii();
}

// ---- polygons --------------------------------------------------------------------------

TEST(RasterPolygon, SelfIntersectingStarUsesAlternateFill) {
  Pic pic(16, 16);
  // The five points are joined in this order and the last one back to the first. Under the
  // alternate rule the pentagon in the middle, which the path winds around twice, stays unfilled.
  const Point star[] = {{8, 0}, {13, 15}, {0, 5}, {15, 5}, {2, 15}};
  native::polygon(pic.canvas, pen(1, true), star, 5);
  EXPECT_EQ(pic.ascii(), picture({
                             "........#.......",
                             "........#.......",
                             ".......#o#......",
                             ".......#o#......",
                             "......#oo#......",
                             "################",
                             ".#oooo#...#ooo#.",
                             "..##o#....#o##..",
                             "....##.....#....",
                             "....##....##....",
                             "....#o####o#....",
                             "....#oo##ooo#...",
                             "...#oo#..#oo#...",
                             "...###....###...",
                             "..##........##..",
                             "..#..........#..",
                         }));
}

TEST(RasterPolygon, InteriorIsTopLeftSampledAndTwoPointsDrawOnlyTheOutline) {
  Pic square(6, 6);
  // Polygon corners are inclusive, unlike the far edges of rectangle(): the outline reaches row
  // and column 4, and the brush gets 2..3.
  const Point box[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
  native::polygon(square.canvas, pen(1, true), box, 4);
  EXPECT_EQ(square.ascii(), picture({"......", ".####.", ".#oo#.", ".#oo#.", ".####.", "......"}));
  Pic two(6, 3);
  // Two points are drawn there and back. The closing segment starts at (4, 1), so the end pixel a
  // lone line would leave out is present and five pixels are set.
  const Point segment[] = {{0, 1}, {4, 1}};
  native::polygon(two.canvas, pen(1, true), segment, 2);
  EXPECT_EQ(two.ascii(), picture({"......", "#####.", "......"}));
  // A single point, or a null point list with a non-zero count, must draw nothing at all.
  Pic one(6, 3);
  native::polygon(one.canvas, pen(1, true), segment, 1);
  native::polygon(one.canvas, pen(1, true), nullptr, 5);
  EXPECT_EQ(one.count(kBg), 18);
}

// ---- raster operations ------------------------------------------------------------

TEST(RasterRop, EachOperationOnPenAndBrush) {
  // Every operation gives a result that can be told apart: XOR gives 0xe2c4a6 and Not gives
  // 0x0f0f0f. Results are cut to 24 bits, hence the mask on Not.
  constexpr uint32_t dst = 0x00f0f0f0, color = 0x00123456;
  struct Case {
    Rop rop;
    uint32_t expect;
  } cases[] = {
      {Rop::Copy, color},   {Rop::Black, 0},           {Rop::White, 0xffffff},
      {Rop::Nop, dst},      {Rop::Xor, dst ^ color},   {Rop::Not, ~dst & 0xffffff},
  };
  for (const Case& c : cases) {
    Pic pic(8, 6, dst);
    Paint p = pen(1, true);
    p.pen.color = p.fill_color = color;
    p.rop = c.rop;
    native::line(pic.canvas, p, {0, 0}, {8, 0});
    native::rectangle(pic.canvas, p, 0, 2, 8, 6);
    EXPECT_EQ(pic.at(3, 0), c.expect) << int(c.rop);  // pen
    EXPECT_EQ(pic.at(3, 2), c.expect) << int(c.rop);  // outline
    EXPECT_EQ(pic.at(3, 3), c.expect) << int(c.rop);  // interior
    EXPECT_EQ(pic.at(3, 1), dst);
    // Nop writes nothing, so it must not report damage either; every other operation does.
    EXPECT_EQ(pic.damage.empty(), c.rop == Rop::Nop);
  }
}

// ---- clip regions ----------------------------------------------------------------------

TEST(RasterClip, UnionOfOverlappingBoxes) {
  Clip clip;
  clip.active = true;
  // The third box leaves just pixel (0, 0) on the canvas and the fourth lies wholly off it. The
  // first two share the pixels (2..3, 2..3).
  clip.boxes = {{1, 1, 4, 4}, {2, 2, 6, 5}, {-5, -5, 1, 1}, {100, 0, 200, 9}};
  Pic pic(7, 6), xored(7, 6);
  native::fill_rect(pic.canvas, &clip, 0, 0, 7, 6, kBrush);
  EXPECT_EQ(pic.ascii(), picture({
                             "o......",
                             ".ooo...",
                             ".ooooo.",
                             ".ooooo.",
                             "..oooo.",
                             ".......",
                         }));
  EXPECT_EQ(pic.damage, (Box{0, 0, 6, 5}));
  // Overlapping boxes still let a XOR pen touch each pixel once.
  Paint p = pen(1, true);
  // Painting box by box would XOR the four shared pixels twice and turn them back to background,
  // so the boxes have to act as one region.
  p.rop = Rop::Xor;
  p.pen.color = p.fill_color = kBrush;
  p.clip = &clip;
  native::rectangle(xored.canvas, p, 0, 0, 7, 6);
  EXPECT_EQ(xored.ascii(), pic.ascii());
}

TEST(RasterClip, ActiveWithoutBoxesDrawsNothing) {
  // An active clip without boxes shuts everything out, whereas a null clip, as used elsewhere in
  // these tests, does not restrict at all.
  Clip empty;
  empty.active = true;
  Clip outside;
  outside.active = true;
  // One box lies off the canvas and the other has zero width, so this region is empty as well,
  // although its list is not.
  outside.boxes = {{-10, -10, -1, -1}, {3, 3, 3, 9}};
  for (const Clip* clip : {&empty, &outside}) {
    Pic pic(6, 6), src(6, 6, kPen);
    Paint p = pen(3, true);
    p.clip = clip;
    native::fill_rect(pic.canvas, clip, 0, 0, 6, 6, kBrush);
    native::set_pixel(pic.canvas, clip, 2, 2, kBrush);
    native::line(pic.canvas, p, {0, 0}, {5, 5});
    native::ellipse(pic.canvas, p, {0, 0, 6, 6});
    native::blit(pic.canvas, clip, 0, 0, src.canvas, 0, 0, 6, 6);
    EXPECT_EQ(pic.count(kBg), 36);
    EXPECT_TRUE(pic.damage.empty());
  }
}

TEST(RasterClip, ClipMaskOfAlternatingColumnsRestrictsAFilledArc) {
  Clip columns;
  columns.active = true;
  // One box per pixel: 6 columns times 12 rows makes 72 boxes, a region made of many small pieces.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; x += 2) columns.boxes.push_back({x, y, x + 1, y + 1});
  Pic clipped(12, 12), plain(12, 12);
  Paint p = pen(1, true);
  native::pie(plain.canvas, p, kCircle, {10, 5}, {10, 5});
  p.clip = &columns;
  native::pie(clipped.canvas, p, kCircle, {10, 5}, {10, 5});
  // Clipping only selects pixels and must not change the shape: even columns match the unclipped
  // pie exactly and odd columns stay background.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(clipped.at(x, y), x % 2 == 0 ? plain.at(x, y) : kBg) << x << "," << y;
}

// ---- blit ------------------------------------------------------------------------------

TEST(RasterBlit, OverlappingCopiesActLikeMemmove) {
  const int w = 10, h = 8;
  // The signs cover each direction of overlap, including moves along one axis only. No shift
  // pushes the 5 x 4 block off the 10 x 8 canvas, so clipping plays no part here.
  const Point shifts[] = {{2, 1}, {-2, -1}, {2, -1}, {-2, 1}, {3, 0}, {-2, 0}, {0, 2}, {0, -2}};
  for (const Point s : shifts) {
    Pic pic(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pic.set(x, y, uint32_t(y * w + x + 1));
    // The expected values come from this snapshot, since the blit overwrites part of its own
    // source. Each pixel holds a unique value from 1 to 80, so a wrong source pixel is always
    // noticed.
    const std::vector<uint32_t> before(pic.canvas.px, pic.canvas.px + w * h);
    // Copy the block (2, 2) 5 x 4 to (2 + s.x, 2 + s.y) on the same canvas.
    native::blit(pic.canvas, nullptr, 2 + s.x, 2 + s.y, pic.canvas, 2, 2, 5, 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int sx = x - s.x, sy = y - s.y;
        // Works backwards from the target: for the shift (2, 1), pixel (4, 3) must hold the old
        // value of (2, 2), which is 23. Copying the rows top to bottom would have overwritten row
        // 3 before it was read.
        const bool inside = sx >= 2 && sx < 7 && sy >= 2 && sy < 6;
        const uint32_t expect = inside ? before[size_t(sy * w + sx)] : before[size_t(y * w + x)];
        EXPECT_EQ(pic.at(x, y), expect) << "shift " << s.x << "," << s.y << " at " << x << ","
                                        << y;
      }
    }
    EXPECT_EQ(pic.damage, (Box{2 + s.x, 2 + s.y, 7 + s.x, 6 + s.y}));
  }
}

TEST(RasterBlit, ClippedToSourceDestinationAndRegion) {
  Pic src(4, 4, kPen), dst(8, 8);
  native::blit(dst.canvas, nullptr, -1, 5, src.canvas, -2, 0, 6, 6);
  // Source columns -2..3 land on -1..4; only source 0..3 exist, so 1..4; rows 5..7 fit.
  EXPECT_EQ(dst.ascii(), picture({
                             "........",
                             "........",
                             "........",
                             "........",
                             "........",
                             ".####...",
                             ".####...",
                             ".####...",
                         }));
  // The source is four columns wide, so the second box, which runs to column 8, receives only
  // column 3 of row 0.
  Clip clip;
  clip.active = true;
  clip.boxes = {{0, 0, 2, 2}, {3, 0, 8, 1}};
  Pic region(8, 3);
  native::blit(region.canvas, &clip, 0, 0, src.canvas, 0, 0, 4, 4);
  EXPECT_EQ(region.ascii(), picture({"##.#....", "##......", "........"}));
  // Extreme offsets do not overflow.
  Pic far(8, 8);
  // INT_MAX + INT_MAX does not fit in an int, so the far edges of this copy cannot be worked out
  // in plain int arithmetic.
  native::blit(far.canvas, nullptr, INT_MAX, INT_MIN, src.canvas, INT_MIN, INT_MAX, INT_MAX,
               INT_MAX);
  // The source columns run from INT_MIN up to, but not including, INT_MIN + INT_MAX = -1, so none
  // of them exists.
  native::blit(far.canvas, nullptr, 0, 0, src.canvas, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(far.count(kBg), 64);
  EXPECT_TRUE(far.guards_intact());
}

// ---- damage ------------------------------------------------------------------------------

TEST(RasterDamage, WidenedByEveryWriteAndClippedToTheCanvas) {
  // The one damage box grows from call to call, so each expected value is the union of everything
  // drawn so far and the order of the calls matters.
  Pic pic(20, 10);
  native::set_pixel(pic.canvas, nullptr, 3, 4, kPen);
  EXPECT_EQ(pic.damage, (Box{3, 4, 4, 5}));
  native::line(pic.canvas, pen(), {10, 1}, {15, 3});
  EXPECT_EQ(pic.damage, (Box{3, 1, 15, 5}));
  native::fill_rect(pic.canvas, nullptr, 18, -5, 40, 2, kBrush);
  // The fill is cut to columns 18..19 and rows 0..1 before it counts; joined to {3, 1, 15, 5} that
  // gives {3, 0, 20, 5}.
  EXPECT_EQ(pic.damage, (Box{3, 0, 20, 5}));
  native::set_pixel(pic.canvas, nullptr, 30, 30, kPen);  // outside: nothing
  EXPECT_EQ(pic.damage, (Box{3, 0, 20, 5}));
  // The copy shares the pixels but has no damage pointer, so drawing must work without tracking.
  // Pixel (0, 5) lies on the left end of the ellipse.
  Canvas no_damage = pic.canvas;
  no_damage.damage = nullptr;
  native::ellipse(no_damage, pen(), {0, 0, 20, 10});
  EXPECT_EQ(pic.at(0, 5), kPen);
}

// ---- robustness ----------------------------------------------------------------------------

TEST(RasterRobust, FarOutsideCoordinatesKeepTheGeometry) {
  Pic row(12, 6);
  // The length, 2000000000, just fits in an int, but twice that does not. The visible row must
  // still be complete.
  native::line(row.canvas, pen(), {-1000000000, 3}, {1000000000, 3});
  EXPECT_EQ(row.count(kPen), 12);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(row.at(x, 3), kPen);

  Pic diagonal(12, 12);
  // Both axes are cut off far from the canvas. If clipping restarted the line at the canvas edge
  // with a slightly different slope or phase, pixels would leave the diagonal.
  native::line(diagonal.canvas, pen(), {-30000, -30000}, {30000, 30000});
  EXPECT_EQ(diagonal.count(kPen), 12);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(diagonal.at(k, k), kPen);

  // Minor offset at x = 0 is floor((2 * 30000 * 2 + 60000) / 120000) = 1.
  Pic gentle(12, 4);
  native::line(gentle.canvas, pen(), {-30000, 0}, {30000, 2});
  // The offset stays 1 from step 15000 to step 44999, that is for x from -15000 to 14999, so the
  // whole visible stretch lies in row 1.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(gentle.at(x, 1), kPen) << x;
  EXPECT_EQ(gentle.count(kPen), 12);

  // A huge circle's edge through the canvas: only the edge column is outline.
  Pic edge(12, 12);
  // The right edge is column 10 and the radius is about a million. Over the twelve visible rows
  // the curve bends by only some 0.00002 pixels, so the outline has to be a straight column.
  native::ellipse(edge.canvas, pen(1, true), {-2000000, -1000000, 11, 1000012});
  for (int y = 0; y < 12; ++y) {
    EXPECT_EQ(edge.at(10, y), kPen) << edge.ascii();
    EXPECT_EQ(edge.at(5, y), kBrush) << edge.ascii();
    EXPECT_EQ(edge.at(11, y), kBg) << edge.ascii();
  }
}

TEST(RasterRobust, ExtremeInputsNeverWriteOutsideTheCanvas) {
  // The pictures are not checked here, only that each call returns, the guards survive and the
  // damage stays on the canvas.
  const int big = INT_MAX, small = INT_MIN;
  const Point extremes[] = {{small, small}, {big, big}, {small, big}, {big, small},
                            {0, small},     {big, 3},   {-30000, 5},  {30000, -7}};
  for (int width : {1, 2, 7, 1 << 20, big}) {
    for (Cap cap : {Cap::Flat, Cap::Round, Cap::Square}) {
      for (bool dashed : {false, true}) {
        Pic pic(16, 12);
        Paint p = pen(width, true);
        p.pen.cap = cap;
        p.pen.dashed = dashed;
        // Round joins go with round caps and miter joins with the other two, which keeps the
        // number of combinations down.
        p.pen.join = cap == Cap::Round ? Join::Round : Join::Miter;
        for (const Point a : extremes) {
          native::line(pic.canvas, p, a, {5, 5});
          // The index picks a second far point: INT_MAX & 7 is 7, and the other x values here give
          // 0. For the first point that is the point itself, so a line of zero length at the
          // extreme corner is covered too.
          native::line(pic.canvas, p, a, extremes[(a.x & 7) % 8]);
        }
        native::polyline(pic.canvas, p, extremes, 8);
        native::polygon(pic.canvas, p, extremes, 8);
        native::rectangle(pic.canvas, p, small, small, big, big);
        native::rectangle(pic.canvas, p, -30000, 3, 30000, 9);
        // The width of this box, INT_MAX - INT_MIN, is 4294967295 and does not fit in an int.
        native::ellipse(pic.canvas, p, {small, small, big, big});
        native::ellipse(pic.canvas, p, {-30000, -2, 30000, 14});
        native::arc(pic.canvas, p, {small, small, big, big}, {big, 0}, {0, small});
        native::pie(pic.canvas, p, {-30000, -30000, 30000, 30000}, {small, 3}, {big, big});
        native::chord(pic.canvas, p, {small, 0, big, 12}, {big, small}, {small, small});
        // The smallest boxes as well: one with no area at all, then one a single column wide.
        native::pie(pic.canvas, p, {3, 3, 3, 3}, {3, 3}, {4, 3});
        native::chord(pic.canvas, p, {3, 3, 4, 9}, {3, 3}, {3, 8});
        native::fill_rect(pic.canvas, nullptr, small, small, big, big, kBrush);
        EXPECT_TRUE(pic.guards_intact()) << "width " << width;
        // Damage is checked apart from the guards, because a box reaching past the canvas would
        // mislead whoever uses it even if no stray pixel was written.
        EXPECT_TRUE(pic.damage.x0 >= 0 && pic.damage.y0 >= 0 && pic.damage.x1 <= 16 &&
                    pic.damage.y1 <= 12);
      }
    }
  }
}

TEST(RasterRobust, EnormousWidthCoversWhatTheGeometrySays) {
  Pic square(10, 8), flat(10, 8);
  Paint p = pen(INT_MAX);
  p.pen.cap = Cap::Square;
  // The line is one pixel long, but a square cap extends it by half the width in both directions,
  // so it covers all 10 x 8 pixels.
  native::line(square.canvas, p, {4, 4}, {5, 4});
  EXPECT_EQ(square.count(kPen), 80);
  // A flat cap still ends the stroke at its end points: one column.
  p.pen.cap = Cap::Flat;
  // Only the thickness is enormous now: along the line the stroke still runs from 4 up to but not
  // including 5, so column 4 is filled over all eight rows.
  native::line(flat.canvas, p, {4, 4}, {5, 4});
  EXPECT_EQ(flat.count(kPen), 8);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(flat.at(4, y), kPen);
}

TEST(RasterRobust, EmptyCanvasIsIgnored) {
  Box damage;
  // The size claims 10 x 10 pixels but there is no memory behind it. Drawing calls have to look at
  // the pointer and not only the size, and they must report no damage; the blit has neither source
  // nor target.
  Canvas none{nullptr, 10, 10, &damage};
  native::fill_rect(none, nullptr, 0, 0, 10, 10, kPen);
  native::ellipse(none, pen(3, true), {0, 0, 10, 10});
  native::blit(none, nullptr, 0, 0, none, 1, 1, 5, 5);
  EXPECT_TRUE(damage.empty());
}

}  // namespace
