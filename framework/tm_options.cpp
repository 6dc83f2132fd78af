// The common option parser: one walk over the arguments, then the theme and
// render-mode fallbacks, then the design derivation.
#include "tm_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tm_design.h"
#include "tm_stdout.h"
#include "tm_themes.h"
#include "xf_render_mode.h"

TmOptions g_opts;

namespace {

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// One "%d" conversion of the geometry scan. A number outside the int range
// fails instead of wrapping into a small, plausible size.
bool scan_int(const char*& p, int& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
  // reject a good number. p and value change only on success.
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  p = end;
  return true;
}

// "%dx%d" with nothing after it, each side in range.
bool parse_geometry(const char* value, int& width, int& height) {
  const char* p = value;
  int w = 0, h = 0;
  // "1280x720" reads 1280, steps over the "x", reads 720 and must then be at the end; "1280x720px"
  // fails at the "p". strtol accepts a sign, so negative sides get this far and are stopped by the
  // range test below.
  if (!scan_int(p, w) || *p != 'x') return false;
  ++p;
  if (!scan_int(p, h) || *p != '\0') return false;
  if (w < 200 || w > 7680 || h < 150 || h > 4320) return false;
  // Written only once both sides have passed, so a refused value leaves the caller's size as it
  // was.
  width = w;
  height = h;
  return true;
}

// One walk over argv. The handlers share i_, the options being filled and the two output strings;
// nothing is printed here. Strings and vectors are held by reference and argv by pointer, so a
// Parser must not outlive the arguments it was built from.
class Parser {
 public:
  Parser(int argc, const char* const* argv, const char* app, const char* version,
         const char* app_usage, const std::vector<std::string>& app_options,
         const std::vector<std::string>& csv_fields, TmOptions& out, std::string& printed_out,
         std::string& printed_err)
      : argc_(argc), argv_(argv), app_(app), version_(version), app_usage_(app_usage),
        app_options_(app_options), csv_fields_(csv_fields), out_(out),
        printed_out_(printed_out), printed_err_(printed_err) {}

  // Returns 0 to continue the program, 1 when help, version or the theme list was asked for, and 2
  // on an error. The first nonzero result ends the walk: "--help --geometry bad" gives 1 and never
  // looks at the geometry. Options handled before that stay in out_, while the fallbacks and the
  // design step are skipped.
  int run() {
    // The index is a member because handlers that take the following argument as their value move
    // it on.
    for (i_ = 1; i_ < argc_; ++i_) {
      const char* s = argv_[i_];
      if (std::strcmp(s, "--logic") == 0) {
        // "--logic" itself and everything after it go to rest unexamined, even words that look
        // like common options. The break, unlike a return, still lets the theme and render mode
        // steps below run.
        for (int j = i_; j < argc_; ++j) out_.rest.emplace_back(argv_[j]);
        break;
      }
      const int rc = one_argument(s);
      if (rc != 0) return rc;
    }
    // The environment counts only while no theme is set, so the command line wins. An empty
    // variable is treated as unset, but an unknown name in it is an error just as on the command
    // line.
    if (out_.theme == nullptr) {
      const char* env = std::getenv("TAMSEL_THEME");
      if (env != nullptr && *env != '\0' && !select_theme(env)) return 2;
    }
    // Done after the walk because --prerender and --render-mode may come in either order and are
    // judged together.
    apply_render_mode();
    tm_apply_design(out_.theme);
    return 0;
  }

 private:
  // The options without a value and those with one, each with what it does;
  // every handler returns 0 go on, 1 done or 2 error.
  struct Flag {
    const char* name;
    int (Parser::*apply)();
  };
  struct Valued {
    const char* name;
    int (Parser::*apply)(const TmOptionValue& value);  // value.text null: none given
  };
  // Both tables are searched by one_argument; a new common option needs a handler, a row in one of
  // them and a line in tm_options_usage.
  static const Flag kFlags[];
  static const Valued kValued[];

  // The caller stops at anything but 0.
  int one_argument(const char* s);

  int help() {
    printed_out_ += usage();
    return 1;
  }
  int version() {
    printed_out_ += std::string(app_) + " " + version_ + "\n";
    return 1;
  }
  int fullscreen() {
    out_.fullscreen = true;
    return 0;
  }
  int verbose() {
    out_.verbosity = 1;
    return 0;
  }
  int quiet() {
    out_.verbosity = -1;
    return 0;
  }
  int prerender() {
    out_.prerender = true;
    return 0;
  }

  int geometry(const TmOptionValue& option) {
    const char* value = option.text;
    if (value == nullptr) return fail("--geometry needs WxH");
    if (!parse_geometry(value, out_.width, out_.height))
      return fail("invalid --geometry '" + std::string(value) + "' (want WxH, 200x150..7680x4320)");
    return 0;
  }
  int screenshot(const TmOptionValue& option) {
    const char* value = option.text;
    if (value == nullptr || *value == '\0') return fail("--screenshot needs a file");
    out_.screenshot = value;
    return 0;
  }
  int logging(const TmOptionValue& option) {
    const char* value = option.text;
    // An empty field list marks an app without logging. This is tested before the value, so such
    // an app reports that even when the file name is absent too.
    if (csv_fields_.empty()) return fail("--logging not supported by this app");
    if (value == nullptr || *value == '\0') return fail("--logging needs a file");
    out_.logging = value;
    return 0;
  }
  int interval(const TmOptionValue& option) {
    const char* value = option.text;
    if (csv_fields_.empty())
      return fail("--interval not supported by this app (logging is N/A, see README)");
    if (value == nullptr) return fail("--interval needs seconds");
    if (!tm_parse_seconds(value, out_.interval))
      return fail("invalid --interval '" + std::string(value) + "' (must be a number > 0)");
    // Only the two-argument form sets interval_pair: "--interval 2" sets both fields,
    // "--interval=2" sets interval alone. A later "--interval=3" therefore leaves an earlier pair
    // value in place.
    if (option.from_next) out_.interval_pair = out_.interval;
    return 0;
  }
  int render_mode(const TmOptionValue& option) {
    const char* value = option.text;
    if (value == nullptr || *value == '\0')
      return fail("--render-mode needs immediate|dirty|retained");
    // "prerender" is accepted as a word here too; apply_render_mode treats it like "retained".
    if (std::strcmp(value, "immediate") != 0 && std::strcmp(value, "dirty") != 0 &&
        std::strcmp(value, "retained") != 0 && std::strcmp(value, "prerender") != 0)
      return fail("invalid --render-mode '" + std::string(value) +
                  "' (want immediate|dirty|retained)");
    out_.render_mode = value;
    return 0;
  }

  int theme_option(const char* s) {
    const char* name = nullptr;
    if (std::strcmp(s, "--theme") == 0) {
      // A bare --theme, last or followed by another "--" word, lists the themes and ends the run
      // with 1. A following word with a single dash is still taken as a theme name.
      if (i_ + 1 >= argc_ || starts_with(argv_[i_ + 1], "--")) {
        printed_out_ += tm_theme_list();
        return 1;
      }
      name = argv_[++i_];
    } else {
      name = s + std::strlen("--theme=");
    }
    return select_theme(name) ? 0 : 2;
  }

  bool select_theme(const char* name) {
    const TmTheme* theme = tm_theme_find(name);
    // Stored even when null, which is harmless to the walk because the failure ends it with 2. The
    // active theme changes only when the name was found. With several --theme options the last one
    // stays.
    out_.theme = theme;
    if (theme == nullptr) {
      printed_err_ += "error: unknown theme '" + std::string(name) + "'\n" + tm_theme_list();
      return false;
    }
    tm_theme_active_ref() = theme;
    return true;
  }

  // An entry ending in "=" matches by prefix, so "--size=" admits "--size=4"; an entry without it
  // must match the whole argument. Empty entries never admit a "--" word.
  bool is_app_option(const char* s) const {
    for (const std::string& option : app_options_) {
      if (option == s) return true;
      if (!option.empty() && option.back() == '=' && starts_with(s, option.c_str())) return true;
    }
    return false;
  }

  // --prerender forces retained even beside "--render-mode dirty". With neither option given, the
  // mode already held by xf::render_mode_state() stays.
  void apply_render_mode() {
    int& mode = xf::render_mode_state();
    const std::string& word = out_.render_mode;
    if (!word.empty()) {
      if (out_.prerender || word == "prerender" || word == "retained")
        mode = xf::retained;
      else
        mode = word == "immediate" ? xf::immediate : xf::dirty;
    } else if (out_.prerender) {
      mode = xf::retained;
    }
  }

  int fail(const std::string& message) {
    printed_err_ += "error: " + message + "\n" + usage();
    return 2;
  }

  std::string usage() const { return tm_options_usage(app_, app_usage_, csv_fields_); }

  int argc_;
  const char* const* argv_;
  const char* app_;
  const char* version_;
  const char* app_usage_;
  const std::vector<std::string>& app_options_;
  const std::vector<std::string>& csv_fields_;
  TmOptions& out_;
  std::string& printed_out_;
  std::string& printed_err_;
  int i_ = 1;
};

const Parser::Flag Parser::kFlags[] = {
    {"--help", &Parser::help},       {"-h", &Parser::help},
    {"--version", &Parser::version}, {"--fullscreen", &Parser::fullscreen},
    {"--verbose", &Parser::verbose}, {"--quiet", &Parser::quiet},
    {"--prerender", &Parser::prerender},
};

const Parser::Valued Parser::kValued[] = {
    {"--geometry", &Parser::geometry}, {"--screenshot", &Parser::screenshot},
    {"--logging", &Parser::logging},   {"--interval", &Parser::interval},
    {"--render-mode", &Parser::render_mode},
};

int Parser::one_argument(const char* s) {
  // Flags match as whole words, so "--quiet=1" is not taken here and ends as an unknown option
  // unless the app lists it.
  for (const Flag& flag : kFlags)
    if (std::strcmp(s, flag.name) == 0) return (this->*flag.apply)();
  if (tm_is_option(s, "--theme")) return theme_option(s);
  const char* next = i_ + 1 < argc_ ? argv_[i_ + 1] : nullptr;
  for (const Valued& option : kValued) {
    TmOptionValue value;
    // Null in next means that s is the last argument; the handler then sees a null text and
    // reports the absent value.
    if (!tm_option_value(s, next, option.name, value)) continue;
    // Skips the value, which would otherwise be parsed as an argument of its own. The next word is
    // taken whatever it looks like: "--screenshot --quiet" names the file "--quiet".
    if (value.from_next) ++i_;
    return (this->*option.apply)(value);
  }
  // Only words starting with "--" are checked. Plain words and single-dash ones such as "-x" go to
  // rest for the app, as do its own options, in command line order.
  if (starts_with(s, "--") && !is_app_option(s)) return fail("unknown option " + std::string(s));
  out_.rest.emplace_back(s);
  return 0;
}

}  // namespace

bool tm_parse_seconds(const char* text, double& seconds) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Trailing text such as "5s" is refused. strtod also reads "inf" and "nan": the upper bound
  // stops infinity and overflowing numbers, while NaN needs its own test because it compares false
  // with both bounds. seconds keeps its old value on failure.
  if (end == text || *end != '\0' || std::isnan(v) || v > 1e308 || v <= 0) return false;
  seconds = v;
  return true;
}

bool tm_is_option(const char* arg, const char* name) {
  const std::size_t n = std::strlen(name);
  // "--theme" matches "--theme" and "--theme=x" but not "--themes". arg[n] may be read because the
  // n equal bytes before it show that arg does not end earlier.
  return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

bool tm_option_value(const char* arg, const char* next, const char* name, TmOptionValue& value) {
  if (!tm_is_option(arg, name)) return false;
  const char* equals = arg + std::strlen(name);
  // For "--geometry": "--geometry=800x600" gives the text after "=" and from_next false;
  // "--geometry 800x600" gives next and true; alone at the end it gives null and false.
  // "--geometry=" gives an empty text, not null, so handlers can tell the two apart.
  value.from_next = *equals == '\0' && next != nullptr;
  value.text = *equals == '=' ? equals + 1 : next;
  return true;
}

std::string tm_options_usage(const char* app, const char* app_usage,
                             const std::vector<std::string>& csv_fields) {
  std::string text = "usage: " + std::string(app) + " [common options] [app options]\n";
  if (app_usage != nullptr && *app_usage != '\0') text += std::string(app_usage) + "\n";
  text +=
      "common options:\n"
      "  --help                 show this help and exit 0 (no GUI)\n"
      "  --version              print app name + version and exit 0\n"
      "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
      "  --theme=<name>         same; TAMSEL_THEME env fallback, CLI wins\n"
      "  --geometry WxH         window size, 200x150..7680x4320\n"
      "  --fullscreen           fullscreen window\n"
      "  --screenshot FILE.png  capture own window after settle, then exit\n"
      "  --verbose / --quiet    log verbosity\n"
      "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
      "                         TAMSEL_RENDER_MODE env fallback)\n"
      "  --prerender            retained + warm caches on first frame\n";
  if (csv_fields.empty()) {
    text +=
        "  --logging/--interval   not supported by this app: one-shot file/content\n"
        "operation, no sampled state (see README)\n";
  } else {
    text += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    // The fields follow in the same order and form as in TmCsvLogger::header, so the help shows
    // the header line a log gets.
    for (const std::string& field : csv_fields) text += "," + field;
    text += ")\n  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
  }
  return text;
}

// Leaves printing to the caller, but still changes process-wide state: the active theme, the
// render mode and the design parameters.
int tm_options_parse_to(int argc, const char* const* argv, const char* app, const char* version,
                        const char* app_usage, const std::vector<std::string>& app_options,
                        const std::vector<std::string>& csv_fields, TmOptions& out,
                        std::string& printed_out, std::string& printed_err) {
  return Parser(argc, argv, app, version, app_usage, app_options, csv_fields, out, printed_out,
                printed_err)
      .run();
}

int tm_options_parse(int argc, const char* const* argv, const char* app, const char* version,
                     const char* app_usage, const std::vector<std::string>& app_options,
                     const std::vector<std::string>& csv_fields, TmOptions& out) {
  std::string printed_out, printed_err;
  const int rc = tm_options_parse_to(argc, argv, app, version, app_usage, app_options, csv_fields,
                                     out, printed_out, printed_err);
  // Output appears only after parsing has finished, the text for stdout before the errors.
  tm_write_stdout(printed_out);
  std::fputs(printed_err.c_str(), stderr);
  std::fflush(stderr);
  return rc;
}
