// The CSV event logger of the windowed mode: header, one flushed row per
// event, a "shutdown" row at close; files with another header are refused.
// Rows follow the path: a log moved or removed goes on in a new file there.
// A row waits for room in a pipe or FIFO until the end of the run says stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tm_csv_file.h"

class TmCsvLogger {
 public:
  TmCsvLogger() = default;
  TmCsvLogger(const TmCsvLogger&) = delete;
  TmCsvLogger& operator=(const TmCsvLogger&) = delete;
  ~TmCsvLogger();

  // Creates the parent directories, checks an existing file's header and
  // opens `path` for appending (writing the header to a new or empty file).
  // On failure returns false with the message in `error`. A header that
  // cannot be written is a write error (see `write_error`), not a refusal.
  bool open(const std::string& path, const std::string& app, const std::vector<std::string>& fields,
            std::string& error);
  // One row: time stamp, app, event, then one cell per field (missing values
  // empty, extra ones dropped). Does nothing while no log is open. When the
  // path no longer names the open file, the row starts a new file there (a
  // refusal or failure then closes the log and becomes `write_error`).
  void log(const std::vector<std::string>& values, const char* event);
  // "timestamp,app,event" and ",field" per field, without the line end.
  std::string header() const;
  // Writes the "shutdown" row and closes; does nothing when already closed.
  void close();
  // For the end of the run, which must not wait on a reader that stopped
  // reading: a row waiting for room in a pipe or FIFO gives up, and so does
  // every later one that would wait (each a write error). Takes no lock:
  // callable while another thread's row waits with the logger's mutex held.
  void stop_waiting() { stop_waiting_ = true; }
  bool waits_stopped() const { return stop_waiting_; }

  std::FILE* file = nullptr;
  std::string app;
  std::vector<std::string> fields;
  bool closed = true;
  // How an existing file's first line is cut before it is compared.
  TmLineEnd header_cut = TmLineEnd::strip_trailing;
  // The first write that failed, as a message; empty while all succeeded.
  std::string write_error;

 private:
  bool start_file(std::string& error);
  bool follow_path();
  void write(const std::string& line);
  std::string path_;
  dev_t device_ = 0;  // of the open file, to see that the path still names it
  ino_t inode_ = 0;
  std::atomic<bool> stop_waiting_{false};
};

// The windowed mode's logger; every write from the service thread holds g_log_mu.
extern TmCsvLogger g_logger;
extern std::mutex g_log_mu;
