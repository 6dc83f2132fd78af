// File helpers shared by the CSV event logs (and the PNG writer): parent
// directory creation, the first-line header check, the UTC time stamp.
#pragma once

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

// Looks at the first line of `path` (at most 4095 bytes). A file that cannot
// be read or is empty is `absent`; otherwise the cut line is compared with
// `expected` byte for byte and, when it `differs`, left in `found`.
TmHeader tm_check_header(const std::string& path, const std::string& expected, TmLineEnd cut,
                         std::string& found);

// The current time in UTC, "%Y-%m-%dT%H:%M:%SZ".
std::string tm_utc_timestamp();
