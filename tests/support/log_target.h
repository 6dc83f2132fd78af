// Places a CSV log can be pointed at, for tests of the loggers on paths that
// are not plain files: a FIFO with or without a reader, a terminal, a full
// device, a directory, a place where no file can be created.
#pragma once

#include <string>

#include "temp_dir.h"

enum class LogPlace {
  regular_file,
  fifo_with_reader,
  fifo_without_reader,
  terminal,
  full_device,
  directory,
  read_only,
};

class LogTarget {
 public:
  // Creates the place inside `dir` (or picks the system's: /dev/full, a pty).
  LogTarget(LogPlace place, const TempDir& dir);
  ~LogTarget();  // closes the read ends it holds
  LogTarget(const LogTarget&) = delete;
  LogTarget& operator=(const LogTarget&) = delete;

  const std::string& path() const { return path_; }
  // What was written to the path so far: a file's content, or what waits to
  // be read at a FIFO's or a terminal's other end ("" for the other places).
  std::string arrived() const;

 private:
  LogPlace place_;
  std::string path_;
  int read_fd_ = -1;   // the FIFO's read end or the terminal's master side
  int slave_fd_ = -1;  // the terminal kept open, so its output is not dropped
};
