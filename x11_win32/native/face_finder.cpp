// face_finder.cpp: which face file serves a font role. Start at FaceFinder::find:
// the faces of this process, then those cached by an earlier start, then
// choose_face, which asks fontconfig for the role's candidates and keeps the
// first whose advances fit the role.
#include "face_finder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace native {

namespace {

// Sorted fontconfig candidates tried before giving up on a role.
constexpr int kMaxCandidates = 64;

// Family preferences per role: the face the layer was designed around when the
// system has it, then the stock Debian face, then the generic alias.
std::vector<const char*> role_families(bool monospaced) {
  if (monospaced) return {"Consolas", "DejaVu Sans Mono", "monospace"};
  return {"Tahoma", "DejaVu Sans", "sans-serif"};
}

// The user's fontconfig configuration and the fonts it names. FcInitLoadConfigAndFonts
// would also parse every file of the template directory, only to describe them
// for fc-conflist: that doubles its time and changes no match. Its fallbacks (a
// built-in configuration, default cache directories) still serve a configuration
// that fails or names no cache directory.
bool names_cache_dir(FcConfig* config) {
  FcStrList* dirs = FcConfigGetCacheDirs(config);
  const bool any = dirs && FcStrListNext(dirs);
  if (dirs) FcStrListDone(dirs);
  return any;
}

FcConfig* load_config() {
  FcConfig* config = FcConfigCreate();
  if (config && FcConfigParseAndLoad(config, nullptr, FcTrue) && names_cache_dir(config) &&
      FcConfigBuildFonts(config))
    return config;
  if (config) FcConfigDestroy(config);
  return FcInitLoadConfigAndFonts();
}

// Equal advances of "M" and "i" make a face monospaced.
bool fits_role(FT_Face face, bool monospaced, bool any_role) {
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
  const FT_UInt m = FT_Get_Char_Index(face, 'M');
  const FT_UInt i = FT_Get_Char_Index(face, 'i');
  if (m == 0 || i == 0) return false;
  if (any_role) return true;
  FT_Fixed m_advance = 0, i_advance = 0;
  if (FT_Get_Advance(face, m, FT_LOAD_NO_SCALE, &m_advance) != 0 ||
      FT_Get_Advance(face, i, FT_LOAD_NO_SCALE, &i_advance) != 0)
    return false;
  return (m_advance == i_advance) == monospaced;
}

std::string pattern_string(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

int pattern_int(FcPattern* pattern, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

bool pattern_bool(FcPattern* pattern, const char* object, bool fallback) {
  FcBool value = FcFalse;
  return FcPatternGetBool(pattern, object, 0, &value) == FcResultMatch ? value != FcFalse
                                                                        : fallback;
}

// fontconfig sorts the candidates by family preference, weight and slant; the
// first outline face whose advances fit the role wins. Failing that, any outline
// face with Latin letters, so that text still shows. Bold and italic the face
// lacks are synthesised by FreeType.
FaceChoice choose_face(FcConfig* config, FT_Library ft, bool monospaced, bool bold, bool italic) {
  FaceChoice chosen;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return chosen;
  for (const char* family : role_families(monospaced))
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!set) return chosen;

  for (int pass = 0; pass < 2 && chosen.file.empty(); ++pass) {
    const bool any_role = pass == 1;
    for (int n = 0; n < set->nfont && n < kMaxCandidates; ++n) {
      FcPattern* font = set->fonts[n];
      if (!pattern_bool(font, FC_OUTLINE, false) || !pattern_bool(font, FC_SCALABLE, false))
        continue;
      const std::string file = pattern_string(font, FC_FILE);
      const int index = pattern_int(font, FC_INDEX, 0);
      if (file.empty()) continue;
      FT_Face face = nullptr;
      if (FT_New_Face(ft, file.c_str(), index, &face) != 0) continue;
      const bool fits = fits_role(face, monospaced, any_role);
      const bool fixed = fits_role(face, true, false);
      FT_Done_Face(face);
      if (!fits) continue;
      chosen.file = file;
      chosen.index = index;
      chosen.family = pattern_string(font, FC_FAMILY);
      chosen.style = pattern_string(font, FC_STYLE);
      chosen.monospaced = fixed;
      chosen.synthetic_bold = bold && pattern_int(font, FC_WEIGHT, 0) < FC_WEIGHT_DEMIBOLD;
      chosen.synthetic_italic = italic && pattern_int(font, FC_SLANT, 0) < FC_SLANT_ITALIC;
      break;
    }
  }
  FcFontSetDestroy(set);
  return chosen;
}

// $HOME, or empty when it is not an absolute path.
std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? home : "";
}

// $XDG_CONFIG_HOME, else ~/.config; empty without either.
std::string config_home() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && config_home[0] == '/') return config_home;
  const std::string home = home_dir();
  return home.empty() ? "" : home + "/.config";
}

// Where fontconfig looks for a user's configuration, whether or not it is there.
std::vector<std::string> user_configuration_paths() {
  const std::string home = home_dir(), config = config_home();
  std::vector<std::string> paths;
  if (!config.empty()) {
    const std::string user_dir = config + "/fontconfig";
    paths = {user_dir, user_dir + "/fonts.conf", user_dir + "/conf.d"};
  }
  if (!home.empty()) {
    paths.push_back(home + "/.fonts.conf");
    paths.push_back(home + "/.fonts.conf.d");
  }
  return paths;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash != std::string::npos && slash > 0 ? path.substr(0, slash) : "";
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::string without_comments(const std::string& xml) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t open = xml.find("<!--", at);
    out.append(xml, at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) return out;
    const std::size_t close = xml.find("-->", open + 4);
    if (close == std::string::npos) return out;
    at = close + 3;
  }
}

struct Include {
  std::string target;
  bool xdg = false;  // prefix="xdg": below the user's configuration home
};

// The <include> elements of a configuration file, read loosely: a path too
// many only makes the cache a little more careful.
std::vector<Include> includes_in(const std::string& text) {
  const std::string xml = without_comments(text);
  std::vector<Include> includes;
  for (std::size_t at = xml.find("<include"); at != std::string::npos;
       at = xml.find("<include", at + 1)) {
    const std::size_t tag_end = xml.find('>', at);
    if (tag_end == std::string::npos) break;
    const char after = xml[at + 8];
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '>') continue;
    if (xml[tag_end - 1] == '/') continue;  // an empty element names nothing
    const std::size_t content_end = xml.find("</include>", tag_end);
    if (content_end == std::string::npos) break;
    const std::string attributes = xml.substr(at, tag_end - at);
    Include include;
    include.target = trimmed(xml.substr(tag_end + 1, content_end - tag_end - 1));
    include.xdg = attributes.find("prefix=\"xdg\"") != std::string::npos ||
                  attributes.find("prefix='xdg'") != std::string::npos;
    if (!include.target.empty()) includes.push_back(std::move(include));
  }
  return includes;
}

// Every path an include may name: under the configuration home, the home
// directory or, for a relative one, each directory configurations are read from.
void add_include_paths(const Include& include, const std::set<std::string>& bases,
                       std::set<std::string>& inputs) {
  const std::string& target = include.target;
  if (include.xdg) {
    const std::string config = config_home();
    if (!config.empty()) inputs.insert(config + "/" + target);
  } else if (target[0] == '~') {
    const std::string home = home_dir();
    if (!home.empty()) inputs.insert(home + target.substr(1));
  } else if (target[0] == '/') {
    inputs.insert(target);
  } else {
    for (const std::string& base : bases) inputs.insert(base + "/" + target);
  }
}

// fontconfig lists the configuration files it read, not the optional
// includes it found missing; one that appears later may change the answer,
// so every include's target is an input, there or not.
void add_include_targets(const std::set<std::string>& files, std::set<std::string>& inputs) {
  constexpr std::size_t kMaxConfigBytes = 1 << 20;
  std::set<std::string> bases;
  for (const std::string& file : files)
    if (std::string dir = parent_of(file); !dir.empty()) bases.insert(std::move(dir));
  if (const char* path = std::getenv("FONTCONFIG_PATH")) {
    const std::string list = path;
    for (std::size_t begin = 0; begin <= list.size();) {
      const std::size_t colon = std::min(list.find(':', begin), list.size());
      if (colon > begin) bases.insert(list.substr(begin, colon - begin));
      begin = colon + 1;
    }
  }
  for (const std::string& file : files) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    const bool read = read_regular_file(fd, kMaxConfigBytes, text);
    close(fd);
    if (!read) continue;
    for (const Include& include : includes_in(text)) add_include_paths(include, bases, inputs);
  }
}

// Every file and directory the configuration was read from or names, and the
// places of a user's configuration: a change to any of them may change the answer.
std::vector<std::string> inputs_of(FcConfig* config) {
  std::set<std::string> inputs;
  const auto add_list = [&](FcStrList* list) {
    if (!list) return;
    while (FcChar8* path = FcStrListNext(list)) inputs.insert(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
  };
  add_list(FcConfigGetConfigFiles(config));
  const std::set<std::string> files = inputs;
  // A file added next to a configuration file (conf.d, local.conf) is a change.
  for (const std::string& path : files)
    if (std::string dir = parent_of(path); !dir.empty()) inputs.insert(std::move(dir));
  add_include_targets(files, inputs);
  add_list(FcConfigGetConfigDirs(config));
  add_list(FcConfigGetFontDirs(config));
  add_list(FcConfigGetCacheDirs(config));
  for (std::string& path : user_configuration_paths()) inputs.insert(std::move(path));
  return {inputs.begin(), inputs.end()};
}

}  // namespace

FaceFinder::~FaceFinder() {
  if (config_) FcConfigDestroy(config_);
}

void FaceFinder::prepare() {
  read_cache();
  if (cached_.empty()) config();
}

namespace {

int role_key(bool monospaced, bool bold, bool italic) {
  return (monospaced ? 4 : 0) | (bold ? 2 : 0) | (italic ? 1 : 0);
}

}  // namespace

const FaceChoice& FaceFinder::find(FT_Library ft, bool monospaced, bool bold, bool italic) {
  const int key = role_key(monospaced, bold, italic);
  if (const auto known = chosen_.find(key); known != chosen_.end()) return known->second;
  read_cache();
  if (const auto cached = cached_.find(key); cached != cached_.end())
    return chosen_.emplace(key, cached->second).first->second;
  FcConfig* fc = config();
  const FaceChoice& chosen =
      chosen_.emplace(key, fc ? choose_face(fc, ft, monospaced, bold, italic) : FaceChoice{})
          .first->second;
  if (fc && !chosen.file.empty()) {
    if (inputs_.empty()) inputs_ = inputs_of(fc);
    write_face_cache(face_cache_path(), chosen_, inputs_);
  }
  return chosen;
}

void FaceFinder::reject_cached(bool monospaced, bool bold, bool italic) {
  const auto known = chosen_.find(role_key(monospaced, bold, italic));
  if (known == chosen_.end() || !known->second.from_cache) return;
  chosen_.erase(known);
  cached_.clear();
}

void FaceFinder::forget() {
  chosen_.clear();
  cached_.clear();
  cache_read_ = false;
  inputs_.clear();
  if (config_) FcConfigDestroy(config_);
  config_ = nullptr;
  config_tried_ = false;
}

void FaceFinder::read_cache() {
  if (cache_read_) return;
  cache_read_ = true;
  cached_ = read_face_cache(face_cache_path());
}

FcConfig* FaceFinder::config() {
  if (!config_tried_) {
    config_tried_ = true;
    if (load_fontconfig_libs()) config_ = load_config();
  }
  return config_;
}

}  // namespace native
