// A private temporary directory for one test, removed with everything in it,
// and small whole-file read/write helpers.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();  // /tmp/mivane-test-XXXXXX
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The lines of a file without their "\n" (a last line without one is dropped).
std::vector<std::string> read_lines(const std::string& path);

// Content and modification time: equal states show a file was left untouched.
struct FileState {
  std::string content;
  long long mtime_ns = -1;
  bool operator==(const FileState& other) const {
    return content == other.content && mtime_ns == other.mtime_ns;
  }
};
FileState file_state(const std::string& path);
