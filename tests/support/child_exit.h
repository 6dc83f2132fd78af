// child_exit.h: the monotonic clock in seconds and the wait for a child's
// exit with a deadline, for the runners of the programs under test.
#pragma once

#include <sys/types.h>

double monotonic_seconds();

// Waits until `pid` exits or monotonic_seconds() reaches `deadline`: its exit
// status, -1 when a signal ended it (that signal in `term_signal`), or -2 at
// the deadline, the child still unreaped.
int wait_exit(pid_t pid, double deadline, int& term_signal);
