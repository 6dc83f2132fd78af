// Directory creation, header check, appending and time stamps for the CSV logs.
#include "tm_csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// Reads like fgets into a 4096-byte buffer, but keeps the length so that a
// NUL byte in the line cannot make a different header compare equal.
std::string first_line(std::FILE* file) {
  std::string line;
  int c = 0;
  // A line longer than 4095 bytes comes back cut, without its newline; the rest is never read.
  while (line.size() < 4095 && (c = std::getc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return line;
}

bool last_byte_is_not_line_end(int fd, off_t size) {
  // The size test comes first, as an empty file has no offset size - 1. pread leaves the
  // descriptor's offset alone, so first_line still starts at byte 0 afterwards. A failed read
  // counts as a proper line end.
  char last = '\n';
  return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

void tm_make_parent_dirs(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string dir = path.substr(0, slash);
  std::string prefix;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    // For "logs/a/run.csv", dir is "logs/a": the "/" creates "logs", then the end of dir creates
    // "logs/a". A parent must exist before its child. With an absolute path the prefix is still
    // empty at the first "/", so nothing is created there.
    if (i == dir.size() || dir[i] == '/') {
      if (!prefix.empty() && prefix != ".") ::mkdir(prefix.c_str(), 0777);
      prefix += '/';
    } else {
      prefix += dir[i];
    }
  }
}

TmHeader tm_check_header(const std::string& path, const std::string& expected, TmLineEnd cut,
                         std::string& found, bool* ends_mid_line) {
  if (ends_mid_line != nullptr) *ends_mid_line = false;
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return TmHeader::absent;
  struct stat st;
  std::FILE* file = nullptr;
  // Until fdopen succeeds the descriptor belongs to this function and is closed here; afterwards
  // fclose closes it along with the stream.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (file = ::fdopen(fd, "r")) == nullptr) {
    ::close(fd);
    return TmHeader::absent;
  }
  if (ends_mid_line != nullptr) *ends_mid_line = last_byte_is_not_line_end(fd, st.st_size);
  std::string line = first_line(file);
  std::fclose(file);
  // Empty means that not one byte was read. A file starting with a blank line gives "\n", which is
  // cut to "" and compared like any other line.
  if (line.empty()) return TmHeader::absent;
  if (cut == TmLineEnd::cut_at_first) {
    // The two cuts differ only for a "\r" inside the line: "a\rb\n" becomes "a" here and "a\rb"
    // below. Without a line end find_first_of gives npos, and min turns that into an erase at the
    // end, where npos itself would throw.
    line.erase(std::min(line.find_first_of("\r\n"), line.size()));
  } else {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  if (line == expected) return TmHeader::present;
  found = line;
  return TmHeader::differs;
}

std::string tm_printable(const std::string& line) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char ch : line) {
    // As a signed char, bytes from 0x80 up would be negative and pass for control bytes; unsigned,
    // UTF-8 text goes through unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) {
      shown += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      // Byte 0x1b gives digits 1 and 11, shown as "\x1b".
      shown += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::FILE* tm_open_append(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Non-blocking only for the open: a row must wait for a slow reader, not be lost.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* file = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
                        ? nullptr
                        : ::fdopen(fd, "a");
  if (file == nullptr) {
    // close may overwrite errno, and the caller reports the first cause.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool tm_write_line(std::FILE* file, const std::string& line) {
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  // The flush runs even after a short fwrite, because it stands first in the condition.
  return std::fflush(file) == 0 && written;
}

std::string tm_utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "";
  // If the conversion fails, stamp stays "" and the caller gets an empty string.
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}
