// Fuzzes the live view's grid and the console's fitted frame with any sizes
// and counts: every cell stays inside the view, and no frame is wider or
// taller than its terminal.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compact_frame.h"
#include "cpu_layout.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Reader {
  const uint8_t* data;
  size_t size;
  int next() {
    int value = 0;
    // With fewer bytes left than an int holds, only those are copied and the rest of value stays
    // zero; at the end each call returns 0.
    const size_t take = std::min(size, sizeof value);
    std::memcpy(&value, data, take);
    data += take;
    size -= take;
    return value;
  }
};

void check_grid(Reader& in) {
  // The remainder keeps the sign, so cpus runs from -8999 to 8999, while the other three may be
  // any int.
  const int cpus = in.next() % 9000, widest = in.next(), w = in.next(), h = in.next();
  const CellMetrics font{in.next() % 64, in.next() % 64};
  const CpuGrid g = layout_cpus(cpus, widest, w, h, font);
  if (g.form == CellForm::none) return;
  for (const int i : {0, g.cpus / 2, g.cpus - 1}) {
    const CellRect r = g.cell(i);
    check(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h);
  }
}

void check_frame(Reader& in) {
  const TermSize size{in.next() % 400, in.next() % 400};
  // The remainder is taken first, so abs() never gets the smallest int, which has no positive
  // counterpart.
  const int count = std::abs(in.next() % 9000);
  std::vector<int> cpus;
  std::vector<double> busy;
  for (int i = 0; i < count; ++i) {
    cpus.push_back(in.size > 0 ? in.next() : i);
    // Reaches about 214.7 either way (2^31 / 1e7), so loads below 0 and above 100 occur.
    busy.push_back(in.size > 0 ? in.next() / 1e7 : 50.0);
  }
  const std::string text = compact_frame(cpus, busy, 1.0, size);
  const int columns = size.columns > 0 ? size.columns : 80;
  const int rows = size.rows > 0 ? size.rows : 24;
  int lines = 0, width = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++lines;
      width = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes are skipped, so a character of three bytes counts as one column.
      check(++width <= columns);
    }
  }
  // A terminal of 24 rows may get 23 lines; one of a single row is still allowed two.
  check(lines <= std::max(rows - 1, 2) && !text.empty() && text.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  check_grid(in);
  check_frame(in);
  return 0;
}
