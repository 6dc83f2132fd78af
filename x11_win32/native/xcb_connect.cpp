// xcb_connect.cpp: what keeps the X connection from hurting the program when
// the server misbehaves: a server that takes the connection and never answers
// ends the open at a deadline, and writes to a server that has gone end in
// XCB's connection error, never in SIGPIPE.
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "xcb_internal.h"

namespace native::xcb {

namespace {

sigset_t only_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

// What the caller and the connecting thread share; the thread may outlive
// the caller's interest, so the last of the two releases it.
struct SetUpDeadline::Shared {
  std::mutex mu;
  std::condition_variable changed;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
  bool connected = false;  // xcb_connect has returned
  bool finished = false;   // the caller is done with the set-up, or gave up waiting
  bool expired = false;    // the deadline passed first: the socket was shut
};

SetUpDeadline::SetUpDeadline(std::chrono::steady_clock::time_point deadline)
    : deadline_(deadline), shared_(std::make_shared<Shared>()) {}

SetUpDeadline::~SetUpDeadline() { finish(); }

// xcb_connect takes no time limit and waits for the server's answer for good,
// so it runs on a thread of its own, which then keeps the deadline for the
// round trips after it: shutting the socket down ends every wait for a reply
// with the connection's error. A thread still connecting at the deadline is
// left to finish alone and closes what it got.
xcb_connection_t* SetUpDeadline::connect(int* screen) {
  const char* display = std::getenv("DISPLAY");  // read here: setenv is not thread-safe
  std::optional<std::string> name;
  if (display) name = display;
  try {
    std::thread([shared = shared_, name, deadline = deadline_] {
      const SigpipeShield shield;  // the set-up request is written here
      int screen = 0;
      xcb_connection_t* c = xcb_connect(name ? name->c_str() : nullptr, &screen);
      std::unique_lock<std::mutex> lock(shared->mu);
      if (shared->finished) {
        lock.unlock();
        xcb_disconnect(c);
        return;
      }
      shared->connection = c;
      shared->screen = screen;
      shared->connected = true;
      shared->changed.notify_all();
      if (shared->changed.wait_until(lock, deadline, [&] { return shared->finished; })) return;
      shared->expired = true;
      if (!xcb_connection_has_error(c)) shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;  // no thread to wait with: as if no server answered
  }
  std::unique_lock<std::mutex> lock(shared_->mu);
  if (!shared_->changed.wait_until(lock, deadline_, [this] { return shared_->connected; })) {
    shared_->finished = true;
    return nullptr;
  }
  *screen = shared_->screen;
  return shared_->connection;
}

bool SetUpDeadline::finish() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->finished = true;
  shared_->changed.notify_all();
  return shared_->expired;
}

// Shields of this thread alive now: only the outermost changes the mask, so
// the calls within a long one cost no system calls.
thread_local int t_shields = 0;

SigpipeShield::SigpipeShield() {
  outermost_ = t_shields++ == 0;
  if (!outermost_) return;
  const sigset_t pipe = only_sigpipe();
  shielding_ = pthread_sigmask(SIG_BLOCK, &pipe, &previous_) == 0 &&
               !sigismember(&previous_, SIGPIPE);
}

// A SIGPIPE this thread's writes raised is pending on this thread alone; it is
// taken here, so unblocking cannot deliver it.
SigpipeShield::~SigpipeShield() {
  --t_shields;
  if (!shielding_) return;
  const sigset_t pipe = only_sigpipe();
  const timespec now{};
  while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace native::xcb
