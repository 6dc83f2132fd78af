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
  bool ends_mid_line = false;
  const TmHeader state =
      tm_check_header(path, expected, header_cut, found, &ends_mid_line);
  if (state == TmHeader::differs) {
    error = "logging file " + path + " exists with different header '" + tm_printable(found) +
            "', expected '" + expected + "'; refusing to append/truncate";
    return false;
  }
  file = tm_open_append(path);
  if (file == nullptr) {
    error = "cannot open logging file " + path + ": " + std::strerror(errno);
    return false;
  }
  closed = false;
  path_ = path;
  write_error.clear();
  if (state == TmHeader::absent) write(expected + "\n");
  // A torn last line gets its end, so the next row starts a line of its own.
  if (ends_mid_line) write("\n");
  return true;
}

void TmCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (file == nullptr) return;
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
  std::fclose(file);
  file = nullptr;
  closed = true;
}

void TmCsvLogger::write(const std::string& line) {
  if (!tm_write_line(file, line) && write_error.empty())
    write_error = "cannot write logging file " + path_ + ": " + std::strerror(errno);
}
