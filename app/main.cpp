// mivane's entry: the common options first, then one of the logic commands,
// the windowed mode or the console graph. Start reading at main, at the end:
// a short list of the steps defined above it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_graph.h"
#include "console_log.h"
#include "console_run.h"
#include "console_stop.h"
#include "gtk_widget.h"
#include "gui_main.h"
#include "json_sample.h"
#include "log_values.h"
#include "result.h"
#include "tm_options.h"
#include "tm_service.h"
#include "tm_stdout.h"
#include "tm_themes.h"
#include "x11_win32.h"

namespace {

// Standard input, output and error as something: one that was closed gets
// /dev/null before anything else is opened, or the first file opened (the
// console log, the X connection) would take its number and get what is meant
// for it. False when /dev/null cannot be opened.
bool open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below are open.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null != fd) return false;
  }
  return true;
}

const std::vector<std::string> kAppOptions = {
    "--compact", "--compact=", "--frames", "--frames=",   "--live",
    "--live=",   "--logic",    "--logic=", "--selftest", "--selftest="};
constexpr const char* kAppUsage =
    "app options: --compact --frames --live --logic --selftest (common options come first; "
    "--logic ... is verbatim)";

// The common options into g_opts: 0 go on, 1 done (help, version or theme
// list printed), 2 error printed.
int parse_common_options(int argc, char** argv) {
  const int parsed = tm_options_parse(argc, argv, "mivane", "1.0.0", kAppUsage, kAppOptions,
                                      kLogFields, g_opts);
  g_theme = g_opts.theme;
  return parsed;
}

bool is_window_option(const std::string& a) {
  return a.rfind("--theme", 0) == 0 || a.rfind("--geometry", 0) == 0 || a == "--fullscreen" ||
         a.rfind("--screenshot", 0) == 0 || a.rfind("--logging", 0) == 0;
}

// The arguments after the program name; an empty argv (argc 0) is possible
// through exec: no arguments.
std::vector<std::string> arguments(int argc, char** argv) {
  return {argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv};
}

// With a logic command or a window option, a two-word "--interval" is only
// the logging interval; else the console graph samples at it too.
double sampling_interval(const std::vector<std::string>& args) {
  const bool logic_or_window_option = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "--logic" || is_window_option(a);
  });
  return logic_or_window_option ? 0 : g_opts.interval_pair;
}

// "--theme" on the command line before "--logic" (TAMSEL_THEME is no option).
bool theme_given(const std::vector<std::string>& args) {
  const auto logic = std::find(args.begin(), args.end(), "--logic");
  return std::any_of(args.begin(), logic,
                     [](const std::string& a) { return tm_is_option(a.c_str(), "--theme"); });
}

std::string seconds_text(double seconds) { return fmt("%.17g", seconds); }

// The common options, parsed once, as the console's pre-check takes them
// (console_precheck.h): the log, the logging interval, the verbosity and the
// window options it refuses, the screenshot always and the others with
// `refuse_window`. A two-word "--interval" stays a pair, which the console
// then also samples at, when `pair_samples`.
std::vector<std::string> console_common_words(const std::vector<std::string>& args,
                                              bool refuse_window, bool pair_samples) {
  std::vector<std::string> words;
  if (refuse_window && theme_given(args)) words.push_back("--theme");
  if (refuse_window && g_opts.width > 0) words.push_back("--geometry");
  if (refuse_window && g_opts.fullscreen) words.push_back("--fullscreen");
  if (!g_opts.screenshot.empty()) words.push_back("--screenshot");
  if (!g_opts.logging.empty()) words.push_back("--logging=" + g_opts.logging);
  if (pair_samples && g_opts.interval_pair > 0)
    words.insert(words.end(), {"--interval", seconds_text(g_opts.interval_pair)});
  words.push_back("--interval=" + seconds_text(g_opts.interval));  // the last one given
  if (g_opts.verbosity != 0) words.push_back(g_opts.verbosity > 0 ? "--verbose" : "--quiet");
  return words;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The live window is asked for when nothing but "--live" is left after the
// common options.
bool live_requested() {
  const std::vector<std::string>& rest = g_opts.rest;
  return !rest.empty() && std::all_of(rest.begin(), rest.end(),
                                      [](const std::string& word) { return word == "--live"; });
}

// Every other run is what it would be without "--live": it is dropped, up to
// "--logic" (what follows that belongs to the command as it is).
std::vector<std::string> without_live(std::vector<std::string> words) {
  const auto logic = std::find(words.begin(), words.end(), "--logic");
  words.erase(std::remove(words.begin(), logic, "--live"), logic);
  return words;
}

int print_and_return(const Result& result) {
  print_result(result);
  return result.code;
}

// "--logic" and its command word. The commands that sample take the common
// options given before "--logic" as the console graph takes them; the
// example frame needs none.
int run_logic_command(const std::vector<std::string>& args, const std::vector<std::string>& words) {
  const std::string command = words.size() > 1 ? words[1] : "";
  if (command == "mock") return print_and_return(mock_result());
  if (command != "selftest" && command != "run" && command != "json") {
    std::fputs("mivane: unknown logic command\n", stderr);
    return 2;
  }
  console_stop_install();
  const std::vector<std::string> common =
      console_common_words(args, /*refuse_window=*/true, /*pair_samples=*/true);
  const std::vector<std::string> after(words.begin() + 2, words.end());
  if (command == "selftest") return print_and_return(logic_run(joined(common, {"--selftest"}), false));
  if (command == "run") return print_and_return(logic_run(joined(common, after), true));
  return print_and_return(logic_json(after, true, JsonSources{}, common));
}

// What the display layer warns of (no usable font), as the program's own message.
void print_display_warning(const char* message) { std::fprintf(stderr, "mivane: %s\n", message); }

// The window until it is closed; the status of its run is the program's.
int run_window(const GuiMode& mode) {
  tm_win32_set_warning_handler(print_display_warning);
  gui_start_icon();
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    if (const char* why = TMXOpenDisplayError())
      std::fprintf(stderr, "mivane: cannot open display: %s\n", why);
    else
      std::fputs("mivane: cannot open display\n", stderr);
    return 1;
  }
  int status = gui_main(mode);
  if (status == 1) std::fputs("mivane: lost the connection to the display\n", stderr);
  if (status == 2) {
    std::fputs("mivane: cannot create the window\n", stderr);
    status = 1;
  }
  std::string error;
  if (tm_end_common(error)) return status;
  std::fprintf(stderr, "error: %s\n", error.c_str());
  return 1;
}

// The common options reach the graph's pre-check as its own would: a
// screenshot is refused there, a log is kept as the console log; the other
// window options mean nothing here.
int run_console_graph(const std::vector<std::string>& args, const std::vector<std::string>& words,
                      bool pair_samples) {
  console_stop_install();
  const std::vector<std::string> common =
      console_common_words(args, /*refuse_window=*/false, pair_samples);
  return print_and_return(logic_run(joined(common, words), true));
}

// The live view samples every two-word "--interval SEC" (the last one), as
// the console graph would, whatever window options come with it.
GuiMode window_mode(bool live) {
  GuiMode mode;
  mode.live = live;
  if (live && g_opts.interval_pair > 0) {
    mode.live_settings.interval = g_opts.interval_pair;
    mode.live_settings.interval_given = true;
  }
  return mode;
}

int run_mode(const std::vector<std::string>& args) {
  const bool live = live_requested();
  const std::vector<std::string> words = without_live(g_opts.rest);
  const double interval = sampling_interval(args);
  if (!words.empty() && words[0] == "--logic") return run_logic_command(args, words);
  // A sampling interval is an argument for the console graph.
  if (((words.empty() && interval == 0) || live) && std::getenv("DISPLAY") != nullptr)
    return run_window(window_mode(live));
  return run_console_graph(args, words, interval > 0);
}

// Every run that returns ends here: the console log's shutdown row, then the
// check that standard output took everything. A failed write is no success,
// and a run that a stop signal ended dies of it.
int finish(int status) {
  console_logic_log_close();
  const std::string log_error = console_logic_log_take_error();
  if (!log_error.empty()) std::fprintf(stderr, "%s\n", log_error.c_str());
  const bool failed = tm_report_stdout_failure("mivane") || !log_error.empty();
  console_stop_if_asked();
  return failed && status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_standard_descriptors()) {
    std::fputs("mivane: cannot open /dev/null\n", stderr);
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);  // every writer handles EPIPE itself
  XInitThreads();
  const int parsed = parse_common_options(argc, argv);
  if (parsed != 0) return finish(parsed == 1 ? 0 : 2);
  return finish(run_mode(arguments(argc, argv)));
}
