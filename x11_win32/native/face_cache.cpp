// face_cache.cpp: the cache file of the faces fontconfig chose. One line per
// record, fields separated by tabs: the version line, then "env" lines (each
// variable fontconfig reads), "input" lines (a path and its state) and "face"
// lines. Reading checks every env and input line against the present; any
// difference, or a line it does not understand, discards the whole file.
#include "face_cache.h"

#include <errno.h>
#include <sys/stat.h>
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

// The whole file; false when it cannot be read.
bool read_whole(const std::string& path, std::string& out) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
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
  std::string text;
  if (path.empty() || !read_whole(path, text)) return {};
  std::map<std::string, std::string> environment;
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
      continue;
    else if (f[0] == "face" && parse_face(f, key, face))
      faces[key] = face;
    else
      return {};  // an input that changed, or a line not understood
  }
  if (environment.size() != std::size(kFontconfigEnvironment)) return {};
  for (const char* name : kFontconfigEnvironment) {
    const auto stored = environment.find(name);
    if (stored == environment.end() || stored->second != environment_value(name)) return {};
  }
  return faces;
}

bool write_face_cache(const std::string& path, const FaceChoices& faces,
                      const std::vector<std::string>& inputs) {
  if (path.empty()) return false;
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

  if (!make_directories(path)) return false;
  // Written beside the old file and renamed over it: a reader sees one or the other.
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace native
