// face_finder.h: which face file serves a font role (monospaced or
// proportional, bold, italic). The faces an earlier start chose are taken from
// its cache (face_cache.h) while their inputs are unchanged; otherwise
// fontconfig is asked, and its answer stored for the next start.
#pragma once

#include <string>
#include <vector>

#include "face_cache.h"
#include "window_libs.h"

namespace native {

class FaceFinder {
 public:
  FaceFinder() = default;
  ~FaceFinder();
  FaceFinder(const FaceFinder&) = delete;
  FaceFinder& operator=(const FaceFinder&) = delete;

  // Done ahead of the first request: the cache is read and, when it holds
  // nothing, fontconfig's configuration.
  void prepare();
  // The face for the role, asked once per role; `ft` opens the candidates.
  const FaceChoice& find(FT_Library ft, bool monospaced, bool bold, bool italic);
  // A cached face that did not open: the earlier start's answers are dropped,
  // so this role and every role not yet asked go to fontconfig, and the
  // failed face is never written back.
  void reject_cached(bool monospaced, bool bold, bool italic);
  // Forgets the answers and the configuration, as a new start would (tests).
  void forget();

 private:
  void read_cache();
  FcConfig* config();  // read on first use; null without fontconfig

  FaceChoices chosen_;  // this process's answers, by role key
  FaceChoices cached_;  // an earlier start's, still valid
  bool cache_read_ = false;
  std::vector<std::string> inputs_;  // of config_, listed when first stored
  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
};

}  // namespace native
