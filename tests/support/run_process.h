// Runs a program to completion for end-to-end tests: arguments, environment
// changes, optional stdin, captured stdout/stderr, exit status, a timeout.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunOptions {
  // Applied to a copy of this process's environment: unset first, then set.
  std::vector<std::string> env_unset;
  std::vector<std::pair<std::string, std::string>> env_set;
  std::optional<std::string> stdin_text;  // none: stdin is /dev/null
  std::string cwd;                        // empty: this process's directory
  double timeout_seconds = 60.0;          // then the child is killed (SIGKILL)
  int signal = 0;                         // if non-zero, sent once after...
  double signal_after_seconds = 0.0;      // ...this long
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_status = -1;   // the exit status, or -1 when ended by a signal
  int term_signal = 0;    // the signal that ended it, or 0
  bool timed_out = false; // killed because the timeout passed
};

// `program` is a path (no PATH search); `args` exclude argv[0], which is `program`.
RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});
