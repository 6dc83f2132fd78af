// The console's handling of the common options ahead of the graph's own:
// help and version, the refused window options, and the console log
// (console_log.h) with its interval and the verbosity.
#pragma once

#include <string>
#include <vector>

#include "result.h"

// Answers --help/-h/--version, refuses window options, takes --logging,
// --interval, --verbose and --quiet, and opens the console log. `args` keeps
// what the graph still has to read. True: the run is finished (see `result`).
bool console_precheck_logic(std::vector<std::string>& args, Result& result);

// "mivane: error: invalid --interval '<value>' (want seconds > 0)": the
// console's refusal of an interval text.
std::string invalid_interval_message(const std::string& value);
