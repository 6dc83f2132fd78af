// fork/exec with stdout and stderr redirected into the process's temp dir.
#include "background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "child_exit.h"

// Starts the program in a forked child whose input is /dev/null and whose output goes to two files
// in dir_. The start time is taken just before the fork, and wait() measures the run from it.
BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& env_set) {
  const std::string out_path = dir_ / "out", err_path = dir_ / "err";
  std::vector<char*> argv = exec_argv(program, args);
  started_ = monotonic_seconds();
  if (child_.fork() == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execv keeps ignored signals ignored, so the defaults must be set before it.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    for (const auto& kv : env_set) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

int BackgroundProcess::wait(double timeout_seconds) {
  const int status = child_.wait(monotonic_seconds() + timeout_seconds);
  // After a timeout (-2) the program still runs, so no duration is stored and a later wait() can
  // set it.
  if (status != -2) run_seconds_ = monotonic_seconds() - started_;
  return status;
}
