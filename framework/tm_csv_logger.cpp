// TmCsvLogger and the process-wide logger of the windowed mode.
#include "tm_csv_logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tm_csv_file.h"

TmCsvLogger g_logger;
std::mutex g_log_mu;

namespace {

// An exclusive flock on a regular file while its header is checked and
// written, so that of several processes starting one log together exactly
// one writes it. Loggers hold it for microseconds; a lock taken by anything
// else is waited for a second at most, then the header goes on without it.
class HeaderLock {
 public:
  explicit HeaderLock(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (int tries = 0; tries < 1000; ++tries) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~HeaderLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;

 private:
  int fd_ = -1;
};

// How often a row that waits for room in a pipe looks whether to give up.
constexpr int kRoomStepMs = 50;

// Writes every byte to `fd`, which may be non-blocking: a full pipe is waited
// for, in steps, until `give_up` says stop (then false with errno EAGAIN).
bool write_waiting(int fd, const std::string& bytes, const std::atomic<bool>& give_up) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (give_up) return false;
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, kRoomStepMs);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::string refusal(const std::string& path, const std::string& found, const std::string& expected) {
  return "logging file " + path + " exists with different header '" + tm_printable(found) +
         "', expected '" + expected + "'; refusing to append/truncate";
}

}  // namespace

TmCsvLogger::~TmCsvLogger() { close(); }

bool TmCsvLogger::open(const std::string& path, const std::string& app_name,
                       const std::vector<std::string>& field_names, std::string& error) {
  // Reopening must not leak the old stream nor lose its shutdown row.
  close();
  app = app_name;
  fields = field_names;
  path_ = path;
  write_error.clear();
  if (!start_file(error)) return false;
  closed = false;
  return true;
}

// Opens the path for appending and gives a new or empty file its header; a
// file with another first line is refused and left as it was.
bool TmCsvLogger::start_file(std::string& error) {
  tm_make_parent_dirs(path_);
  const std::string expected = header();
  std::string found;
  std::FILE* opened = tm_open_append(path_);
  if (opened == nullptr) {
    const int cause = errno;
    // A refusal says more than the failed open of the same file.
    error = tm_check_header(path_, expected, header_cut, found) == TmHeader::differs
                ? refusal(path_, found, expected)
                : "cannot open logging file " + path_ + ": " + std::strerror(cause);
    return false;
  }
  const HeaderLock lock(fileno(opened));
  bool ends_mid_line = false;
  const TmHeader state =
      tm_check_header(path_, expected, header_cut, found, &ends_mid_line);
  if (state == TmHeader::differs) {
    std::fclose(opened);
    error = refusal(path_, found, expected);
    return false;
  }
  file = opened;
  struct stat st;
  if (::fstat(fileno(file), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // A pipe or FIFO can wait for its reader without end: its rows wait in
    // steps that the end of the run can cut short (stop_waiting).
    if (!S_ISREG(st.st_mode)) {
      const int flags = ::fcntl(fileno(file), F_GETFL);
      if (flags >= 0) ::fcntl(fileno(file), F_SETFL, flags | O_NONBLOCK);
    }
  }
  if (state == TmHeader::absent) write(expected + "\n");
  // A torn last line gets its end, so the next row starts a line of its own.
  if (ends_mid_line) write("\n");
  return true;
}

// Before a row: when the path no longer names the open file (moved or
// removed, as rotation does), the rows go on in a new file at the path and
// nothing more goes into the old one. False when that cannot be.
bool TmCsvLogger::follow_path() {
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    if (st.st_dev == device_ && st.st_ino == inode_) return true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return true;  // the path cannot be looked at: the open file is all there is
  }
  std::fclose(file);
  file = nullptr;
  std::string error;
  if (start_file(error)) return true;
  closed = true;
  if (write_error.empty()) write_error = error;
  return false;
}

void TmCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (file == nullptr || !follow_path()) return;
  std::string row = tm_utc_timestamp() + "," + app + "," + (event != nullptr ? event : "");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    row += ',';
    if (i < values.size()) row += values[i];
  }
  write(row + "\n");
}

std::string TmCsvLogger::header() const {
  std::string line = "timestamp,app,event";
  for (const std::string& field : fields) line += "," + field;
  return line;
}

void TmCsvLogger::close() {
  if (file == nullptr || closed) return;
  log({}, "shutdown");
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  closed = true;
}

// Rows go to the descriptor, past the stream's buffer, which stays empty.
void TmCsvLogger::write(const std::string& line) {
  if (write_waiting(fileno(file), line, stop_waiting_) || !write_error.empty()) return;
  const int cause = errno;
  write_error = "cannot write logging file " + path_ + ": " +
                (cause == EAGAIN ? "its reader stopped reading" : std::strerror(cause));
}
