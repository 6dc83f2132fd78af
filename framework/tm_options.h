// The family-wide common options: the parsed record, the parser and its usage text.
// The parser runs once at start-up, before any window exists.
#pragma once

#include <string>
#include <vector>

struct TmTheme;

struct TmOptions {
  const TmTheme* theme = nullptr;
  int width = 0;   // 0: not given
  int height = 0;  // 0: not given
  bool fullscreen = false;
  std::string screenshot;
  int verbosity = 0;  // 1 --verbose, -1 --quiet
  std::string logging;
  double interval = 5.0;  // logging sample interval, seconds
  // The last "--interval SECONDS" given as two words (the form an application
  // may also take as its own sampling interval); 0 when there was none.
  double interval_pair = 0;
  std::string render_mode;
  bool prerender = false;
  std::vector<std::string> rest;  // arguments not consumed, in order
};

extern TmOptions g_opts;

// Consumes the common options of argv[1..argc-1] into `out`. `app_options`
// are let through to `rest` (an entry ending in "=" admits any argument that
// begins with it); an empty `csv_fields` means the app has no logging.
// Returns 0 go on, 1 done (help, version or theme list printed), 2 error printed.
int tm_options_parse(int argc, const char* const* argv, const char* app, const char* version,
                     const char* app_usage, const std::vector<std::string>& app_options,
                     const std::vector<std::string>& csv_fields, TmOptions& out);

// The same parse, with what it would print to stdout and stderr left in
// `printed_out` and `printed_err` instead.
int tm_options_parse_to(int argc, const char* const* argv, const char* app, const char* version,
                        const char* app_usage, const std::vector<std::string>& app_options,
                        const std::vector<std::string>& csv_fields, TmOptions& out,
                        std::string& printed_out, std::string& printed_err);

std::string tm_options_usage(const char* app, const char* app_usage,
                             const std::vector<std::string>& csv_fields);

// The one rule for a value in seconds: the whole text is a number, not NaN,
// over 0 and at most 1e308 (so never infinite). False, `seconds` untouched,
// for any other text.
bool tm_parse_seconds(const char* text, double& seconds);

// `arg` is the option `name` itself or its "=" form ("--logging=x.csv").
bool tm_is_option(const char* arg, const char* name);

// The value of an option that takes one: the text after the "=", or else the
// next argument, whatever it looks like, which the caller then skips.
struct TmOptionValue {
  const char* text = nullptr;  // null: no value (no "=" and no next argument)
  bool from_next = false;      // the value is the next argument
};
// False when `arg` is not `name` (see tm_is_option); `next` is null at the end.
bool tm_option_value(const char* arg, const char* next, const char* name, TmOptionValue& value);
