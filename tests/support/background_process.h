// A program started in the background for end-to-end tests that drive it
// while it runs (a window under Xvfb): output goes to files read at the end.
// It starts with the stop signals at their defaults, whatever this process
// ignores (a test run in the background of a shell ignores SIGINT).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "child_exit.h"
#include "temp_dir.h"

class BackgroundProcess {
 public:
  // `program` is a path; `env_set` is applied on top of this process's environment.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env_set = {});
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return child_.pid(); }
  void signal(int sig) const { child_.signal(sig); }
  // Waits for the exit: its status, -1 when killed by a signal, -2 on timeout.
  int wait(double timeout_seconds);
  // The signal that ended the program, seen by wait(); 0 for none.
  int term_signal() const { return child_.term_signal(); }
  // Seconds from start to the exit seen by wait().
  double run_seconds() const { return run_seconds_; }
  std::string out() const { return read_file(dir_ / "out"); }
  std::string err() const { return read_file(dir_ / "err"); }

 private:
  TempDir dir_;
  double started_ = 0, run_seconds_ = 0;
  Child child_;  // last: the program is killed before its files go
};
