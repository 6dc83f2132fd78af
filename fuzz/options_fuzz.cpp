// Fuzzes the common option parser and the console pre-check with argument
// vectors and environment values taken from the input.
// Input: NUL-separated segments; the first is a flag byte and the value of
// TAMSEL_THEME, the second the value of TAMSEL_RENDER_MODE, the rest are argv[1..].
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_log.h"
#include "console_precheck.h"
#include "log_values.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_render_mode.h"

namespace {

const std::vector<std::string>& kFields = kLogFields;
const std::vector<std::string> kAppOptions = {"--frames",   "--frames=",  "--logic",
                                              "--logic=",   "--selftest", "--selftest="};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The shared "option with a value" rule, for every argument and its next.
void check_value_rule(const std::vector<const char*>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    const char* next = i + 1 < argv.size() ? argv[i + 1] : nullptr;
    for (const char* name : {"--logging", "--interval", "--geometry"}) {
      TmOptionValue value;
      const bool matched = tm_option_value(argv[i], next, name, value);
      check(matched == tm_is_option(argv[i], name));
      if (!matched) continue;
      const bool bare = std::string(argv[i]) == name;
      check(value.from_next == (bare && next != nullptr));
      check(value.text == nullptr ? bare && next == nullptr
                                  : bare || std::string(name) + "=" + value.text == argv[i]);
    }
  }
}

std::vector<std::string> segments(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size && parts.size() <= 66; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = segments(data, size);
  const std::string control = parts[0];
  const unsigned flags = control.empty() ? 0 : static_cast<unsigned char>(control[0]);
  if (flags & 1)
    setenv("TAMSEL_THEME", control.substr(1).c_str(), 1);
  else
    unsetenv("TAMSEL_THEME");
  const std::string render_env = parts.size() > 1 ? parts[1] : "";
  setenv("TAMSEL_RENDER_MODE", render_env.c_str(), 1);  // read only on the first use
  const int env_mode = xf::render_mode_from_env(render_env.c_str());
  check(env_mode >= 0 && env_mode <= 2);

  std::vector<const char*> argv = {"mivane"};
  for (size_t i = 2; i < parts.size(); ++i) argv.push_back(parts[i].c_str());
  check_value_rule(argv);
  const std::vector<std::string> no_fields;
  TmOptions opts;
  std::string out, err;
  const int rc = tm_options_parse_to(static_cast<int>(argv.size()), argv.data(), "mivane", "1.0.0",
                                     (flags & 4) ? nullptr : "app options: --frames",
                                     kAppOptions, (flags & 2) ? no_fields : kFields, opts, out, err);
  check(rc >= 0 && rc <= 2);
  check(rc != 0 || (out.empty() && err.empty()));
  check(rc != 1 || (!out.empty() && err.empty()));
  check(rc != 2 || err.rfind("error: ", 0) == 0);
  check(opts.width == 0 || (opts.width >= 200 && opts.width <= 7680));
  check(opts.height == 0 || (opts.height >= 150 && opts.height <= 4320));
  check(opts.theme == nullptr || (opts.theme >= kTmThemes && opts.theme < kTmThemes + kTmThemeCount));
  check(rc == 2 || (opts.interval > 0 && opts.interval <= 1e308));
  check(opts.interval_pair >= 0 && opts.interval_pair <= 1e308);
  const int mode = xf::render_mode_state();
  check(mode >= 0 && mode <= 2);
  check(opts.rest.size() + 1 <= argv.size());
  if (rc != 0) return 0;

  // What a console run would hand to its pre-check, without opening logs.
  std::vector<std::string> rest;
  for (const std::string& a : opts.rest)
    if (a.rfind("--logging", 0) != 0) rest.push_back(a);
  const size_t before = rest.size();
  Result result;
  const bool done = console_precheck_logic(rest, result);
  check(rest.size() <= before);
  check(done ? (result.code == 0 || result.code == 2) : result.code == 0);
  check(console_log_path().empty());
  return 0;
}
