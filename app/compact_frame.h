// compact_frame.h: the console frame that fits the terminal: the usual rows
// when they fit, else balanced columns of shorter bars, else one block per
// CPU in rows labelled with their first CPU number; the average on its own
// line. plan_frame chooses, compact_frame writes the text.
#pragma once

#include <string>
#include <vector>

// A terminal's size in character cells; a console without one takes 80 x 24.
struct TermSize {
  int columns = 80;
  int rows = 24;
};

enum class FrameForm {
  rows,     // "cpu%-3d %5.1f%% |bar|", one a line, as the plain frames
  columns,  // "%*d %5.1f%% |bar|" cells, a blank apart, down the columns
  blocks,   // "%*d " and one block (U+2581..U+2588) a CPU, along the lines
};

// Between the header and the average line: `lines` lines of at most `per_line`
// cells (blocks) each, every one as full as the first but the last. A terminal
// too small for every block shows the first `shown` and a line that counts
// the rest.
struct FramePlan {
  FrameForm form = FrameForm::rows;
  int lines = 0;
  int per_line = 1;
  int bar = 40;          // characters of a cell's bar (rows, columns)
  int number_chars = 1;  // the widest CPU number (columns, blocks)
  int shown = 0;
};

// The plan for `count` CPUs whose widest kernel number takes `number_chars`
// characters. The frame keeps below the terminal's last line (the cursor
// waits there, so nothing scrolls), but header and average always show; a
// size of 0 or less is taken as 80 x 24.
FramePlan plan_frame(int count, int number_chars, TermSize size);

// The frame, without a clear sequence, of the CPUs with kernel numbers
// `cpus` and busy percentages `busy` (position by position) sampled over
// `interval` seconds. No line is wider than the terminal: one that would be
// (the header of a very narrow one) is cut.
std::string compact_frame(const std::vector<int>& cpus, const std::vector<double>& busy,
                          double interval, TermSize size);
