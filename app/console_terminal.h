// console_terminal.h: the terminal a compact console run fits its frames
// into: its size on a descriptor (standard output), 80 x 24 when that is no
// terminal, and read again for the next frame after a SIGWINCH.
#pragma once

#include <signal.h>

#include <csignal>

#include "compact_frame.h"

// The window size of the terminal on `fd` (TIOCGWINSZ); 80 x 24 when `fd` is
// no terminal or the call fails, and 80 columns or 24 rows for a side the
// terminal reports as 0.
TermSize terminal_size(int fd);

// Follows the terminal on `fd` while it lives: the size is read at the start
// and again by the first size() after each SIGWINCH, whose handler only
// notes it (a pause or a write under way goes on). The handler before it
// comes back at the end.
class TerminalFollower {
 public:
  explicit TerminalFollower(int fd);
  ~TerminalFollower();
  TerminalFollower(const TerminalFollower&) = delete;
  TerminalFollower& operator=(const TerminalFollower&) = delete;

  TermSize size();

 private:
  int fd_;
  TermSize size_;
  struct sigaction before_ {};
};
