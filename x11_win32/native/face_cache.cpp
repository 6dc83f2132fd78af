// face_cache.cpp: the cache file of the faces fontconfig chose. One line per
// record, fields separated by tabs: the version line, then "env" lines (each
// variable fontconfig reads), "input" lines (a path and its state) and "face"
// lines. Reading checks every env and input line against the present; any
// difference, or a line it does not understand, discards the whole file. The
// file is only read and written in a directory of the user's own, and nothing
// there that is not a small regular file is taken for it.
#include "face_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>

namespace native {

namespace {

constexpr const char* kVersionLine = "tamsel-faces 1";

// What fontconfig reads from the environment: where its configuration and
// fonts are, and the languages it sorts by.
constexpr const char* kFontconfigEnvironment[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG",
    "LC_ALL",          "LC_CTYPE",        "LANG",               "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_DATA_DIRS",      "XDG_CACHE_HOME"};

constexpr const char* kUnset = "\x01unset";  // a value no variable can hold

// A path's state: changes when the file is written or replaced, or when a
// directory gains or loses an entry. (No iostreams here: in a program linked
// with the C++ runtime they would page in a large part of it at each start.)
std::string state_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "missing" : "unreadable";
  char text[160];
  std::snprintf(text, sizeof text, "%c %ju %ju %jd %jd.%09ld %jd.%09ld",
                S_ISDIR(st.st_mode) ? 'd' : 'f', uintmax_t(st.st_dev), uintmax_t(st.st_ino),
                intmax_t(st.st_size), intmax_t(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec),
                intmax_t(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec));
  return text;
}

// A real cache holds a few kB; anything larger is no cache and gets replaced.
constexpr std::size_t kMaxCacheBytes = 256 * 1024;

// An open descriptor, closed by its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The cache's directory and file name; false for a path without both.
bool split_path(const std::string& path, std::string& dir, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  dir = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

// The cache's directory, opened when it is the user's own and nobody else may
// write it (the rule XDG_RUNTIME_DIR follows): in any other directory a
// stranger could plant a cache naming a face of theirs, or a link. -1 otherwise.
int open_private_dir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The cache's text; false unless `name` in `dir` is a regular file of at most
// kMaxCacheBytes. Opened without following a link: a FIFO, a device or a link
// at the cache path is skipped, never waited on.
bool read_cache_text(int dir, const std::string& name, std::string& out) {
  const Descriptor file(
      openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  return file && read_regular_file(file.get(), kMaxCacheBytes, out);
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A new file of the user's own beside the cache, under a name nobody can
// have planted a link at (O_EXCL refuses whatever is there); -1 on failure.
int create_temporary(int dir, const std::string& name, std::string& temporary) {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  for (long attempt = 0; attempt < 16; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lx.tmp", long(getpid()),
                  static_cast<unsigned long>(now.tv_nsec) * 16 + static_cast<unsigned long>(attempt));
    temporary = name + suffix;
    const int fd = openat(dir, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the text beside the old file and renames it over that: a reader sees
// one or the other. Whatever was at the cache path (a FIFO, a link) is
// replaced, never followed.
bool replace_cache_file(int dir, const std::string& name, const std::string& text) {
  std::string temporary;
  const int fd = create_temporary(dir, name, temporary);
  if (fd < 0) return false;
  const bool written = write_all(fd, text);
  if (close(fd) == 0 && written && renameat(dir, temporary.c_str(), dir, name.c_str()) == 0)
    return true;
  unlinkat(dir, temporary.c_str(), 0);
  return false;
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : kUnset;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', begin);
    fields.push_back(line.substr(begin, tab - begin));
    if (tab == std::string::npos) return fields;
    begin = tab + 1;
  }
}

// Fields are written as they are; a tab or a line break in one would end it.
bool writable(const std::string& field) { return field.find_first_of("\t\n") == std::string::npos; }

bool parse_int(const std::string& text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 0xffff) return false;
  out = static_cast<int>(value);
  return true;
}

bool parse_flag(const std::string& text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

// A "face" line: key, file, index, family, style and the three flags.
bool parse_face(const std::vector<std::string>& f, int& key, FaceChoice& face) {
  if (f.size() != 9 || f[2].empty()) return false;
  face.file = f[2];
  face.from_cache = true;
  face.family = f[4];
  face.style = f[5];
  return parse_int(f[1], key) && parse_int(f[3], face.index) &&
         parse_flag(f[6], face.monospaced) && parse_flag(f[7], face.synthetic_bold) &&
         parse_flag(f[8], face.synthetic_italic);
}

// The directory a new cache file goes into, made (owner only) when missing.
bool make_directories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

bool read_regular_file(int fd, std::size_t limit, std::string& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > limit)
    return false;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    out.append(chunk, static_cast<std::size_t>(got));
    if (out.size() > limit) return false;  // grew while it was read
  }
}

std::string face_cache_path() {
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache_home && cache_home[0] == '/') {
    base = cache_home;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.cache";
  }
  return base + "/tamsel/" + program_invocation_short_name + ".faces";
}

FaceChoices read_face_cache(const std::string& path) {
  std::string dir_path, name, text;
  if (!split_path(path, dir_path, name)) return {};
  const Descriptor dir(open_private_dir(dir_path));
  if (!dir || !read_cache_text(dir.get(), name, text)) return {};
  std::map<std::string, std::string> environment;
  std::set<std::string> stamped;  // inputs checked unchanged
  FaceChoices faces;
  bool first = true;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) return {};  // a last line cut short
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (first) {
      if (line != kVersionLine) return {};
      first = false;
      continue;
    }
    const std::vector<std::string> f = split_tabs(line);
    int key = 0;
    FaceChoice face;
    if (f[0] == "env" && f.size() == 3)
      environment[f[1]] = f[2];
    else if (f[0] == "input" && f.size() == 3 && state_of(f[1]) == f[2])
      stamped.insert(f[1]);
    else if (f[0] == "face" && parse_face(f, key, face))
      faces[key] = face;
    else
      return {};  // an input that changed, or a line not understood
  }
  // A face file is an input of its own: without its stamp it may be anything.
  for (const auto& entry : faces)
    if (stamped.count(entry.second.file) == 0) return {};
  if (environment.size() != std::size(kFontconfigEnvironment)) return {};
  for (const char* name : kFontconfigEnvironment) {
    const auto stored = environment.find(name);
    if (stored == environment.end() || stored->second != environment_value(name)) return {};
  }
  return faces;
}

bool write_face_cache(const std::string& path, const FaceChoices& faces,
                      const std::vector<std::string>& inputs) {
  std::string text = std::string(kVersionLine) + "\n";
  for (const char* name : kFontconfigEnvironment) {
    const std::string value = environment_value(name);
    if (!writable(value)) return false;
    text += std::string("env\t") + name + "\t" + value + "\n";
  }
  std::set<std::string> stamped(inputs.begin(), inputs.end());
  for (const auto& entry : faces)
    if (!entry.second.file.empty()) stamped.insert(entry.second.file);
  for (const std::string& input : stamped) {
    if (!writable(input)) return false;
    text += "input\t" + input + "\t" + state_of(input) + "\n";
  }
  const auto flag = [](bool on) { return on ? "1" : "0"; };
  for (const auto& [key, face] : faces) {
    if (face.file.empty()) continue;  // asked again next time
    if (!writable(face.file) || !writable(face.family) || !writable(face.style)) return false;
    text += "face\t" + std::to_string(key) + "\t" + face.file + "\t" +
            std::to_string(face.index) + "\t" + face.family + "\t" + face.style + "\t" +
            flag(face.monospaced) + "\t" + flag(face.synthetic_bold) + "\t" +
            flag(face.synthetic_italic) + "\n";
  }

  std::string dir_path, name;
  if (text.size() > kMaxCacheBytes || !split_path(path, dir_path, name) ||
      !make_directories(path))
    return false;
  const Descriptor dir(open_private_dir(dir_path));
  return dir && replace_cache_file(dir.get(), name, text);
}

}  // namespace native
