// Fuzzes the CSV header check with arbitrary first lines: a file whose header
// differs must be refused by both loggers, with a message free of control
// bytes, and stay byte for byte unchanged; a file ending mid-line is seen so.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_log.h"
#include "console_precheck.h"
#include "log_values.h"
#include "tm_csv_file.h"
#include "tm_csv_logger.h"

namespace {

const std::vector<std::string>& kFields = kLogFields;

void check(bool ok) {
  // A trap stops the process in every build type, so the fuzzer records the input as a crash.
  if (!ok) __builtin_trap();
}

const std::string& scratch_path() {
  static const std::string path = [] {
    // The process id keeps fuzzers running side by side off each other's file.
    std::string p = "/tmp/mivane-csv-fuzz-" + std::to_string(getpid()) + ".csv";
    std::atexit([] { std::remove(scratch_path().c_str()); });
    return p;
  }();
  return path;
}

bool printable(const std::string& text) {
  // The cast lets bytes from 0x80 up, as in UTF-8 text, pass; as a signed char they would be
  // negative and count as control bytes.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

void write_all(const std::string& path, const std::string& content) {
  // Opening with "wb" truncates, so nothing of the previous input's file survives, and newlines
  // are written untranslated.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::string read_all(const std::string& path) {
  std::string content;
  // A file that cannot be opened reads as empty, so the comparisons below fail if a logger removed
  // a non-empty one.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::string& path = scratch_path();
  write_all(path, content);

  TmCsvLogger logger;
  logger.fields = kFields;
  logger.app = "mivane";
  // The header is built from the logger's members, so fields and app are set first.
  const std::string expected = logger.header();
  std::string found;
  bool ends_mid_line = false;
  const TmHeader state =
      tm_check_header(path, expected, TmLineEnd::strip_trailing, found, &ends_mid_line);
  // The file was just written and does exist, so "absent" is acceptable only when it is empty.
  check(state != TmHeader::absent || content.empty());
  // "a,b" ends mid-line; "a,b\n" and an empty file do not.
  check(ends_mid_line == (!content.empty() && content.back() != '\n'));
  if (state == TmHeader::present) check(content.rfind(expected, 0) == 0);
  if (state == TmHeader::differs) {
    check(found != expected);
    std::string error;
    check(!logger.open(path, "mivane", kFields, error));
    check(error.rfind("logging file " + path + " exists with different header '", 0) == 0);
    check(printable(error));
    check(read_all(path) == content);
  }

  const std::string console = console_log_header();
  // The same file now meets the console log's header under the other line-end rule; `found` is
  // overwritten.
  if (tm_check_header(path, console, TmLineEnd::cut_at_first, found) == TmHeader::differs) {
    std::vector<std::string> args = {"--logging", path};
    Result result;
    check(console_precheck_logic(args, result));
    // The refusal must carry exit code 2 and exactly one error line.
    check(result.code == 2 && result.err.size() == 1 && printable(result.err[0]));
    check(read_all(path) == content);
  }
  console_logic_log_close();
  return 0;
}
