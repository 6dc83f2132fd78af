// xvfb.cpp: starting a private Xvfb, waiting until it accepts connections,
// and stopping it. Xvfb chooses its display number itself (-displayfd), so
// tests running in parallel never race for one.
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// One budget for both waits in start(): for the display number, and then for the first accepted
// connection.
constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory: "/a::/b" tries /a, then ., then /b.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Tries the socket file and Linux's abstract socket of the same name.
bool accepts_connections(int display) {
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%d", display);
  for (int abstract = 0; abstract < 2; ++abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // On the second pass the name starts one byte later, leaving a zero byte in front, which marks
    // an abstract address.
    std::memcpy(address.sun_path + abstract, name, std::strlen(name));
    // The exact length matters for the abstract name: it is not ended by a zero byte, so trailing
    // zeros would count as part of it and never match.
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + abstract + std::strlen(name));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    if (connected) return true;
  }
  return false;
}

std::string read_log(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Never below 0, because poll takes a negative timeout as waiting without end.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

// start() can fail with the server already running, so the child is stopped and reaped here;
// error_ and the log file stay until the object goes.
Xvfb::Xvfb(const XvfbOptions& options) {
  ok_ = start(options);
  if (!ok_) stop();
}

Xvfb::~Xvfb() {
  stop();
  // display_ is filled only when start() got to its end, the one case in which DISPLAY was changed
  // and has to be put back.
  if (!display_.empty()) {
    if (had_display_)
      setenv("DISPLAY", old_display_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

bool Xvfb::start(const XvfbOptions& options) {
  const std::string binary = find_in_path("Xvfb");
  if (binary.empty()) {
    error_ = "Xvfb is not installed (no Xvfb in PATH; the Debian package is xvfb)";
    return false;
  }
  char log_template[] = "/tmp/mivane-xvfb-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd < 0) {
    error_ = std::string("cannot create the Xvfb log file: ") + std::strerror(errno);
    return false;
  }
  log_path_ = log_template;
  // The server gets the log only as its stdout and stderr: dup2 does not pass the close-on-exec
  // flag on to its copies.
  fcntl(log_fd, F_SETFD, FD_CLOEXEC);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(log_fd);
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }

  std::vector<std::string> args = {binary,
                                   "-displayfd",
                                   std::to_string(ready[1]),
                                   "-screen",
                                   "0",
                                   std::to_string(options.width) + "x" +
                                       std::to_string(options.height) + "x" +
                                       std::to_string(options.depth),
                                   "-nolisten",
                                   "tcp",
                                   "-noreset"};
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must not change or move until execv. Building it
  // before the fork also spares the child any allocation.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(log_fd);
    close(ready[0]);
    close(ready[1]);
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // The server must not outlive a test that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come. The child then has
    // another parent, which shows by comparing with the pid noted before the fork.
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    fcntl(ready[1], F_SETFD, 0);  // the one descriptor Xvfb inherits on purpose
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(log_fd);
  // With this copy of the write end left open, read would never see end of file when Xvfb exits
  // early, and the loop below would wait out the whole timeout.
  close(ready[1]);

  // Xvfb writes its display number once it listens for connections.
  const auto deadline = Clock::now() + kStartTimeout;
  std::string number;
  bool complete = false;
  while (!complete) {
    pollfd fd{ready[0], POLLIN, 0};
    const int waited = poll(&fd, 1, remaining_ms(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) break;
    char buffer[32];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // The number may come in pieces: after "1" and then "02\n" only the newline shows that it is
    // 102 and not 1.
    number.append(buffer, size_t(got));
    complete = number.find('\n') != std::string::npos;
  }
  close(ready[0]);
  if (!complete) {
    error_ = "Xvfb did not report a display number (" + binary + "); its output:\n" +
             read_log(log_path_);
    return false;
  }
  const int display = std::atoi(number.c_str());
  while (!accepts_connections(display)) {
    if (remaining_ms(deadline) == 0) {
      error_ = "Xvfb on :" + std::to_string(display) + " accepts no connections; its output:\n" +
               read_log(log_path_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  display_ = ":" + std::to_string(display);
  if (const char* old = std::getenv("DISPLAY")) {
    had_display_ = true;
    old_display_ = old;
  }
  // Set last, so that a failed start leaves the environment as it was.
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void Xvfb::stop() {
  // Makes a second call harmless: after a failed start both the constructor and the destructor
  // come here, and pid_ is -1 by then.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    const pid_t done = waitpid(pid_, nullptr, WNOHANG);
    // An error other than EINTR means there is no such child left to wait for, so the loop ends as
    // if it had been reaped.
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      // Blocking is fine here, since SIGKILL cannot be ignored, and it leaves no zombie behind.
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}
