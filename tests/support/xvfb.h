// xvfb.h: a private Xvfb server for one test or benchmark. It picks a free
// display number itself, points DISPLAY at it while the object lives, and is
// killed by the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct XvfbOptions {
  int width = 1280, height = 1024, depth = 24;
  std::vector<std::string> extra_args;  // e.g. {"-extension", "MIT-SHM"}
};

class Xvfb {
 public:
  explicit Xvfb(const XvfbOptions& options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // True once the server accepts connections; otherwise error() says why
  // (for instance that Xvfb is not installed).
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return pid_; }

  // Kills the server now (a server that goes away); DISPLAY keeps its value.
  void stop();

 private:
  bool start(const XvfbOptions& options);

  bool ok_ = false;
  std::string error_;
  std::string display_;
  pid_t pid_ = -1;
  bool had_display_ = false;
  std::string old_display_;
  std::string log_path_;
};
