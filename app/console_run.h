// console_run.h: the console graph run from an argument list: its parse step
// (the pre-check of the common options, then the graph's own) and the run of
// frames it asks for.
#pragma once

#include <string>
#include <vector>

#include "console_graph.h"
#include "result.h"

// The pre-check (console_precheck.h), then the graph's options; false when
// the run is finished there (help, version or a refusal, in `r`).
bool parse_console_run(const std::vector<std::string>& args, GraphOptions& options, Result& r);

// The parse step, then the self-test or the frames. `stream` writes each
// frame to standard output as soon as it is drawn; `hooks` take the pauses
// and see the frames.
Result logic_run(const std::vector<std::string>& args, bool stream,
                 const SampleHooks* hooks = nullptr);
