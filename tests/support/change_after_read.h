// Changes a file while a program is between two readings of it, after it has
// been read a given number of times: for a reader that opens the file for
// every reading, a new file takes its name once it was closed; for one that
// keeps it open, the file is rewritten in place once it was read (then the
// new content must not be longer than the old, or the reader could still
// find its tail at the end of the reading it is finishing).
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "temp_dir.h"

class ChangeAfterRead {
 public:
  enum class How { replace, rewrite };

  // Gives up after 10 s without a reading.
  ChangeAfterRead(const std::string& path, const std::string& next, int reads = 1,
                  How how = How::replace)
      : watch_(inotify_init1(IN_CLOEXEC)) {
    inotify_add_watch(watch_, path.c_str(), how == How::replace ? IN_CLOSE_NOWRITE : IN_ACCESS);
    changer_ = std::thread([this, path, next, reads, how] {
      if (!wait_for_events(reads)) return;
      if (how == How::rewrite) {
        write_file(path, next);
        return;
      }
      write_file(path + ".next", next);
      std::rename((path + ".next").c_str(), path.c_str());
    });
  }
  ~ChangeAfterRead() {
    changer_.join();
    close(watch_);
  }
  ChangeAfterRead(const ChangeAfterRead&) = delete;
  ChangeAfterRead& operator=(const ChangeAfterRead&) = delete;

 private:
  bool wait_for_events(int count) {
    for (int seen = 0; seen < count;) {
      pollfd fd{watch_, POLLIN, 0};
      if (poll(&fd, 1, 10000) != 1) return false;
      alignas(inotify_event) char events[4096];
      const ssize_t n = read(watch_, events, sizeof events);
      for (ssize_t at = 0; at < n; ++seen) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

  int watch_;
  std::thread changer_;
};
