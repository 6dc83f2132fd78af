// The common option parser: usage and theme list texts, the walk's cases and
// messages, the environment fallbacks, and the theme catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_text.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_render_mode.h"

namespace {

// These tests hand word lists to the option parser through `parse`, which adds a program name and
// returns the result code, both output texts and the filled options in one value. Code 0 means go
// on, 1 means a text was printed and the program is done, 2 means an error. Most tests are tables
// of cases run in a loop, compared with golden texts loaded once at start-up. The parser also
// reads TAMSEL_THEME and writes process-wide state, the active theme and the render mode, so the
// fixture or the test itself must reset these around each run.
const std::vector<std::string> kFields = {"cpu_user_jiffies", "cpu_system_jiffies",
                                          "cpu_idle_jiffies", "cpu_iowait_jiffies"};
// Each name stands here twice, bare and with a closing "=", so that both "--frames 5" and
// "--frames=5" can be told from an unknown option.
const std::vector<std::string> kAppOptions = {
    "--compact", "--compact=", "--frames", "--frames=",   "--live",
    "--live=",   "--logic",    "--logic=", "--selftest", "--selftest="};
const char* const kAppUsage =
    "app options: --compact --frames --live --logic --selftest (common options come first; "
    "--logic ... is verbatim)";

const std::string kUsage = golden("usage.txt");
const std::string kUsageWithoutLogging = golden("usage_without_logging.txt");
const std::string kThemeList = golden("theme_list.txt");

// One parse's complete outcome. `rc` starts at -1, which is none of the codes the tests expect,
// and `out` and `err` are kept apart because a run should fill at most one of them.
struct Parsed {
  int rc = -1;
  std::string out, err;
  TmOptions opts;
};

// The pointers in `argv` borrow from `args`, which outlives the call. No null pointer closes the
// array, so the count passed along is its only bound. Passing empty `fields` plays an application
// without logging, which changes both the usage text and the answer to --logging and --interval.
Parsed parse(const std::vector<std::string>& args, const std::vector<std::string>& fields = kFields) {
  std::vector<const char*> argv = {"mivane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  p.rc = tm_options_parse_to(static_cast<int>(argv.size()), argv.data(), "mivane", "1.0.0",
                             kAppUsage, kAppOptions, fields, p.opts, p.out, p.err);
  return p;
}

class OptionsTest : public ::testing::Test {
 protected:
  // A theme variable in the developer's shell, or a theme chosen by an earlier test, would
  // otherwise leak into cases that expect no theme. The render mode is not reset here;
  // RenderModeFromOptions sets it before its own parses.
  void SetUp() override {
    unsetenv("TAMSEL_THEME");
    tm_theme_active_ref() = nullptr;
  }
  // Running the same reset afterwards keeps variables set with setenv from reaching tests outside
  // this fixture.
  void TearDown() override { SetUp(); }
};

TEST_F(OptionsTest, UsageTextsByteForByte) {
  EXPECT_EQ(tm_options_usage("mivane", kAppUsage, kFields), kUsage);
  EXPECT_EQ(tm_options_usage("mivane", kAppUsage, {}), kUsageWithoutLogging);
  // Without an application line the common block follows the first line.
  const std::size_t common = kUsageWithoutLogging.find("common options:");
  EXPECT_EQ(tm_options_usage("tool", nullptr, {}),
            "usage: tool [common options] [app options]\n" + kUsageWithoutLogging.substr(common));
  // An empty application line must act like a missing one: printing it anyway would leave a blank
  // line, seen as two newlines in a row.
  EXPECT_EQ(tm_options_usage("tool", "", {"a"}).find("\n\n"), std::string::npos);
}

TEST_F(OptionsTest, ThemeListByteForByte) { EXPECT_EQ(tm_theme_list(), kThemeList); }

// The walk stops at the first option that prints something, so "--bogus" after "--help" is never
// reported. A bare "--theme" lists the themes, and so does "--theme --quiet": unlike the file name
// of --logging, a theme name is not taken from a word that looks like an option.
TEST_F(OptionsTest, DoneCasesPrintToStdout) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help", "--bogus"}, kUsage},
      {{"-h"}, kUsage},
      {{"--version"}, "mivane 1.0.0\n"},
      {{"--theme"}, kThemeList},
      {{"--theme", "--quiet"}, kThemeList},
      {{"--quiet", "--theme"}, kThemeList},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.rc, 1) << bracketed(c.args);
    EXPECT_EQ(p.out, c.out) << bracketed(c.args);
    EXPECT_EQ(p.err, "") << bracketed(c.args);
  }
}

// Each geometry limit is tried one step outside: 199, 149, 7681 and 4321. The width 4294967496 is
// 2^32 + 200, so 32-bit arithmetic would cut it down to a valid 200. Likewise 1e309 is beyond the
// largest double and would turn into infinity.
TEST_F(OptionsTest, ErrorsPrintTheMessageAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::vector<std::string> fields;
  } cases[] = {
      {{"--bogus", "--help"}, "unknown option --bogus", kFields},
      {{"--fullscreen=1"}, "unknown option --fullscreen=1", kFields},
      {{"--"}, "unknown option --", kFields},
      {{"--geometry"}, "--geometry needs WxH", kFields},
      {{"--geometry", "199x600"}, "invalid --geometry '199x600' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry=800x149"}, "invalid --geometry '800x149' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry", "7681x600"}, "invalid --geometry '7681x600' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry", "800x4321"}, "invalid --geometry '800x4321' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry", "800x600x"}, "invalid --geometry '800x600x' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry", "800"}, "invalid --geometry '800' (want WxH, 200x150..7680x4320)", kFields},
      {{"--geometry="}, "invalid --geometry '' (want WxH, 200x150..7680x4320)", kFields},
      // Beyond int: must not wrap around into 200x600.
      {{"--geometry", "4294967496x600"},
       "invalid --geometry '4294967496x600' (want WxH, 200x150..7680x4320)", kFields},
      {{"--screenshot"}, "--screenshot needs a file", kFields},
      {{"--screenshot="}, "--screenshot needs a file", kFields},
      {{"--logging"}, "--logging needs a file", kFields},
      {{"--logging="}, "--logging needs a file", kFields},
      {{"--logging", "x.csv"}, "--logging not supported by this app", {}},
      {{"--interval", "2"}, "--interval not supported by this app (logging is N/A, see README)", {}},
      {{"--interval"}, "--interval needs seconds", kFields},
      {{"--interval", "0"}, "invalid --interval '0' (must be a number > 0)", kFields},
      {{"--interval", "-1"}, "invalid --interval '-1' (must be a number > 0)", kFields},
      {{"--interval=abc"}, "invalid --interval 'abc' (must be a number > 0)", kFields},
      {{"--interval="}, "invalid --interval '' (must be a number > 0)", kFields},
      {{"--interval", "nan"}, "invalid --interval 'nan' (must be a number > 0)", kFields},
      {{"--interval", "2s"}, "invalid --interval '2s' (must be a number > 0)", kFields},
      // Seconds are finite: no endless interval, nor one that overflows into it.
      {{"--interval", "inf"}, "invalid --interval 'inf' (must be a number > 0)", kFields},
      {{"--interval=1e309"}, "invalid --interval '1e309' (must be a number > 0)", kFields},
      {{"--render-mode"}, "--render-mode needs immediate|dirty|retained", kFields},
      {{"--render-mode="}, "--render-mode needs immediate|dirty|retained", kFields},
      {{"--render-mode", "fast"}, "invalid --render-mode 'fast' (want immediate|dirty|retained)", kFields},
      // The first error stops the walk: the version is never printed.
      {{"--geometry", "1x1", "--version"}, "invalid --geometry '1x1' (want WxH, 200x150..7680x4320)", kFields},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args, c.fields);
    EXPECT_EQ(p.rc, 2) << bracketed(c.args);
    EXPECT_EQ(p.out, "") << bracketed(c.args);
    // The usage that follows the message must match the application: without fields it is the
    // variant that leaves out logging.
    EXPECT_EQ(p.err, "error: " + c.message + "\n" + (c.fields.empty() ? kUsageWithoutLogging : kUsage))
        << bracketed(c.args);
  }
}

// Theme ids are matched with their case, so "Nord", the display name, is not the id "nord". An
// explicit but empty "--theme=" is an error too, whereas a bare "--theme" succeeds and prints the
// list.
TEST_F(OptionsTest, UnknownThemeListsThemesWithoutUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--theme", "Nord"}, {"--theme="}}) {
    const Parsed p = parse(args);
    // For the one-word case "--theme=" nothing follows the equals sign, so the message must quote
    // an empty name.
    const std::string name = args.size() > 1 ? args[1] : "";
    EXPECT_EQ(p.rc, 2);
    EXPECT_EQ(p.err, "error: unknown theme '" + name + "'\n" + kThemeList);
    EXPECT_EQ(p.opts.theme, nullptr);
  }
}

TEST_F(OptionsTest, ValuesAreStored) {
  // Mixes options with one word, two words and "=", and uses 200x150, the smallest geometry
  // accepted.
  const Parsed p = parse({"--geometry", "200x150", "--fullscreen", "--screenshot=shot.png",
                          "--verbose", "--logging", "--quiet", "--interval", "0.25", "--prerender"});
  ASSERT_EQ(p.rc, 0) << p.err;
  EXPECT_EQ(p.opts.width, 200);
  EXPECT_EQ(p.opts.height, 150);
  EXPECT_TRUE(p.opts.fullscreen);
  EXPECT_EQ(p.opts.screenshot, "shot.png");
  EXPECT_EQ(p.opts.logging, "--quiet");  // a value is taken whatever it looks like
  // Still 1 from --verbose: had "--quiet" been read as an option and not as the log file's name,
  // the level would have changed.
  EXPECT_EQ(p.opts.verbosity, 1);
  EXPECT_DOUBLE_EQ(p.opts.interval, 0.25);
  EXPECT_TRUE(p.opts.prerender);
  EXPECT_TRUE(p.opts.rest.empty());

  // The largest geometry accepted; together with 200x150 above it shows that both limits are
  // inclusive.
  const Parsed big = parse({"--geometry=7680x4320", "--quiet"});
  EXPECT_EQ(big.opts.width, 7680);
  EXPECT_EQ(big.opts.height, 4320);
  EXPECT_EQ(big.opts.verbosity, -1);
}

// The seconds of the last "--interval" given as two words are kept apart:
// an application may take them as its own sampling interval.
TEST_F(OptionsTest, TheLastTwoWordIntervalIsKept) {
  struct Case {
    std::vector<std::string> args;
    // `interval` follows the last value in either form, `pair` only the two-word form, with 0 for
    // none. After "--interval 0.5 --interval=2" they are 2 and 0.5: the later "=" form replaces
    // the first and leaves the second alone.
    double interval, pair;
  } cases[] = {
      {{}, 5.0, 0},
      {{"--interval", "0.5"}, 0.5, 0.5},
      {{"--interval=0.5"}, 0.5, 0},
      {{"--interval", "0.5", "--interval=2"}, 2, 0.5},
      {{"--interval", "0.5", "--interval", "1e308"}, 1e308, 1e308},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    ASSERT_EQ(p.rc, 0) << bracketed(c.args) << p.err;
    // Exact comparison is fine here, since the same decimal text gives the same double in the
    // table and in the parser.
    EXPECT_EQ(p.opts.interval, c.interval) << bracketed(c.args);
    EXPECT_EQ(p.opts.interval_pair, c.pair) << bracketed(c.args);
  }
}

// The first application option or plain word ends the common walk, and everything from there on is
// kept in order. That is why "-x" after "--frames=5" is no error and "--help" after "--logic"
// prints nothing, while common options in front, such as "--theme nord", are consumed.
TEST_F(OptionsTest, UnconsumedArgumentsGoToRest) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;
  } cases[] = {
      {{"--frames=5", "-x"}, {"--frames=5", "-x"}},
      {{"--frames", "3", "--selftest"}, {"--frames", "3", "--selftest"}},
      {{"--theme", "nord", "--logic", "mock"}, {"--logic", "mock"}},
      {{"--logic", "--bogus", "--help"}, {"--logic", "--bogus", "--help"}},
      {{"--interval", "2", "word"}, {"word"}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.rc, 0) << bracketed(c.args) << p.err;
    EXPECT_EQ(p.opts.rest, c.rest) << bracketed(c.args);
  }
}

TEST_F(OptionsTest, ThemeSelectionLastWinsAndSetsTheActiveTheme) {
  const Parsed nord = parse({"--theme", "nord"});
  // The addresses are compared: the result points into the catalogue itself. The index 6 relies on
  // the order that CatalogueOrderFlagsAndSampleRows checks, so reordering the themes breaks both
  // tests.
  EXPECT_EQ(nord.opts.theme, &kTmThemes[6]);
  EXPECT_EQ(tm_theme_active_ref(), &kTmThemes[6]);
  EXPECT_EQ(parse({"--theme=nord"}).opts.theme, &kTmThemes[6]);
  EXPECT_EQ(parse({"--theme", "nord", "--theme=dracula"}).opts.theme, &kTmThemes[2]);
}

TEST_F(OptionsTest, ThemeEnvironmentFallback) {
  setenv("TAMSEL_THEME", "github-light", 1);
  EXPECT_EQ(parse({}).opts.theme, &kTmThemes[9]);
  EXPECT_EQ(parse({"--theme", "nord"}).opts.theme, &kTmThemes[6]);  // the command line wins

  // An empty variable counts as unset and leaves the theme null, unlike an empty "--theme=", which
  // is refused.
  setenv("TAMSEL_THEME", "", 1);
  const Parsed empty = parse({});
  EXPECT_EQ(empty.rc, 0);
  EXPECT_EQ(empty.opts.theme, nullptr);

  // A bad name in the environment fails the parse even when the command line holds nothing but
  // application options.
  setenv("TAMSEL_THEME", "bogus", 1);
  const Parsed bogus = parse({"--frames", "1"});
  EXPECT_EQ(bogus.rc, 2);
  EXPECT_EQ(bogus.err, "error: unknown theme 'bogus'\n" + kThemeList);
  // The variable still says "bogus" here; a theme on the command line keeps it from causing an
  // error.
  EXPECT_EQ(parse({"--theme", "nord"}).rc, 0);
}

// "prerender" is accepted as another word for retained although the error message does not list
// it, and --prerender after "--render-mode immediate" overrides that choice.
TEST_F(OptionsTest, RenderModeFromOptions) {
  struct Case {
    std::vector<std::string> args;
    int mode;
  } cases[] = {
      {{"--render-mode", "immediate"}, xf::immediate},
      {{"--render-mode=dirty"}, xf::dirty},
      {{"--render-mode", "retained"}, xf::retained},
      {{"--render-mode", "prerender"}, xf::retained},
      {{"--render-mode", "immediate", "--prerender"}, xf::retained},
      {{"--prerender"}, xf::retained},
  };
  for (const Case& c : cases) {
    // Several cases in a row expect retained, so without this reset the mode left by one could
    // pass for the result of the next.
    xf::render_mode_state() = -1;
    EXPECT_EQ(parse(c.args).rc, 0);
    EXPECT_EQ(xf::render_mode_state(), c.mode) << bracketed(c.args);
  }
  xf::render_mode_state() = xf::dirty;  // neither given: left alone
  parse({"--verbose"});
  EXPECT_EQ(xf::render_mode_state(), xf::dirty);
}

// The environment is more lenient than the command line: a word it does not know, a wrong case, an
// empty string or null gives retained, where "--render-mode fast" is an error.
TEST(RenderMode, EnvironmentValues) {
  EXPECT_EQ(xf::render_mode_from_env("immediate"), xf::immediate);
  EXPECT_EQ(xf::render_mode_from_env("dirty"), xf::dirty);
  EXPECT_EQ(xf::render_mode_from_env("retained"), xf::retained);
  EXPECT_EQ(xf::render_mode_from_env("prerender"), xf::retained);
  EXPECT_EQ(xf::render_mode_from_env("Immediate"), xf::retained);
  EXPECT_EQ(xf::render_mode_from_env(""), xf::retained);
  EXPECT_EQ(xf::render_mode_from_env(nullptr), xf::retained);
  // Both calls must yield the same object, since the tests and the parser share the mode by
  // assigning through this reference.
  EXPECT_EQ(&xf::render_mode_state(), &xf::render_mode_state());
}

TEST(Themes, CatalogueOrderFlagsAndSampleRows) {
  const char* ids[] = {"github-dark",  "one-dark",       "dracula",        "monokai",
                       "tokyo-night",  "catppuccin-mocha", "nord",         "solarized-dark",
                       "gruvbox-dark", "github-light",   "catppuccin-latte", "solarized-light"};
  // `ids` is read up to kTmThemeCount, so a theme added to the catalogue needs its id added at the
  // same position here.
  for (int i = 0; i < kTmThemeCount; ++i) {
    EXPECT_STREQ(kTmThemes[i].id, ids[i]);
    // The dark themes come first, at 0 to 8, and the light ones follow from 9; a new dark theme
    // moves this boundary.
    EXPECT_EQ(kTmThemes[i].dark, i < 9) << ids[i];
    EXPECT_EQ(tm_theme_find(ids[i]), &kTmThemes[i]);
  }
  EXPECT_EQ(tm_theme_find("Nord"), nullptr);
  EXPECT_EQ(tm_theme_find(""), nullptr);

  // Packs a colour as 0xRRGGBB to compare it with one literal: red 46, green 52, blue 64 gives
  // 0x2e3440.
  auto hex = [](const TmRgb& c) { return (c.r << 16) | (c.g << 8) | c.b; };
  const TmTheme& nord = kTmThemes[6];
  EXPECT_STREQ(nord.name, "Nord");
  const int nord_colours[] = {0x2e3440, 0xeceff4, 0x3b4252, 0x88c0d0, 0x434c5e,
                              0x4c566a, 0xd8dee9, 0xa3be8c, 0xebcb8b, 0xbf616a};
  // Runs parallel to `nord_colours`: entry i of one belongs to entry i of the other, so both must
  // change together.
  const TmRgb* fields[] = {&nord.bg,     &nord.fg,     &nord.surface, &nord.accent, &nord.selection,
                           &nord.border, &nord.muted,  &nord.success, &nord.warning, &nord.error};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(hex(*fields[i]), nord_colours[i]) << i;
  const int latte_palette[] = {0x1e66f5, 0x2f8a20, 0xdf8e1d, 0xd20f39,
                               0x8839ef, 0x179299, 0xfe640b, 0xea76cb};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hex(kTmThemes[10].palette[i]), latte_palette[i]) << i;
  EXPECT_EQ(hex(kTmThemes[9].bg), 0xffffff);
  EXPECT_EQ(hex(kTmThemes[7].selection), 0x073642);
}

}  // namespace
