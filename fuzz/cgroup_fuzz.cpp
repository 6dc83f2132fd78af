// Fuzzes the readers of the cgroup texts behind the JSON stream's CPU limit:
// any /proc/self/cgroup text gives no path or an absolute one that stays
// inside the hierarchy, and any cpu.max text no limit or a positive one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "cpu_limits.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Whether a component of the path is "..", looked at one component at a time.
bool has_parent_step(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto path = cgroup_v2_path(text)) {
    check(!path->empty() && (*path)[0] == '/' && !has_parent_step(*path));
    check(path->find('\n') == std::string::npos);
  }
  if (const auto cpus = cpu_max_limit(text)) check(std::isfinite(*cpus) && *cpus > 0);
  return 0;
}
