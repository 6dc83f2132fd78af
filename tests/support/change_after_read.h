// Changes a file while a program is between two readings of it: after it has
// been read (opened and closed) a given number of times, the file is replaced
// by new content, or removed.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "temp_dir.h"

class ChangeAfterRead {
 public:
  // `next` empty: the file is removed. Gives up after 10 s without a read.
  ChangeAfterRead(const std::string& path, std::optional<std::string> next, int reads = 1)
      : watch_(inotify_init1(IN_CLOEXEC)) {
    inotify_add_watch(watch_, path.c_str(), IN_CLOSE_NOWRITE);
    changer_ = std::thread([this, path, next, reads] {
      if (!wait_for_reads(reads)) return;
      if (!next) {
        std::remove(path.c_str());
        return;
      }
      write_file(path + ".next", *next);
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
  bool wait_for_reads(int reads) {
    for (int seen = 0; seen < reads;) {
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
