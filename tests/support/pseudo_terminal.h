// pseudo_terminal.h: a pseudo-terminal of a chosen size for tests, and a
// program run on one as on a user's terminal (its controlling terminal,
// standard input and output), whose output is read while it runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "child_exit.h"
#include "temp_dir.h"

class PseudoTerminal {
 public:
  PseudoTerminal(int columns, int rows);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return terminal_ >= 0; }
  int master() const { return master_; }
  // The program's side; close_terminal() gives it up in this process.
  int terminal() const { return terminal_; }
  void close_terminal();
  // A new size; the kernel tells the terminal's foreground processes (SIGWINCH).
  bool resize(int columns, int rows) const;

 private:
  int master_ = -1, terminal_ = -1;
};

class TerminalProcess {
 public:
  // `program args...` in a session of its own on a new columns x rows
  // terminal; standard error goes to a file.
  TerminalProcess(int columns, int rows, const std::string& program,
                  const std::vector<std::string>& args);
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  bool resize(int columns, int rows) const { return pty_.resize(columns, rows); }
  void signal(int sig) const { child_.signal(sig); }
  // Reads the output until `done(output so far)` holds (true), the program's
  // side is closed or `timeout_seconds` pass (false). The terminal's "\r"
  // before each "\n" is left out.
  bool read_until(const std::function<bool(const std::string&)>& done, double timeout_seconds);
  // Reads to the end, then waits for the exit: its status, -1 when a signal
  // ended it (term_signal()), -2 on timeout.
  int wait(double timeout_seconds);
  int term_signal() const { return child_.term_signal(); }
  const std::string& out() const { return out_; }
  std::string err() const { return read_file(dir_ / "err"); }

 private:
  PseudoTerminal pty_;
  TempDir dir_;
  std::string out_;
  Child child_;  // last: the program is killed before its terminal and files go
};
