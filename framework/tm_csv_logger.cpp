// TmCsvLogger and the process-wide logger of the windowed mode.
#include "tm_csv_logger.h"

#include <cerrno>
#include <cstring>

#include "tm_csv_file.h"

TmCsvLogger g_logger;
std::mutex g_log_mu;

TmCsvLogger::~TmCsvLogger() { close(); }

bool TmCsvLogger::open(const std::string& path, const std::string& app_name,
                       const std::vector<std::string>& field_names, std::string& error) {
  // Reopening must not leak the old stream nor lose its shutdown row.
  close();
  app = app_name;
  fields = field_names;
  tm_make_parent_dirs(path);
  const std::string expected = header();
  std::string found;
  const TmHeader state = tm_check_header(path, expected, TmLineEnd::strip_trailing, found);
  if (state == TmHeader::differs) {
    error = "logging file " + path + " exists with different header '" + found + "', expected '" +
            expected + "'; refusing to append/truncate";
    return false;
  }
  file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    error = "cannot open logging file " + path + ": " + std::strerror(errno);
    return false;
  }
  closed = false;
  if (state == TmHeader::absent) {
    std::fputs((expected + "\n").c_str(), file);
    std::fflush(file);
  }
  return true;
}

void TmCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (file == nullptr) return;
  std::string row = tm_utc_timestamp() + "," + app + "," + (event != nullptr ? event : "");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    row += ',';
    if (i < values.size()) row += values[i];
  }
  row += '\n';
  std::fwrite(row.data(), 1, row.size(), file);
  std::fflush(file);
}

std::string TmCsvLogger::header() const {
  std::string line = "timestamp,app,event";
  for (const std::string& field : fields) line += "," + field;
  return line;
}

void TmCsvLogger::close() {
  if (file == nullptr || closed) return;
  log({}, "shutdown");
  std::fclose(file);
  file = nullptr;
  closed = true;
}
