// The outcome of one application operation, the printf-style helper the
// operations build their texts with, and the checked writers of a result.
#pragma once

#include <string>
#include <vector>

struct Result {
  std::string out;               // text for standard output
  std::vector<std::string> err;  // messages for standard error, no line ends
  int code = 0;                  // 0 success, 1 sampling failed, 2 usage error
};

// printf into a fixed 8192-byte buffer; longer output is cut at 8191 characters.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `from` after what `to` holds: its text and messages appended, its code taken.
void append_result(Result& to, const Result& from);

// `out` to stdout, then every message and "\n" to stderr, both flushed; a
// failed write of `out` is kept for the entry to report (tm_stdout.h).
void print_result(const Result& result);

// A streaming run's text so far to standard output, and `out` emptied;
// false, with code 1, when the write failed (the entry reports why).
bool stream_out(Result& result);

// A streaming run's messages so far to standard error, and `err` emptied:
// a run that goes on until it is stopped shows them as it starts.
void stream_err(Result& result);
