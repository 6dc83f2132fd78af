// face_cache_paths_test.cpp: starts of the font layer with a hostile face
// cache: a FIFO, a device, a huge file or a directory at the cache path,
// symlinks, a directory others may write, a face that cannot be opened, an
// optional fontconfig include that appears later. Each start ends at once,
// draws what a start without a cache draws, writes nothing outside the cache
// directory and leaves a healthy cache behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "native/face_cache.h"
#include "native/font.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_picture.h"
#include "watchdog.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 240, kHeight = 60;
constexpr const char* kSample = "CPU0 [#####.....] 42% Wij";

// The roles a window uses: its monospaced text, bold and regular, and its
// proportional labels.
struct Role {
  bool monospaced, bold;
};
constexpr Role kRoles[] = {{true, false}, {true, true}, {false, false}};

// One start of the font layer with its cache in `cache_home`: the warm-up,
// then one line of text in every role. A start that does not end within 2 s
// fails the test program.
std::vector<uint32_t> start_and_draw(const std::string& cache_home) {
  ScopedEnv home("XDG_CACHE_HOME", cache_home);
  std::vector<uint32_t> pixels(kWidth * kHeight, 0xffffff);
  native::Canvas canvas{pixels.data(), kWidth, kHeight};
  Watchdog watchdog("a start of the font layer", std::chrono::seconds(2));
  native::restart_face_discovery();
  native::start_font_warm_up();
  int baseline = 15;
  for (const Role& role : kRoles) {
    native::NativeFont* font = native::open_font(role.monospaced, 13, role.bold, false);
    native::draw_text(canvas, nullptr, font, 2, baseline, kSample, 0x000000);
    native::close_font(font);
    baseline += 18;
  }
  return pixels;
}

std::string cache_file_in(const std::string& cache_home) {
  return cache_home + "/tamsel/" + program_invocation_short_name + ".faces";
}

// The cache as a start with this cache home reads it (the cache home is part
// of the environment the cache records), and as it would store it.
native::FaceChoices cached_faces(const std::string& cache_home) {
  ScopedEnv home("XDG_CACHE_HOME", cache_home);
  return native::read_face_cache(cache_file_in(cache_home));
}
bool store_faces(const std::string& cache_home, const native::FaceChoices& faces) {
  ScopedEnv home("XDG_CACHE_HOME", cache_home);
  return native::write_face_cache(cache_file_in(cache_home), faces, {});
}

// The face file behind each role key: what a cache must hold to be healthy.
std::map<int, std::string> files_of(const native::FaceChoices& faces) {
  std::map<int, std::string> files;
  for (const auto& [key, face] : faces) files[key] = face.file;
  return files;
}

std::set<std::string> entries_of(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    names.insert(entry.path().filename().string());
  return names;
}

// What a case leaves at the cache path.
enum class After {
  kHealthy,    // a cache of the faces an uncached start chooses
  kUntouched,  // what was there before, unchanged (and nothing beside it)
};

// A case's directory: the cache home with its tamsel directory, and a
// directory outside it that nothing may write.
struct Scene {
  TempDir dir;
  std::string cache_home = dir / "cache";
  std::string cache = cache_file_in(cache_home);
  std::string outside = dir / "outside";
  std::string victim = outside + "/victim";
  std::vector<std::unique_ptr<ScopedEnv>> env;  // the case's own environment

  Scene() {
    fs::create_directories(tamsel());
    chmod(tamsel().c_str(), 0700);
    fs::create_directory(outside);
    write_file(victim, "not a cache\n");
  }
  std::string tamsel() const { return fs::path(cache).parent_path().string(); }
  // An ordinary start's cache at the cache path, and its faces.
  native::FaceChoices ordinary_cache() const {
    start_and_draw(cache_home);
    return cached_faces(cache_home);
  }
};

// A family with a bold face of its own, copied into a fonts directory of the
// scene: the regular role gets the regular copy unless a rule asks for bold.
bool copy_regular_and_bold(const std::string& fonts) {
  TempDir elsewhere;
  start_and_draw(elsewhere.path());
  const native::FaceChoices faces = cached_faces(elsewhere.path());
  const auto regular = faces.find(4), bold = faces.find(6);
  if (regular == faces.end() || bold == faces.end() || bold->second.synthetic_bold ||
      regular->second.file == bold->second.file)
    return false;
  fs::create_directories(fonts);
  for (const std::string& file : {regular->second.file, bold->second.file})
    fs::copy_file(file, fonts + "/" + fs::path(file).filename().string());
  return true;
}

struct Case {
  const char* what;
  std::function<bool(Scene&)> make;  // false: this machine cannot show it
  After after;
};

const Case kCases[] = {
    {"a regular cache", [](Scene& s) { return !s.ordinary_cache().empty(); }, After::kHealthy},
    {"a FIFO", [](Scene& s) { return mkfifo(s.cache.c_str(), 0600) == 0; }, After::kHealthy},
    {"a symlink to /dev/zero", [](Scene& s) { return symlink("/dev/zero", s.cache.c_str()) == 0; },
     After::kHealthy},
    {"a 100 MB file",
     [](Scene& s) {
       write_file(s.cache, "tamsel-faces 1\n");
       return truncate(s.cache.c_str(), 100 << 20) == 0;
     },
     After::kHealthy},
    {"a directory", [](Scene& s) { return mkdir(s.cache.c_str(), 0700) == 0; },
     After::kUntouched},
    {"a dangling symlink",
     [](Scene& s) { return symlink((s.outside + "/nothing").c_str(), s.cache.c_str()) == 0; },
     After::kHealthy},
    {"a symlink planted at the temporary file's name",
     [](Scene& s) {
       const std::string planted = s.cache + "." + std::to_string(getpid()) + ".tmp";
       return symlink(s.victim.c_str(), planted.c_str()) == 0;
     },
     After::kHealthy},
    {"a cache directory others may write, holding another face",
     [](Scene& s) {
       native::FaceChoices faces = s.ordinary_cache();
       if (faces.count(4) == 0 || faces.count(6) == 0 || faces[4].file == faces[6].file)
         return false;
       faces[4] = faces[6];  // the regular role drawn bold
       return store_faces(s.cache_home, faces) &&
              chmod(s.tamsel().c_str(), 0770) == 0;
     },
     After::kUntouched},
    {"a face line naming a missing file",
     [](Scene& s) {
       const native::FaceChoices faces = s.ordinary_cache();
       if (faces.count(4) == 0) return false;
       std::string text = read_file(s.cache);
       const std::string line = "face\t4\t" + faces.at(4).file + "\t";
       const std::size_t at = text.find(line);
       if (at == std::string::npos) return false;
       text.replace(at, line.size(), "face\t4\t" + (s.outside + "/missing.ttf") + "\t");
       write_file(s.cache, text);
       return true;
     },
     After::kHealthy},
    {"a stamped face that is no font, and a role the cache lacks",
     [](Scene& s) {
       native::FaceChoices faces = s.ordinary_cache();
       if (faces.count(4) == 0) return false;
       faces[4].file = s.victim;
       faces.erase(0);  // asked of fontconfig, so the start writes its cache
       return store_faces(s.cache_home, faces);
     },
     After::kHealthy},
    {"an optional include that appears after the cache was written",
     [](Scene& s) {
       const std::string fonts = s.dir / "fonts";
       if (!copy_regular_and_bold(fonts)) return false;
       // Nothing else of the scene's own is an input: the configuration
       // has a directory of its own.
       const std::string later = s.dir / "later";
       const std::string conf = s.dir / "conf/fonts.conf";
       fs::create_directory(s.dir / "conf");
       write_file(conf, "<fontconfig><dir>" + fonts + "</dir><cachedir>" + (s.dir / "fc-cache") +
                            "</cachedir><include ignore_missing=\"yes\">" + later +
                            "/extra.conf</include></fontconfig>");
       s.env.push_back(std::make_unique<ScopedEnv>("FONTCONFIG_FILE", conf));
       if (s.ordinary_cache().empty()) return false;
       fs::create_directory(later);
       write_file(later + "/extra.conf",
                  "<fontconfig><match><edit name=\"weight\" mode=\"assign\" binding=\"strong\">"
                  "<const>bold</const></edit></match></fontconfig>");
       return true;
     },
     After::kHealthy},
};

struct PathState {
  bool exists = false;
  struct stat st {};
  bool operator==(const PathState& o) const {
    return exists == o.exists && (!exists || (st.st_mode == o.st.st_mode && st.st_ino == o.st.st_ino &&
                                              st.st_size == o.st.st_size &&
                                              st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
                                              st.st_mtim.tv_sec == o.st.st_mtim.tv_sec));
  }
};
PathState lstat_of(const std::string& path) {
  PathState state;
  state.exists = lstat(path.c_str(), &state.st) == 0;
  return state;
}

TEST(FaceCachePathsTest, AHostileCacheNeverHangsMisdrawsOrWritesElsewhere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    if (!c.make(scene)) {
      std::printf("skipped on this machine: %s\n", c.what);
      continue;
    }
    // What a start without any cache draws and stores, in the same environment.
    TempDir fresh;
    const std::vector<uint32_t> expected = start_and_draw(fresh.path());
    const auto expected_faces = files_of(cached_faces(fresh.path()));
    ASSERT_FALSE(expected_faces.empty()) << "no fonts on this machine";

    const PathState cache_before = lstat_of(scene.cache);
    const std::set<std::string> tamsel_before = entries_of(scene.tamsel());
    const FileState victim_before = file_state(scene.victim);
    const std::set<std::string> outside_before = entries_of(scene.outside);

    const std::vector<uint32_t> drawn = start_and_draw(scene.cache_home);
    EXPECT_TRUE(drawn == expected) << "the picture differs from an uncached start's";
    if (drawn != expected) {
      const std::string name = test_picture_name() + ".case" + std::to_string(&c - kCases);
      write_ppm(name + ".drawn.ppm", drawn, kWidth, kHeight);
      write_ppm(name + ".expected.ppm", expected, kWidth, kHeight);
    }

    EXPECT_TRUE(file_state(scene.victim) == victim_before);
    EXPECT_EQ(entries_of(scene.outside), outside_before);
    if (c.after == After::kHealthy) {
      struct stat st {};
      ASSERT_EQ(lstat(scene.cache.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(files_of(cached_faces(scene.cache_home)), expected_faces);
      std::set<std::string> tamsel_after = tamsel_before;
      tamsel_after.insert(fs::path(scene.cache).filename().string());
      EXPECT_EQ(entries_of(scene.tamsel()), tamsel_after) << "a temporary file left behind";
    } else {
      EXPECT_TRUE(lstat_of(scene.cache) == cache_before);
      EXPECT_EQ(entries_of(scene.tamsel()), tamsel_before);
    }
  }
  native::restart_face_discovery();
}

}  // namespace
