// The pseudo-terminal pair and a program started on its terminal side with
// it as controlling terminal, so that a resize reaches it as SIGWINCH.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>


PseudoTerminal::PseudoTerminal(int columns, int rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ >= 0 && !resize(columns, rows)) close_terminal();
}

PseudoTerminal::~PseudoTerminal() {
  close_terminal();
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::close_terminal() {
  if (terminal_ >= 0) close(terminal_);
  terminal_ = -1;
}

bool PseudoTerminal::resize(int columns, int rows) const {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return ioctl(master_, TIOCSWINSZ, &size) == 0;
}

TerminalProcess::TerminalProcess(int columns, int rows, const std::string& program,
                                 const std::vector<std::string>& args)
    : pty_(columns, rows) {
  if (!pty_.ok()) return;
  const std::string err_path = dir_ / "err";
  std::vector<char*> argv = exec_argv(program, args);
  if (child_.fork() == 0) {
    // A session of its own whose controlling terminal is the pair's (the
    // descriptor inherited: the terminal side is never closed in between).
    const int terminal = pty_.terminal();
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setsid() < 0 || err < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(err, 2);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pty_.close_terminal();  // the program's end of it closes with the program
}

bool TerminalProcess::read_until(const std::function<bool(const std::string&)>& done,
                                 double timeout_seconds) {
  if (child_.pid() <= 0) return false;
  const double deadline = monotonic_seconds() + timeout_seconds;
  for (;;) {
    if (done && done(out_)) return true;
    const double left = deadline - monotonic_seconds();
    if (left <= 0) return false;
    pollfd master{pty_.master(), POLLIN, 0};
    if (poll(&master, 1, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) return false;
    if (master.revents == 0) continue;
    char chunk[65536];
    const ssize_t got = read(pty_.master(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // EIO: the program's side is closed
    for (ssize_t i = 0; i < got; ++i)
      if (chunk[i] != '\r') out_ += chunk[i];
  }
}

int TerminalProcess::wait(double timeout_seconds) {
  if (child_.pid() <= 0) return -1;
  const double deadline = monotonic_seconds() + timeout_seconds;
  read_until(nullptr, timeout_seconds);
  return child_.wait(deadline);
}
