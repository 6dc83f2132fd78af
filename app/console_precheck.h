// The console's handling of the common options ahead of the graph's own, and
// the console CSV log (its own header with "load1", "sample"/"shutdown" rows).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "result.h"

// The open console log: its path (empty until one is opened) and stream (or null).
extern std::string console_logic_log_path;
extern std::FILE* console_logic_log_fp;

// Answers --help/-h/--version, refuses window options, takes --logging,
// --interval, --verbose and --quiet, and opens the console log. `args` keeps
// what the graph still has to read. True: the run is finished (see `result`).
bool console_precheck_logic(std::vector<std::string>& args, Result& result);

// An interval text is valid when it is one whole number, not NaN, in
// (0, 1e308]; then it is stored in `seconds`.
bool valid_interval(const std::string& value, double& seconds);

// Writes the "shutdown" row and closes the console log; again: nothing.
void console_logic_log_close();

// The message of the first row of the console log that could not be written,
// handed out once (the pre-check reports it at once, the end of the run
// reports a failed shutdown row); "" when there is nothing to report.
std::string console_logic_log_take_error();
