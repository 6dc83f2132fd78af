// address_limit.h: lets a test's death-test child grow its address space only
// a little more (as under `ulimit -v`), so that large allocations fail there
// the way they fail for a user with such a limit.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// AddressSanitizer reserves terabytes of address space for itself.
#if defined(__SANITIZE_ADDRESS__)
#define MIVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVANE_UNDER_ASAN 1
#endif
#endif

// The address space this process has mapped, in bytes.
inline size_t mapped_bytes() {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// From now on this process may map at most `headroom` more bytes.
inline bool limit_address_space(size_t headroom) {
  const rlimit limit{mapped_bytes() + headroom, RLIM_INFINITY};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
