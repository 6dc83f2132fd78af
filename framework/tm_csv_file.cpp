// Directory creation, header check and time stamps for the CSV logs.
#include "tm_csv_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

void tm_make_parent_dirs(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string dir = path.substr(0, slash);
  std::string prefix;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!prefix.empty() && prefix != ".") ::mkdir(prefix.c_str(), 0777);
      prefix += '/';
    } else {
      prefix += dir[i];
    }
  }
}

TmHeader tm_check_header(const std::string& path, const std::string& expected, TmLineEnd cut,
                         std::string& found) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return TmHeader::absent;
  // Read like fgets into a 4096-byte buffer, but keep the length so that a
  // NUL byte in the line cannot make a different header compare equal.
  std::string line;
  int c = 0;
  while (line.size() < 4095 && (c = std::getc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  std::fclose(file);
  if (line.empty()) return TmHeader::absent;
  if (cut == TmLineEnd::cut_at_first) {
    line.erase(std::min(line.find_first_of("\r\n"), line.size()));
  } else {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  if (line == expected) return TmHeader::present;
  found = line;
  return TmHeader::differs;
}

std::string tm_utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}
