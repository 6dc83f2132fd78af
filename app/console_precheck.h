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

// An interval text is valid when the whole of it is a number, not NaN, in
// (0, 1e308]; then it is stored in `seconds`.
bool valid_interval(const std::string& value, double& seconds);
