// log_values.h: the sample rows of mivane's window log: its value columns
// (which the usage text lists too) and the values of one row, the hook the
// background service calls.
#pragma once

#include <string>
#include <vector>

// The value columns of the window log, in order; the console log's header
// has these and one more.
extern const std::vector<std::string> kLogFields;

// One sample row: the cumulative user, system, idle and iowait jiffies of the
// aggregate cpu line; a counter that cannot be read is 0.
std::vector<std::string> tm_log_values();
