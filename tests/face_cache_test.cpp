// face_cache_test.cpp: the cache of the faces fontconfig chose: a stored
// answer comes back only while the environment and every input are unchanged,
// a damaged file is no answer; and the discovery behind the fonts: another
// fontconfig configuration gets its own faces, the next start reuses them, and
// a change of the fonts or the configuration asks fontconfig again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "native/face_cache.h"
#include "native/font.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

// Moves a file's or directory's modification time on by two seconds, so that
// a change shows whatever the file system's time resolution.
void age(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 2;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Inputs in a directory of their own: a configuration file, a configuration
// directory, an input not there yet, and the face file of two cached faces.
struct Scene {
  Scene() {
    std::filesystem::create_directory(dir / "conf.d");
    write_file(dir / "fonts.conf", "<fontconfig/>");
    write_file(dir / "mono.ttf", "glyphs");
    faces[4] = {dir / "mono.ttf", 0, "Test Mono", "Book", true, false, false};
    faces[6] = {dir / "mono.ttf", 1, "Test Mono", "Book", true, true, false};
  }
  bool store() const { return native::write_face_cache(cache, faces, inputs); }
  std::size_t faces_read() const { return native::read_face_cache(cache).size(); }

  TempDir dir;
  std::string cache = dir / "cache/tamsel/test.faces";
  std::vector<std::string> inputs = {dir / "fonts.conf", dir / "conf.d", dir / "not-yet.conf"};
  native::FaceChoices faces;
};

TEST(FaceCacheTest, StoredFacesComeBackWhileNothingChanged) {
  const Scene scene;
  ASSERT_TRUE(scene.store());
  const native::FaceChoices read = native::read_face_cache(scene.cache);
  ASSERT_EQ(read.size(), 2u);
  const native::FaceChoice& bold = read.at(6);
  EXPECT_EQ(bold.file, scene.dir / "mono.ttf");
  EXPECT_EQ(bold.index, 1);
  EXPECT_EQ(bold.family, "Test Mono");
  EXPECT_EQ(bold.style, "Book");
  EXPECT_TRUE(bold.monospaced);
  EXPECT_TRUE(bold.synthetic_bold);
  EXPECT_FALSE(bold.synthetic_italic);
  EXPECT_TRUE(bold.from_cache);
  EXPECT_FALSE(read.at(4).synthetic_bold);
  struct stat st {};
  ASSERT_EQ(stat(scene.cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's own, whatever the umask";
}

TEST(FaceCacheTest, AnyChangedInputDiscardsTheFaces) {
  const struct {
    const char* change;
    std::function<void(const TempDir&)> make;
  } cases[] = {
      {"a configuration file rewritten",
       [](const TempDir& d) { write_file(d / "fonts.conf", "<fontconfig></fontconfig>"); }},
      {"a file added to an input directory",
       [](const TempDir& d) { write_file(d / "conf.d/50-new.conf", "<fontconfig/>"); }},
      {"an input that was missing appears",
       [](const TempDir& d) { write_file(d / "not-yet.conf", "<fontconfig/>"); }},
      {"an input removed", [](const TempDir& d) { std::filesystem::remove(d / "fonts.conf"); }},
      {"the face file touched", [](const TempDir& d) { age(d / "mono.ttf"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const Scene scene;
    ASSERT_TRUE(scene.store());
    ASSERT_EQ(scene.faces_read(), 2u);
    c.make(scene.dir);
    EXPECT_EQ(scene.faces_read(), 0u);
  }
}

TEST(FaceCacheTest, AChangedFontconfigVariableDiscardsTheFaces) {
  const Scene scene;
  for (const char* name : {"FONTCONFIG_FILE", "FC_LANG", "LANG", "XDG_CONFIG_HOME"}) {
    SCOPED_TRACE(name);
    ScopedEnv before(name, std::nullopt);
    ASSERT_TRUE(scene.store());
    ScopedEnv after(name, "/somewhere/else");
    EXPECT_EQ(scene.faces_read(), 0u);
  }
  // A variable fontconfig does not read changes nothing.
  ASSERT_TRUE(scene.store());
  ScopedEnv other("TAMSEL_THEME", "nord");
  EXPECT_EQ(scene.faces_read(), 2u);
}

TEST(FaceCacheTest, DamagedOrMissingFilesAreNoAnswer) {
  const Scene scene;
  EXPECT_TRUE(native::read_face_cache(scene.dir / "absent.faces").empty());
  EXPECT_TRUE(native::read_face_cache("").empty());
  ASSERT_TRUE(scene.store());
  const std::string good = read_file(scene.cache);
  const std::size_t face_line = good.find("face\t");
  ASSERT_NE(face_line, std::string::npos);
  write_file(scene.dir / "other.ttf", "glyphs");
  const struct {
    const char* damage;
    std::string text;
  } cases[] = {
      {"another version", "tamsel-faces 2" + good.substr(good.find('\n'))},
      {"a line it does not know", good + "font\tsomething\n"},
      {"a cut face line", good.substr(0, good.size() - 4) + "\n"},
      {"a face index that is no number",
       good.substr(0, face_line) + "face\t4\t/f\tx\ta\tb\t0\t0\t0\n"},
      {"no environment", good.substr(0, good.find('\n') + 1) + good.substr(face_line)},
      {"a face whose file has no input line of its own",
       good + "face\t0\t" + (scene.dir / "other.ttf") + "\t0\ta\tb\t0\t0\t0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    write_file(scene.cache, c.text);
    EXPECT_EQ(scene.faces_read(), 0u);
  }
}

TEST(FaceCacheTest, WhatCannotBeWrittenIsNotWritten) {
  Scene scene;
  scene.faces[4].family = "Test\tMono";  // a tab would end the field
  EXPECT_FALSE(scene.store());
  EXPECT_FALSE(file_exists(scene.cache));
  // A cache directory that cannot be made: a file stands where it would go.
  scene.faces[4].family = "Test Mono";
  write_file(scene.dir / "blocked", "");
  scene.cache = scene.dir / "blocked/tamsel/test.faces";
  EXPECT_FALSE(scene.store());
  scene.cache.clear();
  EXPECT_FALSE(scene.store());
}

TEST(FaceCachePathTest, FollowsTheUsersCacheDirectory) {
  const std::string program = std::string("/tamsel/") + program_invocation_short_name + ".faces";
  const struct {
    std::optional<std::string> cache_home, home;
    std::string path;
  } cases[] = {
      {"/var/tmp/c", "/home/u", "/var/tmp/c" + program},
      {std::nullopt, "/home/u", "/home/u/.cache" + program},
      {"relative/c", "/home/u", "/home/u/.cache" + program},  // only an absolute one counts
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv cache_home("XDG_CACHE_HOME", c.cache_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(native::face_cache_path(), c.path);
  }
}

// ---- The discovery behind open_font ----------------------------------------

native::FaceInfo face_of_role(bool bold) {
  native::NativeFont* font = native::open_font(true, 13, bold, false);
  native::FaceInfo info = native::face_info(font);
  native::close_font(font);
  return info;
}

// A machine with other fonts: a configuration whose only font directory holds
// the bold monospaced face gets that face for the regular role; the next start
// takes it from the cache; a face added to the directory, or a change of the
// configuration, makes fontconfig choose again.
TEST(FaceDiscoveryTest, AnotherConfigurationGetsItsOwnFacesUntilSomethingChanges) {
  TempDir dir;
  ScopedEnv cache_home("XDG_CACHE_HOME", dir / "cache");
  ScopedEnv config_file("FONTCONFIG_FILE", std::nullopt);
  native::restart_face_discovery();
  const native::FaceInfo regular = face_of_role(false), bold = face_of_role(true);
  if (regular.file.empty() || bold.file.empty() || bold.synthetic_bold || bold.file == regular.file)
    GTEST_SKIP() << "needs a monospaced family with a bold face of its own";

  const std::string fonts = dir / "fonts";
  std::filesystem::create_directory(fonts);
  const std::string bold_copy = fonts + "/" + std::filesystem::path(bold.file).filename().string();
  std::filesystem::copy_file(bold.file, bold_copy);
  const std::string conf = dir / "fonts.conf";
  const std::string conf_text = "<fontconfig><dir>" + fonts + "</dir><cachedir>" +
                                (dir / "fc-cache") + "</cachedir></fontconfig>";
  write_file(conf, conf_text);
  ScopedEnv other_config("FONTCONFIG_FILE", conf);

  native::restart_face_discovery();
  native::FaceInfo got = face_of_role(false);
  EXPECT_EQ(got.file, bold_copy);
  EXPECT_EQ(got.style, bold.style);
  EXPECT_FALSE(got.cached);

  native::restart_face_discovery();
  got = face_of_role(false);
  EXPECT_EQ(got.file, bold_copy);
  EXPECT_TRUE(got.cached) << "the next start asks no fontconfig";

  const std::string regular_copy =
      fonts + "/" + std::filesystem::path(regular.file).filename().string();
  std::filesystem::copy_file(regular.file, regular_copy);
  age(fonts);
  native::restart_face_discovery();
  got = face_of_role(false);
  EXPECT_EQ(got.file, regular_copy);
  EXPECT_FALSE(got.cached);

  write_file(conf, conf_text + "\n");
  native::restart_face_discovery();
  got = face_of_role(false);
  EXPECT_EQ(got.file, regular_copy);
  EXPECT_FALSE(got.cached) << "a changed configuration is read again";
  native::restart_face_discovery();
}

}  // namespace
