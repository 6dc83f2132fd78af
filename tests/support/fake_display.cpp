// fake_display.cpp: the listener and the one thread that serves every client
// of a fake display: it reads what they send, and either drops it or passes
// it on to the real server, of whose answers only the first (the set-up's)
// goes back.
#include "fake_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The abstract socket of display `number`, named as the file socket would be.
sockaddr_un abstract_address(int number, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  char name[64];
  const int size = std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%d", number);
  std::memcpy(address.sun_path + 1, name, size_t(size));
  length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(size));
  return address;
}

// The real server's abstract socket, else its file socket.
int connect_to(int number) {
  for (int abstract = 1; abstract >= 0; --abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t length = 0;
    sockaddr_un address = abstract_address(number, length);
    if (!abstract) std::memmove(address.sun_path, address.sun_path + 1, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length - (abstract ? 0 : 1)) == 0)
      return fd;
    close(fd);
  }
  return -1;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

// One client, and its connection to the real server (-1: none).
struct Link {
  int client = -1;
  int server = -1;
  std::string answer;  // the server's first bytes, until the set-up's answer is whole
  bool answered = false;
  bool open = true;
};

// The set-up's answer: 8 bytes, then as many 4-byte units as bytes 6 and 7
// say (in the client's byte order, little-endian here).
size_t answer_length(const std::string& bytes) {
  if (bytes.size() < 8) return 0;
  return 8 + 4 * (size_t(uint8_t(bytes[6])) | size_t(uint8_t(bytes[7])) << 8);
}

// Passes on to the client what completes the set-up's answer, nothing after.
void from_server(Link& link, const char* data, size_t size) {
  if (link.answered) return;
  link.answer.append(data, size);
  const size_t whole = answer_length(link.answer);
  if (whole == 0 || link.answer.size() < whole) return;
  link.answered = true;
  if (!write_all(link.client, link.answer.data(), whole)) link.open = false;
}

}  // namespace

FakeDisplay::FakeDisplay(const std::string& upstream) {
  if (!upstream.empty()) upstream_number_ = std::atoi(upstream.c_str() + 1);
  if (pipe2(stop_, O_CLOEXEC) != 0) return;
  // Far above what Xvfb's -displayfd picks for the tests' own servers.
  for (int number = 700 + getpid() % 200; number < 2000 && listener_ < 0; ++number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = abstract_address(number, length);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        listen(fd, 8) == 0) {
      listener_ = fd;
      display_ = ":" + std::to_string(number);
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

FakeDisplay::~FakeDisplay() {
  if (thread_.joinable()) {
    if (write(stop_[1], "x", 1) != 1) std::abort();
    thread_.join();
  }
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

void FakeDisplay::serve() {
  std::vector<Link> links;
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Link& link : links) {
      fds.push_back({link.client, POLLIN, 0});
      fds.push_back({link.server, POLLIN, 0});  // -1 is left out by poll
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    for (size_t i = 0; i < links.size(); ++i) {
      Link& link = links[i];
      if (fds[2 + 2 * i].revents) {
        const ssize_t got = read(link.client, buffer, sizeof buffer);
        if (got <= 0 || (link.server >= 0 && !write_all(link.server, buffer, size_t(got))))
          link.open = false;
      }
      if (link.open && fds[3 + 2 * i].revents) {
        const ssize_t got = read(link.server, buffer, sizeof buffer);
        if (got <= 0)
          link.open = false;
        else
          from_server(link, buffer, size_t(got));
      }
    }
    for (auto it = links.begin(); it != links.end();) {
      if (it->open) {
        ++it;
        continue;
      }
      close(it->client);
      if (it->server >= 0) close(it->server);
      it = links.erase(it);
    }
    if (fds[1].revents) {
      Link link;
      link.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (link.client < 0) continue;
      if (upstream_number_ >= 0) link.server = connect_to(upstream_number_);
      links.push_back(link);
      ++connections_;
    }
  }
  for (const Link& link : links) {
    close(link.client);
    if (link.server >= 0) close(link.server);
  }
}
