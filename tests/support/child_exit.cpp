// A polled waitpid: the tests' children are few and short-lived.
#include "child_exit.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int wait_exit(pid_t pid, double deadline, int& term_signal) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFSIGNALED(status)) term_signal = WTERMSIG(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (monotonic_seconds() >= deadline) return -2;
    usleep(2000);
  }
}
