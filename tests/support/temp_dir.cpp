// TempDir and the file helpers.
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// mkdtemp fills in the X's of `pattern` in place, so it has to be a writable array. When it fails,
// path_ stays empty.
TempDir::TempDir() {
  char pattern[] = "/tmp/mivane-test-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // An empty path_ means no directory was made, so there is nothing to remove. The error_code
  // overload reports failure without throwing, which a destructor must not do.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = read_file(path);
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

FileState file_state(const std::string& path) {
  FileState state;
  struct stat st;
  // When stat fails mtime_ns keeps its -1, which tells a missing file from an empty one although
  // both have "" as content.
  if (::stat(path.c_str(), &st) == 0)
    state.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  state.content = read_file(path);
  return state;
}
