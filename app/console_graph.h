// The console bar graph: frames of busy values (from the sampler,
// cpu_sampler.h), the self-test, the example frame, the usage text and the
// console run.
#pragma once

#include <functional>
#include <string>
#include <vector>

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
};

// One sample over `interval` seconds appended as a frame; 1 when the counters
// cannot be read (message in `err`, nothing in `out`).
int one_frame(Result& result, double interval, int clear, const SampleHooks* hooks = nullptr);
int one_frame_at(const char* stat_path, Result& result, double interval, int clear,
                 const SampleHooks* hooks = nullptr);

// Clear sequence (when `clear`), header, one row per value, the average row.
void format_frame(Result& result, double interval, const std::vector<double>& values, int clear);

// 40 characters: percent * 0.4 rounded half up "#", the rest "-".
std::string bar(double percent);

void usage_lines(Result& result);
Result mock_result();

// The console graph: pre-check, options, then the self-test or the frames.
// `stream` writes each frame to stdout as soon as it is drawn; `hooks` (the
// window's) take the pauses and see the frames.
Result logic_run(const std::vector<std::string>& args, bool stream,
                 const SampleHooks* hooks = nullptr);
