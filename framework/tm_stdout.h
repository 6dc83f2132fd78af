// Standard output of the family's programs, written and flushed in one place
// so that a write that failed (a full disk, a closed descriptor) is never
// taken for success: the first failure is kept until the program reports it.
// A reader that went away (a closed pipe) ends the program quietly instead:
// the shutdown actions run, then SIGPIPE's default action, as shells expect.
#pragma once

#include <string>

// Writes `text` to stdout and flushes it; false when either fails.
bool tm_write_stdout(const std::string& text);

// Flushes stdout; the system's text for the first write or flush of it that
// failed so far, or "" while none did.
std::string tm_stdout_failure();

// Reports a failure of stdout on stderr, "<program>: cannot write standard
// output: <text>"; true when there was one.
bool tm_report_stdout_failure(const char* program);
