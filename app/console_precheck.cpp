// The console pre-check: one walk over the arguments, then help, version,
// the console log and the verbose report.
#include "console_precheck.h"

#include <utility>

#include "console_graph.h"
#include "console_log.h"
#include "tm_options.h"

namespace {

constexpr const char* kGuiOptions[] = {"--theme", "--geometry", "--fullscreen", "--screenshot"};

// Returns true because that is the pre-check's "run is finished", so a refusal can be written as
// `return fail(...)`.
bool fail(Result& r, std::string message) {
  r.err.push_back(std::move(message));
  r.code = 2;
  return true;
}

void append_help(Result& r) {
  usage_lines(r);
  r.out +=
      "common console options:\n"
      "  --help                 show this help and exit 0\n"
      "  --version              print app name + version and exit 0\n"
      "  --logging FILE.csv     CSV log, append (header " + console_log_header() + ")\n"
      "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n"
      "  --verbose / --quiet    common-option diagnostics\n";
}

}  // namespace

std::string invalid_interval_message(const std::string& value) {
  return fmt("mivane: error: invalid --interval '%s' (want seconds > 0)", value.c_str());
}

bool console_precheck_logic(std::vector<std::string>& args, Result& r) {
  // Only notes that a help or version word occurs somewhere; the answer waits until the walk below
  // has finished, so a refused option beside --help still ends with code 2.
  bool help = false;
  for (const std::string& a : args)
    if (a == "--help" || a == "-h" || a == "--version") help = true;

  std::string logging;
  // Used only in the verbose report; the graph's interval has its own default of 1.0 in
  // GraphOptions.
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
      // Steps over a value that was the next argument, so that it isn't read as an option itself.
      i += value.from_next;
    } else if (tm_option_value(a, next, "--interval", value)) {
      if (value.text == nullptr) return fail(r, "mivane: error: --interval needs a value (seconds > 0)");
      if (!tm_parse_seconds(value.text, interval))
        return fail(r, invalid_interval_message(value.text));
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
  // Replaced only after the walk, whose `a` and `next` point into these strings; a refusal leaves
  // the caller's list as it was.
  args = kept;

  // Searches the kept arguments, so a word consumed as an option's value doesn't count. The first
  // match wins: "--version --help" prints the version.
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
  // Comes after the help answers, so asking for help never opens a log or writes a row. On failure
  // the message and code are already in `r`.
  if (!logging.empty() && !console_log_sample(logging, r)) return true;
  if (verbosity == 1)
    r.err.push_back(fmt("mivane: console options: logging=%s interval=%gs verbosity=1",
                        logging.empty() ? "off" : logging.c_str(), interval));
  return false;
}
