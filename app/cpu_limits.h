// What this process may use of the machine: the CPUs it may run on
// (sched_getaffinity) and the CPU time a cgroup v2 "cpu.max" limit leaves it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The kernel numbers of the CPUs this thread may run on, ascending; empty
// when the system does not tell.
std::vector<int> cpu_affinity();

// The path of the "0::<path>" line of a /proc/<pid>/cgroup text (cgroup v2);
// none without such a line, or when the path is not absolute or climbs with "..".
std::optional<std::string> cgroup_v2_path(const std::string& proc_cgroup);

// A "cpu.max" text, "<quota> <period>" in microseconds, as CPUs (quota /
// period); none for "max <period>" (no limit) and for anything malformed.
std::optional<double> cpu_max_limit(const std::string& cpu_max);

// The cgroup v2 path of this process, from its /proc/self/cgroup (cgroup_v2_path).
std::optional<std::string> read_cgroup_v2_path(const char* self_cgroup = "/proc/self/cgroup");

// The tightest cpu.max limit on the way from the cgroup at `path` up to the
// root of the hierarchy mounted at `cgroup_root`, in CPUs; none where no limit
// applies or none can be read.
std::optional<double> cgroup_cpu_limit(const std::string& path,
                                       const char* cgroup_root = "/sys/fs/cgroup");
