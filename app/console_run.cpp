// console_run.cpp: the parse step and the run of frames.
#include "console_run.h"

#include "console_precheck.h"

bool parse_console_run(const std::vector<std::string>& args, GraphOptions& options, Result& r) {
  // A copy, since the pre-check removes the options it consumes.
  std::vector<std::string> rest = args;
  // The order matters: parse_graph_options would reject --logging or --verbose as unknown.
  return !console_precheck_logic(rest, r) && parse_graph_options(rest, options, r);
}

Result logic_run(const std::vector<std::string>& args, bool stream, const SampleHooks* hooks) {
  Result r;
  GraphOptions options;
  if (!parse_console_run(args, options, r)) return r;
  options.stream = stream;
  // Ahead of the frames, which may run without end.
  if (stream) stream_err(r);
  append_result(r, run_frames(options, hooks));
  return r;
}
