// Checks a JSON sample stream with Python's json parser (ndjson_check.py).
#pragma once

#include <string>
#include <vector>

#include "run_process.h"

// "ok\n" when every line of `stream` is a well-formed sample (and meets
// `checks`, the script's options such as "--lines", "3"), else what is wrong.
inline std::string ndjson_check(const std::string& stream, const std::vector<std::string>& checks = {}) {
  std::vector<std::string> args = {std::string(MIVANE_TEST_DATA) + "/../support/ndjson_check.py"};
  args.insert(args.end(), checks.begin(), checks.end());
  RunOptions options;
  options.stdin_text = stream;
  const RunResult r = run_process("/usr/bin/python3", args, options);
  return r.out + r.err;
}
