// console_log.cpp: the console log on TmCsvLogger, with the console's header
// check (the first line cut at its first line end) and messages.
#include "console_log.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "log_values.h"
#include "tm_csv_file.h"
#include "tm_csv_logger.h"
#include "tm_shutdown.h"

namespace {

struct ConsoleLog {
  ConsoleLog() {
    logger.fields = kLogFields;
    logger.fields.push_back("load1");
    logger.header_cut = TmLineEnd::cut_at_first;
  }

  TmCsvLogger logger;
  std::string path;              // of the open log
  bool write_failed = false;     // a row could not be written, once in the run
  std::string unreported_error;  // that row's message, until it is handed out
};

ConsoleLog& console_log() {
  static ConsoleLog log;
  return log;
}

bool is_open(const ConsoleLog& log) { return !log.logger.closed; }

// The first row that could not be written, for the next take_error.
void note_write_error(ConsoleLog& log) {
  if (log.logger.write_error.empty() || log.write_failed) return;
  log.write_failed = true;
  log.unreported_error = "mivane: " + log.logger.write_error;
}

// The shutdown row at exit, and when a stop signal (console_stop.h) or a
// closed standard output (tm_stdout.h) ends the run. Once is enough: the
// close does nothing the second time.
void close_at_every_end() {
  static const bool registered = [] {
    std::atexit([] { console_logic_log_close(); });
    tm_at_shutdown([] { console_logic_log_close(); });
    return true;
  }();
  (void)registered;
}

bool refuse(Result& r, std::string message) {
  r.err.push_back(std::move(message));
  r.code = 2;
  return false;
}

bool open_log(ConsoleLog& log, const std::string& path, Result& r) {
  std::string error;
  if (!log.logger.open(path, "mivane", log.logger.fields, error))
    return refuse(r, fmt("mivane: error: cannot open logging file %s", path.c_str()));
  log.path = path;
  close_at_every_end();
  return true;
}

}  // namespace

std::string console_log_header() { return console_log().logger.header(); }

bool console_log_sample(const std::string& path, Result& r) {
  ConsoleLog& log = console_log();
  const std::string header = log.logger.header();
  std::string found;
  if (tm_check_header(path, header, TmLineEnd::cut_at_first, found) == TmHeader::differs)
    return refuse(r, fmt("mivane: error: logging file %s exists with different header '%s', "
                         "expected '%s'; refusing to append/truncate",
                         path.c_str(), tm_printable(found).c_str(), header.c_str()));
  if (is_open(log) && log.path != path) console_logic_log_close();
  if (!is_open(log) && !open_log(log, path, r)) return false;
  log.logger.log({}, "sample");
  note_write_error(log);
  const std::string write_error = console_logic_log_take_error();
  if (write_error.empty()) return true;
  r.err.push_back(write_error);
  r.code = 1;
  return false;
}

std::string console_log_path() {
  const ConsoleLog& log = console_log();
  return is_open(log) ? log.path : std::string();
}

void console_logic_log_close() {
  ConsoleLog& log = console_log();
  if (!is_open(log)) return;
  log.logger.close();
  note_write_error(log);
  log.path.clear();
}

std::string console_logic_log_take_error() {
  return std::exchange(console_log().unreported_error, {});
}
