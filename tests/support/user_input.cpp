// user_input.cpp: the xdotool commands behind user_input.h.
#include "user_input.h"

#include <string>
#include <vector>

#include "run_process.h"

namespace {

RunResult xdotool(const std::vector<std::string>& args) {
  RunOptions options;
  // `search --sync` blocks until a window matches, so this limit is what ends the wait when none
  // comes.
  options.timeout_seconds = 20;
  return run_process("/usr/bin/xdotool", args, options);
}

}  // namespace

xcb_window_t wait_for_window(const char* title) {
  const RunResult found = xdotool({"search", "--sync", "--onlyvisible", "--name", title});
  // stoul stops at the first character that is no digit, so of several ids, one a line, the first
  // is taken. A search killed by the timeout has exit status -1 and gives 0.
  return found.exit_status == 0 && !found.out.empty() ? xcb_window_t(std::stoul(found.out)) : 0;
}

void click_in(xcb_window_t window, int x, int y) {
  xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
           "click", "1"});
}

void type_text(const std::string& text) { xdotool({"type", "--delay", "20", text}); }
