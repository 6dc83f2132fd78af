// fmt, append_result, print_result and the streaming writers.
#include "result.h"

#include <cstdarg>
#include <cstdio>

#include "tm_stdout.h"

std::string fmt(const char* format, ...) {
  char buffer[8192];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // n is the length the whole text needs, so a cut text still returns what fits; only a negative
  // n, an encoding error, gives an empty string.
  return n < 0 ? std::string() : std::string(buffer);
}

void append_result(Result& to, const Result& from) {
  to.out += from.out;
  to.err.insert(to.err.end(), from.err.begin(), from.err.end());
  // The last code wins: appending a result with code 0 to one with code 1 leaves 0.
  to.code = from.code;
}

namespace {

void write_messages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

void print_result(const Result& result) {
  tm_write_stdout(result.out);
  write_messages(result.err);
}

void stream_err(Result& result) {
  write_messages(result.err);
  result.err.clear();
}

bool stream_out(Result& result) {
  const bool written = tm_write_stdout(result.out);
  // Emptied even after a failed write, so the next call does not send this text again.
  result.out.clear();
  // The entry reports the failure along with any other of standard output.
  if (!written) result.code = 1;
  return written;
}
