// console_run.cpp: the parse step and the run of frames, and the two ways the
// entry and the logic command start them.
#include "console_run.h"

#include "console_precheck.h"

namespace {

Result parse_and_run(const std::vector<std::string>& args, bool stream, const SampleHooks* hooks,
                     double sampling_interval) {
  Result r;
  GraphOptions options;
  if (!parse_console_run(args, options, r)) return r;
  if (sampling_interval > 0) options.interval = sampling_interval;
  options.stream = stream;
  append_result(r, run_frames(options, hooks));
  return r;
}

}  // namespace

bool parse_console_run(const std::vector<std::string>& args, GraphOptions& options, Result& r) {
  std::vector<std::string> rest = args;
  return !console_precheck_logic(rest, r) && parse_graph_options(rest, options, r);
}

Result logic_run(const std::vector<std::string>& args, bool stream, const SampleHooks* hooks) {
  return parse_and_run(args, stream, hooks, 0);
}

Result console_graph_run(const std::vector<std::string>& args, double sampling_interval) {
  return parse_and_run(args, true, nullptr, sampling_interval);
}
