// children_test.cpp: the child registry with real child processes: polling
// without blocking, exit statuses, kills, unregistered pids, re-registration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "x11_win32.h"

namespace {

int pidfd_open(pid_t pid, unsigned flags) { return int(syscall(SYS_pidfd_open, pid, flags)); }

// Starts `sh -c script` and returns its pid.
pid_t spawn(const char* script) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

pid_t spawn_registered(const char* script) {
  const pid_t pid = spawn(script);
  EXPECT_GT(pid, 0);
  const int pidfd = pidfd_open(pid, 0);
  EXPECT_GE(pidfd, 0);
  EXPECT_EQ(tm_win32_register_child(pid, pidfd), 0);
  return pid;
}

// Polls until the child is reported, for at most ten seconds.
int poll_until_exited(pid_t pid, int32_t* status) {
  for (int i = 0; i < 1000; ++i) {
    const int result = tm_win32_child_exited(pid, status);
    if (result != 0) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(Children, ReportsTheLowEightBitsOfTheExitCodeOnce) {
  struct Case {
    const char* script;
    int32_t status;
  } cases[] = {{"exit 3", 3}, {"exit 0", 0}, {"exit 300", 44}, {"kill -9 $$", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const pid_t pid = spawn_registered(c.script);
    int32_t status = -7;
    EXPECT_EQ(poll_until_exited(pid, &status), pid);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(tm_win32_child_exited(pid, &status), -1) << "reported once, then forgotten";
  }
}

TEST(Children, RunningChildReportsZeroAndKeepsStatus) {
  const pid_t pid = spawn_registered("exec sleep 30");
  int32_t status = -7;
  EXPECT_EQ(tm_win32_child_exited(pid, &status), 0);
  EXPECT_EQ(status, -7);
  EXPECT_EQ(tm_win32_child_exited(pid, nullptr), 0);

  EXPECT_EQ(tm_win32_kill_child(pid), 0);
  EXPECT_EQ(poll_until_exited(pid, &status), pid);
  EXPECT_EQ(status, 1) << "a killed child reports 1";
}

// The kill waits for the child to end, so the very next poll reports it;
// also when the child was registered without a pid file descriptor.
TEST(Children, PollRightAfterAKillReportsTheExit) {
  for (const bool with_pidfd : {true, false}) {
    SCOPED_TRACE(with_pidfd ? "pidfd" : "no pidfd");
    const pid_t pid = spawn("exec sleep 30");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(tm_win32_register_child(pid, with_pidfd ? pidfd_open(pid, 0) : -1), 0);
    EXPECT_EQ(tm_win32_kill_child(pid), 0);
    int32_t status = -7;
    EXPECT_EQ(tm_win32_child_exited(pid, &status), pid);
    EXPECT_EQ(status, 1);
    if (status == -7) poll_until_exited(pid, nullptr);  // reap it anyway
  }
}

TEST(Children, NullStatusStillReportsTheExit) {
  const pid_t pid = spawn_registered("exit 5");
  EXPECT_EQ(poll_until_exited(pid, nullptr), pid);
}

TEST(Children, UnknownPidsAreRefused) {
  int32_t status = -7;
  EXPECT_EQ(tm_win32_child_exited(999999999, &status), -1);
  EXPECT_EQ(status, -7);
  EXPECT_EQ(tm_win32_kill_child(999999999), -1);
  // Never a process group or every process.
  EXPECT_EQ(tm_win32_kill_child(0), -1);
  EXPECT_EQ(tm_win32_kill_child(-1), -1);
}

TEST(Children, KillingAnUnregisteredProcessEndsIt) {
  const pid_t pid = spawn("exec sleep 30");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(tm_win32_kill_child(pid), 0);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(raw));
  EXPECT_EQ(WTERMSIG(raw), SIGKILL);
  EXPECT_EQ(tm_win32_child_exited(pid, nullptr), -1) << "killing does not register it";
}

TEST(Children, RegisteringTwiceKeepsTheSecondHandle) {
  const pid_t pid = spawn("exec sleep 30");
  const int first = pidfd_open(pid, 0), second = pidfd_open(pid, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(tm_win32_register_child(pid, first), 0);
  EXPECT_EQ(tm_win32_register_child(pid, second), 0);
  EXPECT_EQ(tm_win32_kill_child(pid), 0);
  int32_t status = -7;
  EXPECT_EQ(poll_until_exited(pid, &status), pid);
  EXPECT_EQ(status, 1);
  // The registry closed the second handle; the first is still ours.
  EXPECT_EQ(fcntl(second, F_GETFD), -1);
  EXPECT_NE(fcntl(first, F_GETFD), -1);
  close(first);
}

TEST(Children, AChildThatIsNotOursCannotBeRead) {
  // Our parent is alive but not our child: its exit status is not ours to read.
  const pid_t parent = getppid();
  tm_win32_register_child(parent, pidfd_open(parent, 0));
  EXPECT_EQ(tm_win32_child_exited(parent, nullptr), -1);
  EXPECT_EQ(tm_win32_child_exited(parent, nullptr), -1) << "the entry stays";
}

}  // namespace
