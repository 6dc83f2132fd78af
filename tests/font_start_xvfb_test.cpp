// font_start_xvfb_test.cpp: the real program's start in a private Xvfb as
// fonts make it: a FIFO where the face cache belongs (the plain window and
// the live window still save their screenshot, the plain one exactly as a
// start without a cache does), and a machine without any usable font (one
// warning line on standard error, the window still shown).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "test_text.h"
#include "xvfb.h"

namespace {

class FontStart : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }

  // mivane with HOME and the cache home in `home`; bounded well past a
  // screenshot's two seconds.
  RunResult run(const std::vector<std::string>& args, const std::string& home,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions options;
    options.timeout_seconds = 15;
    options.env_set = {{"HOME", home}, {"XDG_CACHE_HOME", home + "/.cache"}};
    options.env_set.insert(options.env_set.end(), env.begin(), env.end());
    return run_process(MIVANE_BIN, args, options);
  }

  Xvfb xvfb;
  TempDir dir;
};

TEST_F(FontStart, AFifoAtTheCachePathIsPassedBy) {
  const std::string uncached_home = dir / "uncached", fifo_home = dir / "fifo";
  const std::string uncached = dir / "uncached.png";
  RunResult r = run({"--screenshot", uncached}, uncached_home);
  ASSERT_EQ(r.exit_status, 0) << r.err;

  ASSERT_EQ(mkdir(fifo_home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((fifo_home + "/.cache").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((fifo_home + "/.cache/tamsel").c_str(), 0700), 0);
  const std::string fifo = fifo_home + "/.cache/tamsel/mivane.faces";
  const struct {
    std::vector<std::string> mode;
    const char* shot;
  } runs[] = {{{}, "plain.png"}, {{"--live"}, "live.png"}};
  for (const auto& run_case : runs) {
    SCOPED_TRACE(run_case.shot);
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string shot = dir / run_case.shot;
    std::vector<std::string> args = run_case.mode;
    args.insert(args.end(), {"--screenshot", shot});
    r = run(args, fifo_home);
    EXPECT_FALSE(r.timed_out) << "hung on the FIFO";
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "screenshot written to " + shot + "\n");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the FIFO is replaced by a cache";
  }
  EXPECT_EQ(read_file(dir / "plain.png"), read_file(uncached)) << "not drawn as without a cache";
}

TEST_F(FontStart, NoUsableFontIsNamedOnceOnStandardError) {
  const std::string conf = dir / "fonts.conf";  // valid, and no font directory
  write_file(conf, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  const std::string shot = dir / "shot.png";
  const RunResult r = run({"--screenshot", shot}, dir / "home", {{"FONTCONFIG_FILE", conf}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, golden("no_usable_font.txt") + "screenshot written to " + shot + "\n");

  // With the machine's fonts, not a word.
  const RunResult fonts = run({"--screenshot", shot}, dir / "home");
  EXPECT_EQ(fonts.exit_status, 0) << fonts.err;
  EXPECT_EQ(fonts.err, "screenshot written to " + shot + "\n");
}

}  // namespace
