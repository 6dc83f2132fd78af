// A polled waitpid: the tests' children are few and short-lived.
#include "child_exit.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Gives the process runners a clock, an argv builder and a child handle. Child::wait polls every 2
// ms against a deadline on that clock, and reaped_ then keeps signal() and the destructor off a
// pid the system may have reused.
double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<char*> exec_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

pid_t Child::fork() { return pid_ = ::fork(); }

void Child::signal(int sig) const {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

int Child::wait(double deadline) {
  if (pid_ <= 0) return -1;
  for (;;) {
    int status = 0;
    // Polled before the deadline is checked, so a child that has already exited is reaped even
    // when the deadline has passed.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (monotonic_seconds() >= deadline) return -2;
    usleep(2000);
  }
}
