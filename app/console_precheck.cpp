// The console pre-check and the console CSV log.
#include "console_precheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console_graph.h"
#include "tm_csv_file.h"
#include "tm_options.h"

std::string console_logic_log_path;
std::FILE* console_logic_log_fp = nullptr;

namespace {

constexpr const char* kGuiOptions[] = {"--theme", "--geometry", "--fullscreen", "--screenshot"};
constexpr const char* kConsoleHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,"
    "cpu_iowait_jiffies,load1";

bool fail(Result& r, std::string message) {
  r.err.push_back(std::move(message));
  r.code = 2;
  return true;
}

// The first write to the console log that failed, as its message, until it
// is reported; later failures of the same run are no news.
std::string g_unreported_write_error;
bool g_write_failed = false;

bool write_line(const std::string& line) {
  if (tm_write_line(console_logic_log_fp, line)) return true;
  if (!g_write_failed)
    g_unreported_write_error = fmt("mivane: cannot write logging file %s: %s",
                                   console_logic_log_path.c_str(), std::strerror(errno));
  g_write_failed = true;
  return false;
}

bool write_row(const char* event) {
  return write_line(fmt("%s,mivane,%s,,,,,\n", tm_utc_timestamp().c_str(), event));
}

// Opens `path` as the console log: its header when new, a line end when it
// stops mid-line, the shutdown row at exit. False with the message in `r`.
bool start_console_log(const std::string& path, TmHeader state, bool ends_mid_line, Result& r) {
  console_logic_log_fp = tm_open_append(path);
  if (console_logic_log_fp == nullptr) {
    fail(r, fmt("mivane: error: cannot open logging file %s", path.c_str()));
    return false;
  }
  console_logic_log_path = path;
  if (state == TmHeader::absent) write_line(std::string(kConsoleHeader) + "\n");
  if (ends_mid_line) write_line("\n");
  // One registration is enough: the close is idempotent and the state global.
  static const bool registered = std::atexit([] { console_logic_log_close(); }) == 0;
  (void)registered;
  return true;
}

// False (with the message in `r`) when the log is refused or cannot be
// opened (code 2), or when a row of it could not be written (code 1).
bool open_console_log(const std::string& path, Result& r) {
  tm_make_parent_dirs(path);
  std::string found;
  bool ends_mid_line = false;
  const TmHeader state =
      tm_check_header(path, kConsoleHeader, TmLineEnd::cut_at_first, found, &ends_mid_line);
  if (state == TmHeader::differs) {
    fail(r, fmt("mivane: error: logging file %s exists with different header '%s', expected '%s'; "
                "refusing to append/truncate",
                path.c_str(), tm_printable(found).c_str(), kConsoleHeader));
    return false;
  }
  if (console_logic_log_fp != nullptr && console_logic_log_path != path) console_logic_log_close();
  if (console_logic_log_fp == nullptr && !start_console_log(path, state, ends_mid_line, r))
    return false;
  write_row("sample");
  const std::string write_error = console_logic_log_take_error();
  if (write_error.empty()) return true;
  r.err.push_back(write_error);
  r.code = 1;
  return false;
}

void append_help(Result& r) {
  usage_lines(r);
  r.out +=
      "common console options:\n"
      "  --help                 show this help and exit 0\n"
      "  --version              print app name + version and exit 0\n"
      "  --logging FILE.csv     CSV log, append (header timestamp,app,event,cpu_user_jiffies,"
      "cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies,load1)\n"
      "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n"
      "  --verbose / --quiet    common-option diagnostics\n";
}

}  // namespace

bool valid_interval(const std::string& value, double& seconds) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || std::isnan(v) || v > 1e308 || v <= 0) return false;
  seconds = v;
  return true;
}

bool console_precheck_logic(std::vector<std::string>& args, Result& r) {
  bool help = false;
  for (const std::string& a : args)
    if (a == "--help" || a == "-h" || a == "--version") help = true;

  std::string logging;
  double interval = 5.0;
  int verbosity = 0;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char* a = args[i].c_str();
    const char* next = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
    for (const char* gui : kGuiOptions)
      if (tm_is_option(a, gui))
        return fail(r, fmt("mivane: error: console-only app: GUI option %s is not supported", gui));
    TmOptionValue value;
    if (tm_option_value(a, next, "--logging", value)) {
      if (value.text == nullptr || *value.text == '\0')
        return fail(r, "mivane: error: --logging needs a file");
      logging = value.text;
      i += value.from_next;
    } else if (tm_option_value(a, next, "--interval", value)) {
      if (value.text == nullptr) return fail(r, "mivane: error: --interval needs a value (seconds > 0)");
      if (!valid_interval(value.text, interval))
        return fail(r, fmt("mivane: error: invalid --interval '%s' (want seconds > 0)", value.text));
      // The two-argument form stays: the graph samples at the same interval.
      if (value.from_next) {
        kept.push_back(args[i]);
        kept.push_back(args[++i]);
      }
    } else if (args[i] == "--verbose") {
      verbosity = 1;
    } else if (args[i] == "--quiet") {
      verbosity = -1;
    } else {
      kept.push_back(args[i]);
    }
  }
  args = kept;

  if (help) {
    for (const std::string& a : args) {
      if (a == "--version") {
        r.out += "mivane 0.1.0\n";
        return true;
      }
      if (a == "--help" || a == "-h") {
        append_help(r);
        return true;
      }
    }
  }
  if (!logging.empty() && !open_console_log(logging, r)) return true;
  if (verbosity == 1)
    r.err.push_back(fmt("mivane: console options: logging=%s interval=%gs verbosity=1",
                        logging.empty() ? "off" : logging.c_str(), interval));
  return false;
}

void console_logic_log_close() {
  if (console_logic_log_fp == nullptr) return;
  write_row("shutdown");
  std::fclose(console_logic_log_fp);
  console_logic_log_fp = nullptr;
}

std::string console_logic_log_take_error() { return std::exchange(g_unreported_write_error, {}); }
