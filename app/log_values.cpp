// log_values.cpp: mivane's sample row for the windowed mode's CSV log: the
// cumulative user, system, idle and iowait jiffies of the aggregate cpu line.
#include "log_values.h"

#include "cpu_sampler.h"

const std::vector<std::string> kLogFields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                             "cpu_idle_jiffies", "cpu_iowait_jiffies"};

std::vector<std::string> tm_log_values() {
  unsigned long long v[kCpuStates];
  read_aggregate(kStatPath, v);
  // user, system, idle, iowait: nice is not logged.
  return {std::to_string(v[0]), std::to_string(v[2]), std::to_string(v[3]), std::to_string(v[4])};
}
