// display_loss_xvfb_test.cpp: losing the display under a running mivane: the
// program says so on standard error and exits 1, its CSV log still ends with
// one shutdown row; gui_main tells the loss apart from the user's close; and a
// write to a server that has gone is that loss, never a SIGPIPE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "background_process.h"
#include "gui_main.h"
#include "gui_window.h"
#include "headless_display.h"
#include "native/xcb_backend.h"
#include "run_process.h"
#include "temp_dir.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_caches.h"
#include "xvfb.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DisplayLoss, MivaneReportsItExitsOneAndLogsOneShutdownRow) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  TempDir dir;
  const std::string log = dir / "window.csv";
  BackgroundProcess app(MIVANE_BIN, {"--logging", log});
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult found = run_process(
      "/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", "mivane - util_slabform"},
      options);
  ASSERT_EQ(found.exit_status, 0) << found.err;

  xvfb.stop();
  EXPECT_EQ(app.wait(10), 1);
  EXPECT_EQ(app.err(), "mivane: lost the connection to the display\n");
  const std::string content = read_file(log);
  EXPECT_EQ(count_of(content, ",shutdown,"), 1u) << content;
  const std::vector<std::string> rows = read_lines(log);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.back().find(",mivane,shutdown,"), std::string::npos) << content;
}

// The descriptor of this process's connection to an X server, or -1.
int x_connection_fd() {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX)
      continue;
    const std::string path(peer.sun_path + 1, sizeof peer.sun_path - 1);  // abstract or not
    if (path.find("X11-unix/X") != std::string::npos) return fd;
  }
  return -1;
}

// In a child whose SIGPIPE has its default action: a mapped window is drawn
// into and flushed after the connection stopped taking writes (its sending
// side shut while the server is stopped, so nothing is read first), so the
// flush's write fails with EPIPE. The waits after it must bring the loss's
// close request, at once, and SIGPIPE must be unblocked again. In a batch of
// presents the write is the batch's end. Returns the child's exit status.
int flush_into_a_refused_write(int ready_fd, int go_fd, bool shm, bool batch) {
  signal(SIGPIPE, SIG_DFL);
  alarm(30);  // a hang ends the child instead of the test run
  native::set_headless(false);
  native::XcbOptions options;
  options.allow_shm = shm;
  native::set_default_xcb_options(options);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 10;
  const Window w = XCreateSimpleWindow(display, 1, 0, 0, 300, 200, 0, 0, 0xffffff);
  XMapWindow(display, w);
  XSync(display, False);
  char byte = 'r';
  if (write(ready_fd, &byte, 1) != 1 || read(go_fd, &byte, 1) != 1) return 11;
  if (shutdown(x_connection_fd(), SHUT_WR) != 0) return 12;
  if (batch) TMXBatchPresents(display, True);
  for (uint32_t colour = 1; colour <= 3; ++colour) {
    XSetForeground(display, TMXDefaultGC(display, 0), colour);
    XFillRectangle(display, w, TMXDefaultGC(display, 0), 0, 0, 300, 200);
    XFlush(display);
  }
  if (batch) TMXBatchPresents(display, False);
  for (int wait = 0; wait < 2; ++wait) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.window != 0) return 13;
  }
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  return sigismember(&blocked, SIGPIPE) ? 14 : 0;  // the mask is the program's again
}

struct Refusal {
  bool shm, batch;
};
class RefusedWrite : public ::testing::TestWithParam<Refusal> {};
INSTANTIATE_TEST_SUITE_P(Presentation, RefusedWrite,
                         ::testing::Values(Refusal{true, false}, Refusal{false, false},
                                           Refusal{true, true}, Refusal{false, true}),
                         [](const auto& info) {
                           return std::string(info.param.shm ? "Shm" : "PutImage") +
                                  (info.param.batch ? "Batched" : "");
                         });

TEST_P(RefusedWrite, IsTheLostConnectionNotASigpipe) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(flush_into_a_refused_write(ready[1], go[0], GetParam().shm, GetParam().batch));
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  const bool ready_seen = read(ready[0], &byte, 1) == 1;
  kill(xvfb.pid(), SIGSTOP);  // reads nothing, closes nothing, until the child is done
  EXPECT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  kill(xvfb.pid(), SIGCONT);
  close(ready[0]);
  close(go[1]);
  ASSERT_TRUE(ready_seen) << "the child could not open its window";
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// On the headless backend: the backend's quit is the lost connection.
// gui_main closes the display; the caches hold its fonts, so they are emptied.
class GuiMainEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opts = TmOptions{};
    g_theme = nullptr;
    g_display = open_headless_display();
    ASSERT_NE(g_display, nullptr);
  }
  void TearDown() override {
    g_display = nullptr;
    xf::font_cache().clear();
    xf::text_width_cache().clear();
    xf::color_cache().clear();
  }

  // Posts `message` once gui_main has created its window.
  static std::thread post_when_shown(void (*post)(native::HeadlessBackend&,
                                                  native::NativeWindow*)) {
    native::HeadlessBackend* backend = native::HeadlessBackend::current();
    return std::thread([backend, post] {
      native::NativeWindow* window = nullptr;
      while ((window = backend->last_window()) == nullptr || !backend->shown(window))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      post(*backend, window);
    });
  }
};

TEST_F(GuiMainEnd, ReturnsOneWhenTheConnectionIsLost) {
  std::thread poster = post_when_shown(
      [](native::HeadlessBackend& backend, native::NativeWindow*) { backend.post_quit(); });
  EXPECT_EQ(gui_main(), 1);
  poster.join();
}

TEST_F(GuiMainEnd, ReturnsZeroWhenTheUserCloses) {
  std::thread poster = post_when_shown(
      [](native::HeadlessBackend& backend, native::NativeWindow* window) {
        backend.post_close(window);
      });
  EXPECT_EQ(gui_main(), 0);
  poster.join();
}

}  // namespace
