// The log places: made at construction, read back without blocking.
#include "log_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Prepares one path of the requested kind for a logger to write to, and afterwards collects what
// reached it. The constructor's switch sets the path and, for a FIFO with a reader or a terminal,
// keeps descriptors open so that written data waits in the kernel. arrived() drains that data, and
// the destructor closes the descriptors.
LogTarget::LogTarget(LogPlace place, const TempDir& dir) : place_(place) {
  switch (place) {
    case LogPlace::regular_file:
      path_ = dir / "log.csv";
      break;
    case LogPlace::fifo_with_reader:
    case LogPlace::fifo_without_reader:
      path_ = dir / "fifo.csv";
      ::unlink(path_.c_str());
      ::mkfifo(path_.c_str(), 0600);
      // Held open without blocking: writes then fit in the pipe's buffer.
      if (place == LogPlace::fifo_with_reader)
        read_fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      break;
    case LogPlace::terminal: {
      // Non-blocking on the master side, so the read loop in arrived() stops when no output is
      // waiting instead of hanging the test.
      read_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (read_fd_ >= 0 && ::grantpt(read_fd_) == 0 && ::unlockpt(read_fd_) == 0)
        path_ = ::ptsname(read_fd_);
      slave_fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios raw{};
      // Raw, so that rows arrive with their "\n" as written.
      if (slave_fd_ >= 0 && ::tcgetattr(slave_fd_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_fd_, TCSANOW, &raw);
      }
      break;
    }
    case LogPlace::full_device:
      path_ = "/dev/full";
      break;
    case LogPlace::directory:
      path_ = dir / "dir.csv";
      ::mkdir(path_.c_str(), 0700);
      break;
    case LogPlace::read_only:
      path_ = "/proc/mivane-no-such-place/log.csv";
      break;
  }
}

LogTarget::~LogTarget() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (slave_fd_ >= 0) ::close(slave_fd_);
}

std::string LogTarget::arrived() const {
  if (place_ == LogPlace::regular_file) return read_file(path_);
  if (read_fd_ < 0) return "";
  std::string text;
  char buffer[4096];
  // Reading consumes: a second call on a FIFO or terminal returns only what came since, while a
  // regular file is returned whole each time.
  for (ssize_t n; (n = ::read(read_fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}
