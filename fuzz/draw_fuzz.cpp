// draw_fuzz.cpp: random sequences of drawing, image, GC and font calls on small
// headless drawables, including bad ids, freed pixmaps, far coordinates and
// huge sizes. Each input opens a fresh display and closes it at the end.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display_internal.h"

namespace {

// Turns the fuzzer's bytes into call arguments. Reading past the end yields zeros instead of
// failing, so a step that runs out of input still completes with defined values.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Mostly near the drawables, sometimes far outside or at the limits.
  int coord() {
    // The first byte picks the kind, and the ordinary kinds read a second one. Eleven of sixteen
    // kinds give -64 to 191, which straddles the edges of drawables a few dozen pixels wide.
    const uint8_t kind = byte();
    switch (kind % 16) {
      case 0: return -30000;
      case 1: return 30000;
      case 2: return INT_MIN;
      case 3: return INT_MAX;
      case 4: return int(int16_t(byte() | byte() << 8));
      default: return int(byte()) - 64;
    }
  }
  unsigned size() {
    // Four of sixteen kinds are extremes: empty, very large, and two values that turn negative
    // when taken as int. The rest give 0 to 47.
    const uint8_t kind = byte();
    switch (kind % 16) {
      case 0: return 0;
      case 1: return 100000;
      case 2: return 0xffffffffu;
      case 3: return 1u << 31;
      default: return byte() % 48;
    }
  }
  int angle() {
    const uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return INT_MIN;
      case 1: return INT_MAX;
      // Whole turns in X's 1/64 degree units, from -16 to 15: kind 130 has 130 >> 3 = 16 and gives
      // 0, kind 138 gives one full turn, 23040.
      case 2: return 360 * 64 * ((kind >> 3) - 16);
      default: return int(int16_t(byte() | byte() << 8));
    }
  }
  std::string text(size_t max) {
    const size_t n = std::min<size_t>(byte() % (max + 1), size_ - std::min(pos_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One run of the target: the display and everything the input made on it.
struct Run {
  Display* display = nullptr;
  // Must never be empty, because drawable() takes a remainder by its size. Entries are only added,
  // so a freed pixmap's id can be picked again.
  std::vector<Drawable> drawables;  // valid, freed and bad ids alike
  std::vector<GC> gcs;
  std::vector<XFontStruct*> fonts;
  std::vector<XImage*> images;

  Drawable drawable(Reader& in) { return drawables[in.byte() % drawables.size()]; }
  GC gc(Reader& in) {
    // One value more than there are GCs: with two, 0 and 1 pick a GC and 2 picks null.
    const size_t pick = in.byte() % (gcs.size() + 1);
    return pick == gcs.size() ? nullptr : gcs[pick];  // null: the default GC
  }
  XImage* image(Reader& in) {
    // The extra value stands for null, which is also the only result while the list is empty.
    const size_t pick = in.byte() % (images.size() + 1);
    return pick == images.size() ? nullptr : images[pick];
  }
};

std::vector<XPoint> points(Reader& in) {
  std::vector<XPoint> out(in.byte() % 12);
  for (XPoint& p : out) {
    // Narrowing to short changes the extremes: INT_MAX becomes -1 and INT_MIN becomes 0, while
    // 30000 and -30000 stay as they are.
    p.x = short(in.coord());
    p.y = short(in.coord());
  }
  return out;
}

std::vector<XRectangle> rectangles(Reader& in) {
  std::vector<XRectangle> out(in.byte() % 6);
  for (XRectangle& r : out) {
    r.x = short(in.coord());
    r.y = short(in.coord());
    // Sizes wrap to 16 bits: 100000 becomes 34464, 0xffffffff becomes 65535 and 1u << 31 becomes
    // 0.
    r.width = static_cast<unsigned short>(in.size());
    r.height = static_cast<unsigned short>(in.size());
  }
  return out;
}

XImage* new_image(Reader& in) {
  const unsigned depth = in.byte() % 2 ? 1 : 32;
  const unsigned width = in.byte() % 40, height = in.byte() % 40;
  // Bytes per row: a width of 10 takes 2 at depth 1, with the bits rounded up to whole bytes, and
  // 40 at depth 32.
  const size_t row = depth == 1 ? (width + 7) / 8 : size_t(width) * 4;
  // Asks for at least one byte, so that an image without pixels still has a buffer. It comes from
  // calloc because XDestroyImage releases it with free, and the zero fill keeps the bytes skipped
  // below defined.
  char* data = static_cast<char*>(std::calloc(std::max<size_t>(row * height, 1), 1));
  // Sparse fill: each byte stored is followed by one that sets the distance to the next, 1 to 16,
  // so a short input can still mark a whole image.
  for (size_t i = 0; i < row * height && !in.empty(); i += 1 + in.byte() % 16)
    data[i] = char(in.byte());
  return XCreateImage(nullptr, nullptr, depth, ZPixmap, 0, data, width, height, 0, 0);
}

void step(Run& s, Reader& in) {
  Display* d = s.display;
  // The first byte picks the call and each case then reads what it needs. Adding or reordering
  // cases changes what saved corpus inputs do.
  switch (in.byte() % 36) {
    case 0: XDrawPoint(d, s.drawable(in), s.gc(in), in.coord(), in.coord()); break;
    case 1: {
      std::vector<XPoint> p = points(in);
      XDrawPoints(d, s.drawable(in), s.gc(in), p.data(), int(p.size()), in.byte() % 2);
      break;
    }
    case 2: XDrawLine(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 3: {
      std::vector<XPoint> p = points(in);
      XDrawLines(d, s.drawable(in), s.gc(in), p.data(), int(p.size()), in.byte() % 2);
      break;
    }
    case 4: XDrawRectangle(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), in.size(), in.size()); break;
    case 5: {
      std::vector<XRectangle> r = rectangles(in);
      XDrawRectangles(d, s.drawable(in), s.gc(in), r.data(), int(r.size()));
      break;
    }
    case 6: XFillRectangle(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), in.size(), in.size()); break;
    case 7: {
      std::vector<XRectangle> r = rectangles(in);
      XFillRectangles(d, s.drawable(in), s.gc(in), r.data(), int(r.size()));
      break;
    }
    case 8:
      XDrawArc(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), in.size(), in.size(), in.angle(),
               in.angle());
      break;
    case 9:
      XFillArc(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), in.size(), in.size(), in.angle(),
               in.angle());
      break;
    case 10: {
      std::vector<XPoint> p = points(in);
      XFillPolygon(d, s.drawable(in), s.gc(in), p.data(), int(p.size()), Complex, in.byte() % 2);
      break;
    }
    case 11:
      // Source and destination are picked separately, so they may be the same drawable, with
      // overlapping areas, or differ in depth.
      XCopyArea(d, s.drawable(in), s.drawable(in), s.gc(in), in.coord(), in.coord(), in.size(),
                in.size(), in.coord(), in.coord());
      break;
    case 12:
      XPutImage(d, s.drawable(in), s.gc(in), s.image(in), in.coord(), in.coord(), in.coord(),
                in.coord(), in.size(), in.size());
      break;
    case 13: {
      XImage* image = XGetImage(d, s.drawable(in), in.coord(), in.coord(), in.size(), in.size(),
                                AllPlanes, ZPixmap);
      // At most eight images are kept; one read beyond that is destroyed at once, as nothing else
      // would release it.
      if (image && s.images.size() < 8) s.images.push_back(image);
      else XDestroyImage(image);
      break;
    }
    case 14:
      if (s.images.size() < 8) s.images.push_back(new_image(in));
      break;
    case 15: {
      XImage* image = s.image(in);
      const int x = in.coord(), y = in.coord();
      // Reads at (y, x) but writes at (x, y), so one step can pair an inside position with an
      // outside one. The XOR changes only the low eight bits of the value read.
      XPutPixel(image, x, y, XGetPixel(image, y, x) ^ in.byte());
      break;
    }
    // The shift stays below 32, where it is defined for uint32_t, and can place the byte's bits
    // anywhere in the pixel.
    case 16: XSetForeground(d, s.gc(in), uint32_t(in.byte()) << (in.byte() % 32)); break;
    // Raster functions run from 0 to 15, so 16 and 17 test invalid ones.
    case 17: XSetFunction(d, s.gc(in), in.byte() % 18); break;
    case 18: {
      const uint8_t kind = in.byte();
      const unsigned width = kind % 4 == 0 ? 1000000u : kind % 4 == 1 ? 0xffffffffu : in.byte() % 24;
      XSetLineAttributes(d, s.gc(in), width, in.byte() % 3, in.byte() % 4, in.byte() % 3);
      break;
    }
    // The mask may be a window, a deep pixmap or a stale id, not just a bitmap; id 0 is None,
    // which turns clipping off.
    case 19: XSetClipMask(d, s.gc(in), s.drawable(in)); break;
    case 20: {
      std::vector<XRectangle> r = rectangles(in);
      XSetClipRectangles(d, s.gc(in), in.coord(), in.coord(), r.data(), int(r.size()), 0);
      break;
    }
    case 21: XSetClipOrigin(d, s.gc(in), in.coord(), in.coord()); break;
    case 22: {
      XGCValues values{};
      values.function = in.byte() % 16;
      // Repeats the byte in all three colour channels: 0x80 gives 0x808080.
      values.foreground = uint32_t(in.byte()) * 0x10101;
      values.line_width = in.coord();
      values.line_style = in.byte() % 3;
      values.cap_style = in.byte() % 4;
      values.join_style = in.byte() % 3;
      values.arc_mode = in.byte() % 2;
      values.clip_mask = s.drawable(in);
      values.clip_x_origin = in.coord();
      values.clip_y_origin = in.coord();
      values.font = in.byte();
      // One byte fills mask bits 16 to 23 and the other bits 0 to 7, so a random subset of the
      // fields takes effect. Fields selected but not set above, such as plane_mask, are zero from
      // the initialisation.
      XChangeGC(d, s.gc(in), uint32_t(in.byte()) << 16 | uint32_t(in.byte()), &values);
      break;
    }
    case 23:
      XClearArea(d, s.drawable(in), in.coord(), in.coord(), in.size(), in.size(), in.byte() % 2);
      break;
    case 24: XClearWindow(d, s.drawable(in)); break;
    case 25: XResizeWindow(d, s.drawable(in), in.size(), in.size()); break;
    // The id stays in the list on purpose: later steps then draw on a freed pixmap or free it
    // twice. The pick may also be a window.
    case 26: XFreePixmap(d, s.drawable(in)); break;
    case 27: {
      const Pixmap p = XCreatePixmap(d, 1, in.size(), in.size(), in.byte() % 2 ? 1 : 32);
      // A failed creation returns 0 and is not added. Past sixteen entries a new pixmap is not
      // recorded, so no later step can pick it.
      if (p && s.drawables.size() < 16) s.drawables.push_back(p);
      break;
    }
    case 28: {
      const unsigned width = in.byte() % 40, height = in.byte() % 40;
      // The extra byte keeps data() usable when either side is 0; 10 x 3 takes 2 * 3 + 1 = 7
      // bytes.
      std::vector<char> bits((width + 7) / 8 * height + 1);
      for (char& b : bits) b = char(in.byte());
      const Pixmap p = XCreateBitmapFromData(d, 1, bits.data(), width, height);
      if (p && s.drawables.size() < 16) s.drawables.push_back(p);
      break;
    }
    case 29:
      if (s.fonts.size() < 2) {
        static const char* const names[] = {"fixed", "-misc-fixed-bold-r-normal--18-*",
                                            "-adobe-helvetica-medium-o-normal--0-*", nullptr,
                                            "-x-courier-medium-i-normal--999999-*"};
        // The names include a null one and one with an enormous size; a font that fails to load is
        // not kept.
        if (XFontStruct* font = XLoadQueryFont(d, names[in.byte() % 5])) s.fonts.push_back(font);
      }
      break;
    case 30:
      // Without this test the remainder by an empty list's size would divide by zero.
      if (!s.fonts.empty()) XSetFont(d, s.gc(in), s.fonts[in.byte() % s.fonts.size()]->fid);
      break;
    case 31: {
      const std::string text = in.text(48);
      XDrawString(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), text.data(), int(text.size()));
      break;
    }
    case 32: {
      const std::string text = in.text(48);
      XDrawImageString(d, s.drawable(in), s.gc(in), in.coord(), in.coord(), text.data(),
                       int(text.size()));
      break;
    }
    case 33:
      if (!s.fonts.empty()) {
        const std::string text = in.text(48);
        XTextWidth(s.fonts[in.byte() % s.fonts.size()], text.data(), int(text.size()));
      }
      break;
    case 34: XFlush(d); break;
    case 35:
      if (in.byte() % 2) XMapWindow(d, s.drawable(in));
      else XUnmapWindow(d, s.drawable(in));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Comes before XOpenDisplay, so that the display is opened headless.
  native::set_headless(true);
  Run s;
  s.display = XOpenDisplay(nullptr);
  if (!s.display) return 0;
  // Besides a real window and pixmap, the list holds bare ids: 1, which the creation calls also
  // pass as parent or drawable, then 0 and 9999.
  s.drawables = {XCreateSimpleWindow(s.display, 1, 0, 0, 24, 16, 0, 0, 0xffffff),
                 XCreatePixmap(s.display, 1, 16, 12, 32), 1, 0, 9999};
  const unsigned char mask_bits[] = {0x5a, 0xa5, 0xff, 0x00, 0x81, 0x18};
  s.drawables.push_back(
      XCreateBitmapFromData(s.display, 1, reinterpret_cast<const char*>(mask_bits), 8, 6));
  s.gcs = {XCreateGC(s.display, 1, 0, nullptr), XCreateGC(s.display, 1, 0, nullptr)};

  Reader in(data, size);
  // The empty test is needed because an exhausted reader would go on choosing case 0; the limit of
  // 256 steps bounds the time spent on one long input.
  for (int steps = 0; !in.empty() && steps < 256; ++steps) step(s, in);

  // Images and fonts are released one by one, the fonts while their display is still open.
  // Windows, pixmaps and GCs are left to XCloseDisplay.
  for (XImage* image : s.images) XDestroyImage(image);
  for (XFontStruct* font : s.fonts) XFreeFont(s.display, font);
  XCloseDisplay(s.display);
  return 0;
}
