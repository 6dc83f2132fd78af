// tm_screenshot.cpp: window capture through the display layer, three tries,
// and the PNG file written from the captured rows. The window is read back a
// band of rows at a time; the file is opened and written without blocking,
// waiting for a pipe's room in short steps that a stop can end.
#include "tm_screenshot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tm_csv_file.h"
#include "tm_png.h"
#include "xf_rows.h"

namespace {

enum class Capture { painted, black, unreadable };

constexpr int kStepMs = 10;                 // between looks at `stop` while a pipe is full
constexpr size_t kChunk = size_t(1) << 16;  // bytes handed to each write

void to_rgb(const uint32_t* pixels, int width, std::vector<uint8_t>& rgb) {
  for (int x = 0; x < width; ++x) {
    rgb[size_t(x) * 3] = uint8_t(pixels[x] >> 16);
    rgb[size_t(x) * 3 + 1] = uint8_t(pixels[x] >> 8);
    rgb[size_t(x) * 3 + 2] = uint8_t(pixels[x]);
  }
}

// The next row of the picture; one equal to the row above is not kept twice.
void add_row(TmWindowPicture& picture, const std::vector<uint8_t>& rgb) {
  if (picture.rows.empty() || picture.rows.back() != rgb) picture.rows.push_back(rgb);
  picture.row_of.push_back(uint32_t(picture.rows.size() - 1));
}

// The whole window into `picture`; whether any of it is not black.
Capture read_window(Display* display, Window window, int width, int height,
                    TmWindowPicture& picture) {
  picture = TmWindowPicture{};
  picture.width = width;
  picture.height = height;
  std::vector<uint8_t> rgb(size_t(width) * 3);
  bool painted = false;
  const auto row = [&](int, const uint32_t* pixels) {
    to_rgb(pixels, width, rgb);
    painted = painted || std::any_of(rgb.begin(), rgb.end(), [](uint8_t b) { return b != 0; });
    add_row(picture, rgb);
    return true;
  };
  if (!xf::read_rows(display, window, 0, 0, width, height, row)) return Capture::unreadable;
  return painted ? Capture::painted : Capture::black;
}

// Opens the target for writing without waiting for a FIFO's reader; a
// regular file is truncated. A disk or a directory is no place for it.
int open_target(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st;
  if (fd < 0 || (::fstat(fd, &st) == 0 && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode))) return fd;
  ::close(fd);
  return -1;
}

// Every byte, waiting while the descriptor has no room; false on a failed
// write (a reader gone: EPIPE) or once `stop` says so.
bool write_all(int fd, const uint8_t* bytes, size_t size, const std::function<bool()>& stop) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN || (stop && stop())) return false;
    pollfd room{fd, POLLOUT, 0};
    ::poll(&room, 1, kStepMs);
  }
  return true;
}

// The encoder's output gathered into chunks for write_all; after the first
// failure nothing more is written.
class ChunkedOut {
 public:
  ChunkedOut(int fd, const std::function<bool()>& stop) : fd_(fd), stop_(stop) {
    buffer_.reserve(kChunk);
  }
  void add(const uint8_t* bytes, size_t size) {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kChunk) flush();
  }
  bool ok() const { return ok_; }
  // False when any write failed.
  bool flush() {
    ok_ = ok_ && write_all(fd_, buffer_.data(), buffer_.size(), stop_);
    buffer_.clear();
    return ok_;
  }

 private:
  int fd_;
  const std::function<bool()>& stop_;
  std::vector<uint8_t> buffer_;
  bool ok_ = true;
};

// The PNG of the picture into `fd`, which it closes; false when any write failed.
bool write_png(int fd, const TmWindowPicture& picture, const std::function<bool()>& stop) {
  ChunkedOut out(fd, stop);
  TmPngEncoder encoder(picture.width, picture.height, 3,
                       [&out](const uint8_t* bytes, size_t size) { out.add(bytes, size); });
  for (int y = 0; y < picture.height && out.ok(); ++y) encoder.add_row(picture.row(y));
  if (out.ok()) encoder.finish();
  const bool flushed = out.flush();
  // A failing close (a full disk on a network file system) is no success either.
  return ::close(fd) == 0 && flushed;
}

}  // namespace

bool tm_capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                       TmWindowPicture& picture, std::string& error) {
  XLockDisplay(display);
  int width = fallback_width, height = fallback_height;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    width = attributes.width;
    height = attributes.height;
  }
  Capture capture = Capture::black;
  for (int attempt = 0; attempt < 3 && capture == Capture::black; ++attempt) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture = read_window(display, window, std::max(width, 0), std::max(height, 0), picture);
  }
  XUnlockDisplay(display);
  if (capture == Capture::unreadable) error = "XGetImage failed";
  if (capture == Capture::black) error = "screenshot is solid black after retries";
  return capture == Capture::painted;
}

bool tm_write_picture(const std::string& path, const TmWindowPicture& picture, std::string& error,
                      const std::function<bool()>& stop) {
  bool written = false;
  if (picture.width > 0 && picture.height > 0) {
    tm_make_parent_dirs(path);
    const int fd = open_target(path);
    if (fd >= 0) written = write_png(fd, picture, stop);
  }
  if (!written) error = "cannot write screenshot " + path;
  return written;
}

bool tm_screenshot_window(Display* display, Window window, int fallback_width, int fallback_height,
                          const std::string& path, std::string& error) {
  TmWindowPicture picture;
  return tm_capture_window(display, window, fallback_width, fallback_height, picture, error) &&
         tm_write_picture(path, picture, error);
}
