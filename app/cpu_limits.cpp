// CPU affinity and the cgroup v2 CPU limit.
#include "cpu_limits.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The whole of a small file (procfs and cgroupfs report no size); false when
// it cannot be opened or read.
bool read_small_file(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char buffer[4096];
  text.clear();
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20))
    text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

// A positive whole number of decimal digits at `p`, which then points past it.
bool read_positive(const char*& p, unsigned long long& value) {
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(p, &end, 10);
  p = end;
  return errno == 0 && value > 0;
}

bool climbs(const std::string& path) {
  for (std::size_t at = path.find("/.."); at != std::string::npos; at = path.find("/..", at + 1))
    if (at + 3 == path.size() || path[at + 3] == '/') return true;
  return false;
}

// The parent of a cgroup path: "/a/b" -> "/a" -> "" (the root).
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::vector<int> cpu_affinity() {
  std::vector<int> cpus;
  // The kernel refuses a mask smaller than its own: grow until it fits.
  for (int bits = CPU_SETSIZE; bits <= (1 << 22); bits *= 2) {
    const std::size_t size = CPU_ALLOC_SIZE(bits);
    std::vector<unsigned long> words(size / sizeof(unsigned long) + 1);
    auto* set = reinterpret_cast<cpu_set_t*>(words.data());
    if (sched_getaffinity(0, size, set) == 0) {
      for (int cpu = 0; cpu < bits; ++cpu)
        if (CPU_ISSET_S(cpu, size, set)) cpus.push_back(cpu);
      return cpus;
    }
    if (errno != EINVAL) break;
  }
  return cpus;
}

std::optional<std::string> cgroup_v2_path(const std::string& proc_cgroup) {
  for (std::size_t start = 0; start < proc_cgroup.size();) {
    std::size_t end = proc_cgroup.find('\n', start);
    if (end == std::string::npos) end = proc_cgroup.size();
    if (proc_cgroup.compare(start, 4, "0::/") == 0) {
      std::string path = proc_cgroup.substr(start + 3, end - start - 3);
      if (climbs(path)) return std::nullopt;
      return path;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<double> cpu_max_limit(const std::string& cpu_max) {
  const char* p = cpu_max.c_str();
  unsigned long long quota = 0, period = 0;
  if (!read_positive(p, quota) || *p++ != ' ' || !read_positive(p, period)) return std::nullopt;
  if (*p == '\n') ++p;
  if (p != cpu_max.c_str() + cpu_max.size()) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

std::optional<std::string> read_cgroup_v2_path(const char* self_cgroup) {
  std::string text;
  return read_small_file(self_cgroup, text) ? cgroup_v2_path(text) : std::nullopt;
}

std::optional<double> cgroup_cpu_limit(const std::string& path, const char* cgroup_root) {
  std::string text;
  std::optional<double> tightest;
  // "/a/b", then "/a", then the root itself ("").
  for (std::string at = path == "/" ? "" : path;; at = parent_of(at)) {
    std::optional<double> limit;
    if (read_small_file(cgroup_root + at + "/cpu.max", text)) limit = cpu_max_limit(text);
    if (limit && (!tightest || *limit < *tightest)) tightest = limit;
    if (at.empty()) return tightest;
  }
}
