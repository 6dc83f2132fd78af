// face_inputs.h: every file and directory whose change may change what a
// fontconfig configuration answers, for the face cache to stamp.
#pragma once

#include <string>
#include <vector>

#include "window_libs.h"

namespace native {

// The configuration's files and directories, its font and cache directories,
// the targets of its includes (a missing optional one may appear later) and
// the places of a user's configuration, present or not.
std::vector<std::string> inputs_of(FcConfig* config);

}  // namespace native
