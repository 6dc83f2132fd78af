// The design record: its initial values, the rounded test with
// TAMSEL_ROUNDED, tm_apply_design for every theme, and which of a theme's
// field colours tm_field_colours keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tm_design.h"
#include "tm_options.h"
#include "tm_themes.h"
#include "xf_design.h"

namespace {

// The design record and the environment belong to the whole process, so both are reset before and
// after each test; otherwise one test's theme or variable would reach the next.
class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xf::design_ref() = xf::Design{};
    unsetenv("TAMSEL_ROUNDED");
  }
  void TearDown() override {
    xf::design_ref() = xf::Design{};
    unsetenv("TAMSEL_ROUNDED");
  }
  // Null removes the variable, while "" sets it to an empty value; the tests treat these as
  // separate cases.
  static void rounded(const char* value) {
    if (value) setenv("TAMSEL_ROUNDED", value, 1);
    else unsetenv("TAMSEL_ROUNDED");
  }
};

// The doubles are compared exactly, so the record must hold these very values and not ones
// computed close to them.
void expect_initial(const xf::Design& d) {
  EXPECT_FALSE(d.active);
  EXPECT_EQ(d.radius_scale_large, 1.1);
  EXPECT_EQ(d.radius_scale, 0.5);
  EXPECT_EQ(d.pad_scale, 0.9);
  EXPECT_EQ(d.radius_base, 16);
  EXPECT_EQ(d.card_border, 1);
  EXPECT_EQ(d.shadow_dy, 6);
  EXPECT_EQ(d.shadow_blur, 16);
  EXPECT_EQ(d.shadow_alpha, 0.45);
  EXPECT_EQ(d.highlight_mix, 0.07);
  EXPECT_EQ(d.shade_mix, 0.05);
  EXPECT_EQ(d.backdrop, (Srgb{13, 17, 23}));
}

// Runs before any fixture resets the record: the static starts as written.
TEST(DesignRecord, StartsInactiveWithTheInitialValues) { expect_initial(xf::design_ref()); }

TEST_F(DesignTest, RoundedTestNeedsActiveAndReadsTheVariableEveryTime) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  // Just the exact strings "0" and "off" switch rounding off. Case and trailing blanks count, so
  // "OFF" and "0 " leave it on, as does an empty value.
  const Case cases[] = {{nullptr, true}, {"1", true},  {"yes", true},  {"OFF", true},
                        {"", true},      {"0", false}, {"off", false}, {"0 ", true}};
  for (const Case& c : cases) {
    rounded(c.value);
    // An inactive record must win over every value of the variable. The variable changes between
    // turns within one process, so a result cached from the first call would fail at "0".
    xf::design_ref().active = false;
    EXPECT_FALSE(xf::rounded_on()) << (c.value ? c.value : "(unset)");
    xf::design_ref().active = true;
    EXPECT_EQ(xf::rounded_on(), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(DesignTest, ControlBaseFollowsTheFontBetweenBaseAnd40) {
  // A zeroed struct with ascent and descent filled in is enough for the height, 18 + 4 = 22,
  // without loading a font from a server.
  XFontStruct font{};
  EXPECT_EQ(xf::font_height(nullptr), 0);
  font.ascent = 18;
  font.descent = 4;
  EXPECT_EQ(xf::font_height(&font), 22);
  // The height is raised to radius_base and then capped at 40: 13 becomes 16, 22 stays, and 55
  // becomes 40.
  EXPECT_EQ(xf::control_base(0), 16);
  EXPECT_EQ(xf::control_base(13), 16);
  EXPECT_EQ(xf::control_base(22), 22);
  EXPECT_EQ(xf::control_base(55), 40);
  // A base above the cap shows which limit wins: 60 still gives 40.
  xf::design_ref().radius_base = 60;
  EXPECT_EQ(xf::control_base(0), 40);
}

TEST_F(DesignTest, EveryThemeActivatesWithItsShadowAndBackdrop) {
  for (const TmTheme& theme : kTmThemes) {
    // An active record stays active, so without this reset a theme that failed to activate would
    // pass on the strength of the one before it.
    xf::design_ref() = xf::Design{};
    xf::design_ref().radius_base = 3;  // every field is written
    xf::design_ref().shade_mix = 0.5;
    tm_apply_design(&theme);
    const xf::Design& d = xf::design_ref();
    EXPECT_TRUE(d.active) << theme.id;
    // The shadow strength and the backdrop are the values that depend on the theme; the other
    // fields checked here get the same numbers for every theme.
    EXPECT_EQ(d.shadow_alpha, theme.dark ? 0.45 : 0.18) << theme.id;
    EXPECT_EQ(d.backdrop, (Srgb{theme.bg.r, theme.bg.g, theme.bg.b})) << theme.id;
    EXPECT_EQ(d.radius_base, 16) << theme.id;
    EXPECT_EQ(d.shade_mix, 0.05) << theme.id;
    EXPECT_EQ(d.radius_scale_large, 1.1);
    EXPECT_EQ(d.radius_scale, 0.5);
    EXPECT_EQ(d.pad_scale, 0.9);
    EXPECT_EQ(d.card_border, 1);
    EXPECT_EQ(d.shadow_dy, 6);
    EXPECT_EQ(d.shadow_blur, 16);
    EXPECT_EQ(d.highlight_mix, 0.07);
  }
}

TEST_F(DesignTest, GithubLightAndNord) {
  // The colours are spelled out here, whereas the loop over kTmThemes takes its expected backdrop
  // from the same table that the code reads.
  tm_apply_design(tm_theme_find("github-light"));
  EXPECT_EQ(xf::design_ref().shadow_alpha, 0.18);
  EXPECT_EQ(xf::design_ref().backdrop, (Srgb{255, 255, 255}));
  // A second call leaves no trace of the first.
  tm_apply_design(tm_theme_find("nord"));
  EXPECT_EQ(xf::design_ref().shadow_alpha, 0.45);
  EXPECT_EQ(xf::design_ref().backdrop, (Srgb{46, 52, 64}));
  EXPECT_TRUE(xf::design_ref().active);
}

TEST_F(DesignTest, RoundedVariableCanKeepTheDesignOff) {
  struct Case {
    const char* value;
    bool applied;
  };
  const Case cases[] = {{"0", false},   {"off", false}, {"OFF", true},
                        {"false", true}, {"", true},     {nullptr, true}};
  for (const Case& c : cases) {
    // Without the reset, an earlier case that was applied would keep active true and hide a later
    // one that was not.
    xf::design_ref() = xf::Design{};
    rounded(c.value);
    tm_apply_design(tm_theme_find("nord"));
    EXPECT_EQ(xf::design_ref().active, c.applied) << (c.value ? c.value : "(unset)");
    // Being off means that no field was written at all: the backdrop must still be the initial
    // one, not that of nord.
    if (!c.applied) expect_initial(xf::design_ref());
  }
}

TEST_F(DesignTest, NoThemeChangesNothing) {
  // The cast gives all three list elements the type const char*; a bare nullptr beside string
  // literals would leave the list without a single deducible type.
  for (const char* value : {static_cast<const char*>(nullptr), "1", "0"}) {
    rounded(value);
    tm_apply_design(nullptr);
    expect_initial(xf::design_ref());
  }
  // Once active, a later call never switches the design back off.
  rounded(nullptr);
  tm_apply_design(tm_theme_find("dracula"));
  rounded("off");
  // With the variable at "off" this call must write nothing, so the backdrop checked below is
  // still 40, 42, 54 from dracula and not 46, 52, 64 from nord.
  tm_apply_design(tm_theme_find("nord"));
  tm_apply_design(nullptr);
  EXPECT_TRUE(xf::design_ref().active);
  EXPECT_EQ(xf::design_ref().backdrop, (Srgb{40, 42, 54}));
}

TEST_F(DesignTest, ParserAppliesTheDesignAsItsLastStep) {
  // Cleared so that a setting inherited from the caller's environment cannot take part in the run
  // without arguments below.
  unsetenv("TAMSEL_THEME");
  TmOptions options;
  std::string out, err;
  const char* argv[] = {"mivane", "--theme", "github-light"};
  ASSERT_EQ(tm_options_parse_to(3, argv, "mivane", "1.0", nullptr, {}, {}, options, out, err), 0);
  EXPECT_TRUE(xf::design_ref().active);
  EXPECT_EQ(xf::design_ref().shadow_alpha, 0.18);

  // The first parse left the record active, and a parse without a theme would not switch it off,
  // so the second check needs a fresh record.
  xf::design_ref() = xf::Design{};
  TmOptions plain;
  const char* bare[] = {"mivane"};
  ASSERT_EQ(tm_options_parse_to(1, bare, "mivane", "1.0", nullptr, {}, {}, plain, out, err), 0);
  EXPECT_FALSE(xf::design_ref().active);
}

// A theme's own text, placeholder and selection colours are kept wherever they
// read (their readings are checked on the drawn pixels in widget_looks_test).
TEST(FieldColours, ThemeColoursThatReadAreKept) {
  // True means that the theme's own colour comes back unchanged, false that another one must
  // replace it, so both directions are checked. Only github-dark keeps all three, and the two
  // solarized themes keep none.
  struct Case {
    const char* theme;
    bool text, placeholder, selection;
  } cases[] = {
      {"github-dark", true, true, true},        {"one-dark", true, true, false},
      {"dracula", true, false, false},          {"monokai", true, true, false},
      {"tokyo-night", true, true, false},       {"catppuccin-mocha", true, true, false},
      {"nord", true, false, false},             {"solarized-dark", false, false, false},
      {"gruvbox-dark", true, true, false},      {"github-light", true, true, false},
      {"catppuccin-latte", true, false, false}, {"solarized-light", false, false, false},
  };
  auto srgb = [](TmRgb c) { return Srgb{c.r, c.g, c.b}; };
  for (const Case& c : cases) {
    const TmTheme* theme = tm_theme_find(c.theme);
    // A misspelt id must stop the test here: theme is dereferenced below, and a null theme would
    // also select the built-in colours.
    ASSERT_NE(theme, nullptr) << c.theme;
    const TmFieldColours field = tm_field_colours(theme);
    EXPECT_EQ(field.text == srgb(theme->fg), c.text) << c.theme;
    EXPECT_EQ(field.placeholder == srgb(theme->muted), c.placeholder) << c.theme;
    EXPECT_EQ(field.selection == srgb(theme->selection), c.selection) << c.theme;
  }
  // The built-in look keeps its near-black text on white.
  EXPECT_EQ(tm_field_colours(nullptr).text, (Srgb{20, 20, 20}));
}

}  // namespace
