// The checked writer of standard output and its first failure.
#include "tm_stdout.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tm_shutdown.h"

namespace {

int g_first_errno = 0;

void remember(int error) {
  if (error == EPIPE) tm_end_by_signal(SIGPIPE);
  if (g_first_errno == 0) g_first_errno = error != 0 ? error : EIO;
}

// A write made past this writer leaves only the stream's error flag, not its
// errno: the descriptor tells what became of it.
int cause_of_earlier_failure() {
  struct stat st;
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode) && ::poll(&out, 1, 0) == 1 &&
      (out.revents & POLLERR) != 0)
    return EPIPE;  // a pipe whose reader is gone
  if (::write(STDOUT_FILENO, "", 0) < 0) return errno;  // a full device, say
  return EIO;
}

}  // namespace

bool tm_write_stdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  remember(errno);
  return false;
}

std::string tm_stdout_failure() {
  if (std::fflush(stdout) != 0) remember(errno);
  if (std::ferror(stdout) && g_first_errno == 0) remember(cause_of_earlier_failure());
  return g_first_errno != 0 ? std::strerror(g_first_errno) : "";
}

bool tm_report_stdout_failure(const char* program) {
  const std::string failure = tm_stdout_failure();
  if (failure.empty()) return false;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, failure.c_str());
  return true;
}
