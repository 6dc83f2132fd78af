// The checked writer of standard output and its first failure.
#include "tm_stdout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int g_first_errno = 0;

void remember(int error) {
  if (g_first_errno == 0) g_first_errno = error != 0 ? error : EIO;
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
  // A write made past this writer leaves only the stream's error flag, not its errno.
  if (std::ferror(stdout)) remember(EIO);
  return g_first_errno != 0 ? std::strerror(g_first_errno) : "";
}
