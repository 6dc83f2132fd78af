// Small text helpers for test expectations: counting pieces, naming an
// argument list in a failure message, the UTC time stamp pattern, and the
// program's fixed texts kept once as golden files.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Non-overlapping-start occurrences of `piece` in `text`.
inline int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// "[a][b]": an argument list as it reads in a failure message.
inline std::string bracketed(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// A regex for "%Y-%m-%dT%H:%M:%SZ".
inline const std::string kUtcStampPattern =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";

// A fixed text of the program (usage, help, a header), kept once under
// tests/data/golden. A missing file throws: a misspelt name must not pass as
// a text that is simply different.
inline std::string golden(const std::string& name) {
  const std::string path = std::string(MIVANE_TEST_DATA) + "/golden/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing golden file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same without its line end: a one-line text such as a CSV header.
inline std::string golden_line(const std::string& name) {
  std::string line = golden(name);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}
