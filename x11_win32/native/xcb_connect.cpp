// xcb_connect.cpp: what keeps the X connection from hurting the program when
// the server misbehaves: writes to a server that has gone end in XCB's
// connection error, never in SIGPIPE.
#include <signal.h>

#include <cerrno>
#include <ctime>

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

SigpipeShield::SigpipeShield() {
  const sigset_t pipe = only_sigpipe();
  shielding_ = pthread_sigmask(SIG_BLOCK, &pipe, &previous_) == 0 &&
               !sigismember(&previous_, SIGPIPE);
}

// A SIGPIPE this thread's writes raised is pending on this thread alone; it is
// taken here, so unblocking cannot deliver it.
SigpipeShield::~SigpipeShield() {
  if (!shielding_) return;
  const sigset_t pipe = only_sigpipe();
  const timespec now{};
  while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace native::xcb
