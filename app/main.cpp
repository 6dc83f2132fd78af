// mivane's entry: the common options first, then one of the logic commands,
// the windowed mode or the console graph. Start reading here.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_graph.h"
#include "gui_main.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "x11_win32.h"

int main(int argc, char** argv) {
  XInitThreads();

  // An empty argv (argc 0) is possible through exec; treat it as no arguments.
  char* const program = argc > 0 ? argv[0] : const_cast<char*>("mivane");
  const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
  const std::vector<std::string> csv_fields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                               "cpu_idle_jiffies", "cpu_iowait_jiffies"};
  const std::vector<std::string> app_options = {"--frames",   "--frames=",   "--logic",
                                                "--logic=",   "--selftest",  "--selftest="};
  const int parsed = tm_options_parse(
      argc, argv, "mivane", "1.0.0",
      "app options: --frames --logic --selftest (common options come first; --logic ... is verbatim)",
      app_options, csv_fields, g_opts);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;
  g_theme = g_opts.theme;

  // Static so that the C strings pointed to stay valid for the whole run.
  static std::vector<const char*> tm_rest;
  tm_rest.push_back(program);
  for (const std::string& a : g_opts.rest) tm_rest.push_back(a.c_str());
  const std::vector<const char*>* working = &tm_rest;

  // The parser took every "--interval" as the logging interval; a plain console
  // run gets the same value back as its sampling interval.
  bool logic_seen = false;
  bool window_option_seen = false;
  std::vector<std::string> interval_pairs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--logic") logic_seen = true;
    if (a.rfind("--theme", 0) == 0 || a.rfind("--geometry", 0) == 0 || a == "--fullscreen" ||
        a.rfind("--screenshot", 0) == 0 || a.rfind("--logging", 0) == 0)
      window_option_seen = true;
    if (a == "--interval") {
      if (i + 1 >= args.size()) break;
      interval_pairs.push_back(a);
      interval_pairs.push_back(args[++i]);
    }
  }
  if (!logic_seen && !window_option_seen && !interval_pairs.empty()) {
    static std::vector<std::string> merged;
    static std::vector<const char*> merged_argv;
    merged.assign(tm_rest.begin() + 1, tm_rest.end());
    merged.insert(merged.end(), interval_pairs.begin(), interval_pairs.end());
    merged_argv.push_back(program);
    for (const std::string& a : merged) merged_argv.push_back(a.c_str());
    working = &merged_argv;
  }
  const std::vector<std::string> words(working->begin() + 1, working->end());

  if (!words.empty() && words[0] == "--logic") {
    const std::string command = words.size() > 1 ? words[1] : "";
    if (command == "mock") {
      print_result(mock_result());
      return 0;
    }
    if (command == "selftest" || command == "run") {
      const Result result = command == "selftest"
                                ? logic_run({"--selftest"}, false)
                                : logic_run({words.begin() + 2, words.end()}, true);
      print_result(result);
      return result.code;
    }
    std::fputs("mivane: unknown logic command\n", stderr);
    return 2;
  }

  if (words.empty() && std::getenv("DISPLAY") != nullptr) {
    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
      std::fputs("mivane: cannot open display\n", stderr);
      return 1;
    }
    if (gui_main() == 1) {
      std::fputs("mivane: lost the connection to the display\n", stderr);
      return 1;
    }
    return 0;
  }

  const Result result = logic_run(words, true);
  print_result(result);
  return result.code;
}
