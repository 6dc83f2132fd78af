// console_terminal.cpp: the terminal's size and the SIGWINCH that says it
// changed.
#include "console_terminal.h"

#include <sys/ioctl.h>

namespace {

volatile std::sig_atomic_t g_resized = 0;

void on_resize(int) { g_resized = 1; }

}  // namespace

TermSize terminal_size(int fd) {
  TermSize size;
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_col > 0) size.columns = window.ws_col;
  if (window.ws_row > 0) size.rows = window.ws_row;
  return size;
}

TerminalFollower::TerminalFollower(int fd) : fd_(fd) {
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;  // reads and writes go on; the pause polls on
  sigaction(SIGWINCH, &resize, &before_);
  g_resized = 0;
  size_ = terminal_size(fd_);
}

TerminalFollower::~TerminalFollower() { sigaction(SIGWINCH, &before_, nullptr); }

TermSize TerminalFollower::size() {
  if (g_resized != 0) {
    g_resized = 0;  // first: a resize while the size is read is read next time
    size_ = terminal_size(fd_);
  }
  return size_;
}
