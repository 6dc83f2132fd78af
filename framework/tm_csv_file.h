// File helpers shared by the CSV event logs (and the PNG writer): parent
// directory creation, the first-line header check, opening for appending
// without blocking, flushed lines, the UTC time stamp.
#pragma once

#include <cstdio>
#include <string>

// Creates the missing parent directories of `path`, one prefix up to each "/"
// ("." and the empty prefix skipped); failures are ignored, the open decides.
void tm_make_parent_dirs(const std::string& path);

// How the first line is cut before it is compared with the header.
enum class TmLineEnd {
  strip_trailing,  // drop every trailing "\r" and "\n"
  cut_at_first,    // cut at the first "\r" or "\n"
};

enum class TmHeader { absent, present, differs };

// Looks at the first line of `path` (at most 4095 bytes) when it is a regular
// file; anything else (missing, empty, a FIFO, a terminal, a device) is
// `absent`, and nothing here ever waits for input. Otherwise the cut line is
// compared with `expected` byte for byte and, when it `differs`, left in
// `found`. `ends_mid_line`, when given, tells whether a non-empty file's last
// byte is something other than "\n", so that a row must not be glued to it.
TmHeader tm_check_header(const std::string& path, const std::string& expected, TmLineEnd cut,
                         std::string& found, bool* ends_mid_line = nullptr);

// `line` for a message: control bytes escaped as "\0" and "\x01".."\x1f", "\x7f".
std::string tm_printable(const std::string& line);

// Opens `path` for appending, creating it, without waiting for a FIFO's
// reader (no reader fails at once with ENXIO); writes then block as usual.
// Null with errno set on failure.
std::FILE* tm_open_append(const std::string& path);

// Writes `line` and flushes it; false (errno set) when either fails.
bool tm_write_line(std::FILE* file, const std::string& line);

// The current time in UTC, "%Y-%m-%dT%H:%M:%SZ".
std::string tm_utc_timestamp();
