// Fuzzes the /proc/stat parser with arbitrary file contents: the first half
// of the input is the first reading, the second half the second; the pairing
// by CPU number, the busy values and the frame drawn from them must stay
// well-formed.
#include <cstdint>
#include <string>
#include <vector>

#include "console_graph.h"
#include "cpu_sampler.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

int parse(const uint8_t* data, size_t size, CpuReading& reading) {
  return read_cpu_lines(reinterpret_cast<const char*>(data), size, reading);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CpuReading before, after;
  const size_t half = size / 2;
  const int first = parse(data, half, before);
  const int second = parse(data + half, size - half, after);
  check(first >= 0 && first <= kMaxCores && second >= 0 && second <= kMaxCores);
  int last_j = -1;
  const int cores = pair_readings(before, after, [&](int i, int j, int k) {
    check(i >= 0 && i < first && j > last_j && j < second && k <= j);
    check(before.cpu[i] == after.cpu[j]);
    last_j = j;
  });
  check(cores >= 0 && cores <= second);
  const std::vector<double> busy = busy_values(before, after);
  check(static_cast<int>(busy.size()) == cores);
  for (double v : busy) check(v >= 0 && v <= 100);

  Result r;
  format_frame(r, 1.0, busy, 1);
  // After the clear sequence and the header: one "...|bar|" row per core and the average.
  size_t rows = 0;
  for (size_t at = r.out.find('\n') + 1; at < r.out.size(); ++rows) {
    const size_t nl = r.out.find('\n', at);
    check(nl != std::string::npos);
    const std::string row = r.out.substr(at, nl - at);
    const size_t open = row.find('|');
    check(open != std::string::npos && row.size() == open + 42 && row.back() == '|');
    check(row.find_first_not_of("#-", open + 1) == row.size() - 1);
    at = nl + 1;
  }
  check(rows == static_cast<size_t>(cores) + 1);
  return 0;
}
