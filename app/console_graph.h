// The console bar graph: frames of busy values (from the sampler,
// cpu_sampler.h), the self-test, the example frame, the usage text, the
// graph's own options and a run of frames. The console run that reads the
// common options first is in console_run.h.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cpu_sampler.h"
#include "result.h"

// What a caller may do while a run samples; the console passes none. The
// window answers Expose meanwhile and shows each frame as soon as it is drawn.
// Every member may be left empty.
struct SampleHooks {
  // Before the frame-th sample (from 1) of `frames` (0: no end) is taken.
  std::function<void(long frame, long frames)> sampling;
  // In place of the sleep between a sample's two readings, as long as
  // pause_milliseconds says.
  std::function<void(long long milliseconds)> pause;
  // After each frame of a frame loop: the run's text so far.
  std::function<void(const std::string& out)> drawn;
  // Asked before each sample and after each pause: true ends the run there,
  // with the frames drawn so far (the one whose pause it cut short is no
  // sample, and is left out).
  std::function<bool()> stopped;
};

// One sample over `interval` seconds appended as a frame; 1 when the counters
// cannot be read (message in `err`, nothing in `out`).
int one_frame(Result& result, double interval, int clear, const SampleHooks* hooks = nullptr);
int one_frame_at(const char* stat_path, Result& result, double interval, int clear,
                 const SampleHooks* hooks = nullptr);

// Clear sequence (when `clear`), header, one row per value, the average row.
// Each row is named by the kernel's number of its CPU, in `cpus` (one per
// value; -1, a line without a number, reads "cpu?").
void format_frame(Result& result, double interval, const std::vector<double>& values,
                  const std::vector<int>& cpus, int clear);
// The same with the rows numbered from 0, as the example frame's.
void format_frame(Result& result, double interval, const std::vector<double>& values, int clear);

// 40 characters: percent * 0.4 rounded half up "#", the rest "-".
std::string bar(double percent);

void usage_lines(Result& result);
Result mock_result();

// What a run of the graph draws: the self-test's one frame, or `frames`
// frames (0 or less: until stopped) sampled over `interval` seconds each;
// with `compact`, each frame fits the terminal on `terminal_fd`
// (compact_frame.h) at the size it has when the frame is drawn.
struct GraphOptions {
  double interval = 1.0;
  long frames = 0;
  bool selftest = false;
  bool compact = false;
  int terminal_fd = STDOUT_FILENO;
  bool stream = false;  // each frame to standard output as soon as it is drawn
  std::string stat_path = kStatPath;  // the counters read
};

// The graph's own arguments ("--interval SEC", "--frames N", "--selftest",
// "--compact") into `options`; false with the message and the usage (code 2) in `r`.
bool parse_graph_options(const std::vector<std::string>& args, GraphOptions& options, Result& r);

// The self-test or the frames; `hooks` (the window's) take the pauses and
// see the frames.
Result run_frames(const GraphOptions& options, const SampleHooks* hooks = nullptr);
