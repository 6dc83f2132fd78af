// The terminal a compact console run fits: its size on a pseudo-terminal,
// 80 x 24 on what is none, and a new size only after the SIGWINCH that
// announces it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "console_terminal.h"
#include "pseudo_terminal.h"

namespace {

void expect_size(TermSize size, int columns, int rows, const char* what) {
  EXPECT_EQ(size.columns, columns) << what;
  EXPECT_EQ(size.rows, rows) << what;
}

TEST(TerminalSize, ATerminalsOwnOrEightyByTwentyFour) {
  PseudoTerminal pty(200, 60);
  ASSERT_TRUE(pty.ok());
  expect_size(terminal_size(pty.terminal()), 200, 60, "sized terminal");
  ASSERT_TRUE(pty.resize(0, 0));  // never sized, as a fresh pseudo-terminal is
  expect_size(terminal_size(pty.terminal()), 80, 24, "terminal of no size");
  ASSERT_TRUE(pty.resize(132, 0));
  expect_size(terminal_size(pty.terminal()), 132, 24, "terminal without rows");

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  expect_size(terminal_size(pipe_ends[1]), 80, 24, "pipe");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  const int file = open("/dev/null", O_WRONLY);
  expect_size(terminal_size(file), 80, 24, "/dev/null");
  close(file);
  expect_size(terminal_size(file), 80, 24, "closed descriptor");
}

TEST(TerminalFollower, ReadsTheSizeAgainAfterEachResizeSignal) {
  PseudoTerminal pty(80, 24);
  ASSERT_TRUE(pty.ok());
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGWINCH, nullptr, &before), 0);
  {
    TerminalFollower terminal(pty.terminal());
    ASSERT_TRUE(pty.resize(120, 40));  // no signal to this process: nothing told of it yet
    expect_size(terminal.size(), 80, 24, "before the signal");
    ASSERT_EQ(raise(SIGWINCH), 0);
    expect_size(terminal.size(), 120, 40, "after the signal");
    ASSERT_TRUE(pty.resize(40, 10));
    ASSERT_EQ(raise(SIGWINCH), 0);
    expect_size(terminal.size(), 40, 10, "after the second");
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGWINCH, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // given back at the end
}

}  // namespace
