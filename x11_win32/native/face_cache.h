// face_cache.h: the faces fontconfig chose, kept between starts in the user's
// cache directory with the state of every input of the choice: the
// environment fontconfig reads, its configuration files and directories, the
// font and cache directories and the face files. A start whose inputs are all
// unchanged takes its faces from there and never loads fontconfig.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace native {

// A face file and how to make it look like the request.
struct FaceChoice {
  std::string file;  // empty: no face of any kind could be found
  int index = 0;
  std::string family, style;
  bool monospaced = false;
  bool synthetic_bold = false, synthetic_italic = false;
  bool from_cache = false;  // read from an earlier start's cache
};

// Faces by the font layer's role key (role, bold, italic).
using FaceChoices = std::map<int, FaceChoice>;

// Appends what the open file `fd` holds when it is a regular file of at most
// `limit` bytes; false for anything else (open it with O_NONBLOCK: a FIFO or
// a device is then refused without a wait).
bool read_regular_file(int fd, std::size_t limit, std::string& out);

// <XDG_CACHE_HOME or ~/.cache>/tamsel/<program>.faces: each program its own
// file, since fontconfig's rules may test the program's name. Empty when the
// user has no cache directory.
std::string face_cache_path();

// The faces stored at `path` when the environment and every stored input are
// as they were then; empty when the file is missing, damaged or out of date,
// when it is no small regular file (a FIFO, a device, a link: never waited on),
// or when its directory is not the user's own or others may write it.
FaceChoices read_face_cache(const std::string& path);

// Stores the faces (those with a file) with the environment and the current
// state of `inputs` and of the face files, replacing the file in one step
// through a new file of mode 0600; false when it cannot be written, also in a
// directory that is not the user's own or that others may write. A missing
// input is recorded as missing, so that its appearance is a change too.
bool write_face_cache(const std::string& path, const FaceChoices& faces,
                      const std::vector<std::string>& inputs);

}  // namespace native
