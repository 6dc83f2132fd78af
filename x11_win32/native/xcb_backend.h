// xcb_backend.h: choices and counters of the XCB backend that tests and
// benchmarks reach; the backend itself is opened through backend.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backend.h"

namespace native {

struct XcbOptions {
  bool allow_shm = true;  // false: always plain put-image requests
  // How long the connection's set-up and its first round trips may take: a
  // server that takes the connection and never answers is no server.
  std::chrono::milliseconds set_up_limit{5000};
};

// Connects to the X server named by DISPLAY; null when none can be reached
// or its screen cannot show our pixels. A cause the user can act on (a
// screen without the visual we need) is then put in `why`.
std::unique_ptr<Backend> open_xcb_backend(const XcbOptions& options, std::string* why = nullptr);

// The core protocol's predefined atom of that name ("CARDINAL": 6), which no
// server needs to be asked for; 0 for every other name.
uint32_t predefined_atom(std::string_view name);

// Test hook: the options open_xcb_backend() (and so XOpenDisplay) uses.
void set_default_xcb_options(const XcbOptions& options);

struct XcbStats {
  bool shm = false;              // the server's MIT-SHM is in use
  uint64_t presents = 0;         // present() calls that sent pixels
  uint64_t shm_puts = 0;         // ShmPutImage requests
  uint64_t put_requests = 0;     // PutImage requests (strips)
  uint64_t bytes_sent = 0;       // pixel bytes copied into segments or requests
  uint32_t max_request_bytes = 0;
};

// The counters of an XCB backend; false for any other backend.
bool xcb_stats(const Backend& backend, XcbStats& out);

// Waits until the server has handled every request sent so far (one round
// trip); nothing for other backends. For benchmarks and tests.
void xcb_round_trip(Backend& backend);

}  // namespace native
