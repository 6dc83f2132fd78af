// log_values.cpp: mivane's sample row for the windowed mode's CSV log: the
// cumulative user, system, idle and iowait jiffies of the aggregate cpu line.
#include <cstdio>

#include "log_values.h"

const std::vector<std::string> kLogFields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                             "cpu_idle_jiffies", "cpu_iowait_jiffies"};

std::vector<std::string> tm_log_values() {
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
  if (std::FILE* file = std::fopen("/proc/stat", "r")) {
    // Counters the line does not have stay 0.
    int matched = std::fscanf(file, "cpu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                              &iowait);
    (void)matched;
    std::fclose(file);
  }
  return {std::to_string(user), std::to_string(system), std::to_string(idle),
          std::to_string(iowait)};
}
