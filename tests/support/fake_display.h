// fake_display.h: an X display of the test's own, for servers that take the
// connection and then fall silent: one that never answers at all, and one
// that passes its clients on to a real server but stops answering once the
// connection's set-up has been answered. It listens on Linux's abstract
// socket namespace, where XCB looks first, so it needs no files.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FakeDisplay {
 public:
  // `upstream`: empty for a display that never answers; else the real
  // server (":N") whose answer to each client's set-up alone is passed on.
  explicit FakeDisplay(const std::string& upstream = "");
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

  bool ok() const { return listener_ >= 0; }
  const std::string& display() const { return display_; }  // ":N"
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::string display_;
  int upstream_number_ = -1;  // -1: never answer
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::thread thread_;
};
