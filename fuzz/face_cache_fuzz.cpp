// Fuzzes the reader of the face cache with arbitrary files: it never fails
// on one, and whatever faces it accepts come back the same after being
// written out and read again (the faces' own files are stamped on the way,
// and nothing else changes between the two). An input whose first byte is odd
// follows a file this process would write (version, environment and one face
// of a stamped file), so that its lines reach the input and face records; an
// "@" in an input stands for the scratch directory, so that its face lines can
// name that stamped file. The files live in a private directory of a random
// name: writing them changes no path an input can stamp, so a stamp read back
// is still the stamp written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "native/face_cache.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A directory of the user's own (mode 0700), made once and removed at exit.
const std::string& scratch_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/mivane-faces-fuzz-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    return std::string(pattern);
  }();
  return dir;
}

std::string scratch(const char* name) { return scratch_dir() + "/" + name; }

const std::string& input_path() {
  static const std::string path = [] {
    std::string in = scratch("in");  // the directory first: it must outlive the clean-up
    std::atexit([] {
      std::remove(scratch("in").c_str());
      std::remove(scratch("out").c_str());
      std::remove(scratch("face").c_str());
      rmdir(scratch_dir().c_str());
    });
    return in;
  }();
  return path;
}

// The version line and the environment lines of this process's cache files.
const std::string& valid_head() {
  static const std::string head = [] {
    const std::string path = scratch("head"), face = scratch("face");
    std::FILE* face_file = std::fopen(face.c_str(), "wb");
    check(face_file && std::fclose(face_file) == 0);
    std::string text;
    native::FaceChoices faces;
    faces[4].file = face;
    if (native::write_face_cache(path, faces, {})) {
      if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
          text.append(chunk, got);
        std::fclose(file);
      }
      std::remove(path.c_str());
    }
    return text;
  }();
  return head;
}

bool same(const native::FaceChoices& a, const native::FaceChoices& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    const native::FaceChoice &x = i->second, &y = j->second;
    if (i->first != j->first || x.file != y.file || x.index != y.index ||
        x.family != y.family || x.style != y.style || x.monospaced != y.monospaced ||
        x.synthetic_bold != y.synthetic_bold || x.synthetic_italic != y.synthetic_italic)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (size > 0 && data[0] % 2 == 1) text = valid_head();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '@')
      text += scratch_dir();
    else
      text += char(data[i]);
  }
  std::FILE* file = std::fopen(input_path().c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return 0;

  const native::FaceChoices faces = native::read_face_cache(input_path());
  if (faces.empty()) return 0;
  const std::string out = scratch("out");
  check(native::write_face_cache(out, faces, {}));
  check(same(native::read_face_cache(out), faces));
  return 0;
}
