// The shutdown actions and the end by a signal.
#include "tm_shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct Actions {
  std::mutex mu;
  std::vector<void (*)()> list;
};

Actions& actions() {
  static Actions* registry = new Actions;  // never destroyed: usable until the very end
  return *registry;
}

}  // namespace

void tm_at_shutdown(void (*action)()) {
  Actions& all = actions();
  std::lock_guard<std::mutex> lock(all.mu);
  all.list.push_back(action);
}

void tm_run_shutdown_actions() {
  Actions& all = actions();
  std::vector<void (*)()> list;
  {
    std::lock_guard<std::mutex> lock(all.mu);
    list = all.list;
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

void tm_end_by_signal(int sig) {
  // An action that itself ends up here (a write to the same closed pipe) must
  // not loop; another thread ending at once runs them too, and waits on their locks.
  static thread_local bool ending = false;
  if (!ending) {
    ending = true;
    tm_run_shutdown_actions();
  }
  std::fflush(stderr);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  _exit(128 + sig);  // a signal whose default is to go on
}
