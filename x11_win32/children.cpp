// children.cpp: the child-process registry: pid -> pid file descriptor,
// polled without blocking and killed on request. A child ended by a signal
// (our kill included) reports status 1, as a process terminated with code 1.
// A kill returns once the child has ended (or after a second), so the very
// next poll reports it.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "display_internal.h"

using namespace x11w;

namespace {

// Lives for the whole program; XCloseDisplay leaves it alone.
std::map<int32_t, int> g_children;

// Direct system calls: this C library's <sys/pidfd.h> lacks C linkage for C++.
int pidfd_open(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0u)); }
int pidfd_send_signal(int pidfd, int sig) {
  return int(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u));
}

// SIGKILL through the pid file descriptor when there is one (no pid-reuse
// race); by pid only for a positive pid, never a process group.
bool kill_process(int32_t pid, int pidfd) {
  if (pidfd >= 0 && pidfd_send_signal(pidfd, SIGKILL) == 0) return true;
  if (pidfd >= 0 && errno != EBADF && errno != ENOSYS) return false;
  return pid > 0 && kill(pid, SIGKILL) == 0;
}

// How long a kill waits for the child to end, so that the next poll reports it.
constexpr auto kKillWait = std::chrono::seconds(1);

// Returns once the process has ended (it is then a zombie for the poll to reap)
// or the wait is over; through a pid file descriptor of its own, since the
// registered one may be missing.
void wait_for_end(int32_t pid) {
  const int pidfd = pidfd_open(pid);
  if (pidfd < 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kKillWait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd ended{pidfd, POLLIN, 0};
    if (poll(&ended, 1, int(left.count())) >= 0 || errno != EINTR) break;  // ended or timed out
  }
  close(pidfd);
}

}  // namespace

extern "C" {

int tm_win32_register_child(int32_t pid, int process) {
  Lock lock(g_mu);
  g_children[pid] = process;
  return 0;
}

int tm_win32_child_exited(int32_t pid, int32_t* status) {
  Lock lock(g_mu);
  const auto found = g_children.find(pid);
  if (found == g_children.end() || pid <= 0) return -1;
  int raw = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &raw, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return -1;
  if (waited == 0) return 0;
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
  if (found->second >= 0) close(found->second);
  g_children.erase(found);
  return pid;
}

int tm_win32_kill_child(int32_t pid) {
  Lock lock(g_mu);
  const auto found = g_children.find(pid);
  if (found != g_children.end()) {
    if (!kill_process(pid, found->second)) return -1;
    wait_for_end(pid);
    return 0;
  }
  const int pidfd = pidfd_open(pid);
  if (pidfd < 0) return -1;
  const bool killed = kill_process(pid, pidfd);
  close(pidfd);
  return killed ? 0 : -1;
}

}  // extern "C"
