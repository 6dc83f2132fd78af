// face_finder.cpp: which face file serves a font role. Start at FaceFinder::find:
// the faces of this process, then those cached by an earlier start, then
// choose_face, which asks fontconfig for the role's candidates and keeps the
// first whose advances fit the role.
#include "face_finder.h"

#include "face_inputs.h"

#include <string>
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
