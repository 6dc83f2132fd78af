// fork/exec with three pipes and a poll loop that feeds stdin, drains both
// outputs, sends the optional signal and enforces the timeout.
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

// Runs a program to its end and collects its output and its exit status or ending signal. The
// argument and environment arrays are built first, then the child is forked onto three pipes. One
// poll loop serves the pipes until both outputs close, so neither side can block the other for
// good, and a second loop reaps the child. Both loops measure the timeout from the same start
// time.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  auto named = [](const std::string& entry, const std::string& name) {
    // The "=" check keeps longer names apart: PATH matches PATH=/bin but not PATHS=/bin.
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const std::string& name : options.env_unset) drop = drop || named(entry, name);
    // Inherited entries that env_set names go too, or the child would get the name twice, old
    // value first.
    for (const auto& kv : options.env_set) drop = drop || named(entry, kv.first);
    if (!drop) env.push_back(entry);
  }
  for (const auto& kv : options.env_set) env.push_back(kv.first + "=" + kv.second);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers lead into the strings themselves, so the vector must outlive the exec and stay
  // unchanged.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  RunResult result;
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(options);
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "run_process: pipe failed";
    return result;
  }
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading stdin must not end us
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
    if (options.stdin_text) {
      dup2(in[0], 0);
    } else {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      if (null_fd > 0) close(null_fd);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  // While this process held a copy of a write end, the reads below would never see end of file and
  // the loop would last until the timeout.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = "run_process: fork failed";
    return result;
  }

  const std::string input = options.stdin_text.value_or("");
  std::size_t written = 0;
  int in_fd = in[1];
  if (!options.stdin_text || input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A write then takes only what fits in the pipe; a blocking one could wait on a child that is
    // itself stuck on full output.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out[0], err_fd = err[0];
  // Signal 0 means none is wanted, so it counts as already sent.
  bool signalled = options.signal == 0;
  const Clock::time_point start = Clock::now();

  while (out_fd >= 0 || err_fd >= 0) {
    const double elapsed = seconds_since(start);
    if (elapsed >= options.timeout_seconds) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (!signalled && elapsed >= options.signal_after_seconds) {
      kill(pid, options.signal);
      signalled = true;
    }
    double next = options.timeout_seconds - elapsed;
    if (!signalled) next = std::min(next, options.signal_after_seconds - elapsed);
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // Kept between 1 ms and 1 s: with 0.25 s left poll waits 250 ms, with 30 s left 1000 ms, and a
    // remainder below 1 ms still waits rather than spinning.
    const int wait_ms = static_cast<int>(std::max(1.0, std::min(next, 1.0) * 1000));
    if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
    char buffer[65536];
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? out_fd : err_fd;
      // A closed pipe with nothing left reports POLLHUP without POLLIN, and must still be read to
      // reach the end of file.
      if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A child that closed its stdin makes write fail with EPIPE; the rest of the input is then
      // given up as if written.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);

  // A child that closed its outputs may still run: the timeout holds here too.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    // After the kill the loop goes on until waitpid has reaped the child.
    if (done == 0 && seconds_since(start) >= options.timeout_seconds && !result.timed_out) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    if (done == 0) usleep(1000);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}
