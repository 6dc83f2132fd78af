// child_exit.h: the monotonic clock in seconds, and a forked child of the
// runners of the programs under test, waited for with a deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

double monotonic_seconds();

// The argv of `program args...` for execv; it points into both.
std::vector<char*> exec_argv(const std::string& program, const std::vector<std::string>& args);

// A child of this process, killed and reaped if it still runs when this ends.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // fork(), kept: 0 in the child, -1 when it failed.
  pid_t fork();
  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Waits until the child exits or monotonic_seconds() reaches `deadline`:
  // its exit status, -1 when a signal ended it (term_signal()) or without a
  // child, or -2 at the deadline, the child still unreaped.
  int wait(double deadline);
  int term_signal() const { return term_signal_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int term_signal_ = 0;
};
