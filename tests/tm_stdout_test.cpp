// Standard output that fails, in a child process whose stdout is a pipe
// without a reader or a full device: through the checked writer or past it,
// a closed pipe ends the child by SIGPIPE after the shutdown actions (latest
// first), any other failure is kept as the system's text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "temp_dir.h"
#include "tm_shutdown.h"
#include "tm_stdout.h"

namespace {

int g_marks = -1;  // the child's record of its shutdown actions
void mark_first() { (void)!::write(g_marks, "1", 1); }
void mark_second() { (void)!::write(g_marks, "2", 1); }

enum class Target { closed_pipe, full_device };

struct Outcome {
  int signal = 0;       // that ended the child, or 0
  std::string failure;  // what tm_stdout_failure said, when it returned
  std::string marks;    // the shutdown actions that ran, in order
};

// A child with stdout on `target` writes a line through the checked writer
// (or straight to the stream, as code that bypasses it does), then asks for
// the failure.
Outcome run_child(Target target, bool past_the_writer) {
  TempDir dir;
  const std::string marks = dir / "marks", failure = dir / "failure";
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);  // as the program has it
    int out = -1;
    if (target == Target::closed_pipe) {
      int ends[2];
      if (pipe(ends) != 0) _exit(100);
      ::close(ends[0]);
      out = ends[1];
    } else {
      out = ::open("/dev/full", O_WRONLY);
    }
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(101);
    g_marks = ::open(marks.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    tm_at_shutdown(mark_first);
    tm_at_shutdown(mark_second);
    if (past_the_writer) {
      std::fputs("line\n", stdout);
      std::fflush(stdout);
    } else {
      tm_write_stdout("line\n");
    }
    const std::string text = tm_stdout_failure();
    FILE* saved = std::fopen(failure.c_str(), "w");
    if (saved == nullptr) _exit(102);
    std::fputs(text.c_str(), saved);
    std::fclose(saved);
    _exit(0);
  }
  Outcome outcome;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  else EXPECT_EQ(WEXITSTATUS(status), 0);
  outcome.failure = read_file(failure);
  outcome.marks = read_file(marks);
  return outcome;
}

TEST(TmStdout, FailuresOfStandardOutput) {
  struct Case {
    Target target;
    bool past_the_writer;
    int signal;
    std::string failure, marks;
  } cases[] = {
      {Target::closed_pipe, false, SIGPIPE, "", "21"},
      {Target::closed_pipe, true, SIGPIPE, "", "21"},
      {Target::full_device, false, 0, "No space left on device", ""},
      {Target::full_device, true, 0, "No space left on device", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target == Target::closed_pipe ? "closed pipe" : "full device") +
                 (c.past_the_writer ? ", past the writer" : ""));
    const Outcome o = run_child(c.target, c.past_the_writer);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_EQ(o.failure, c.failure);
    EXPECT_EQ(o.marks, c.marks);
  }
}

}  // namespace
