// cpu_sampler.cpp: the scan of /proc/stat's lines, the sampler's readings,
// busy values and shares, and the length of the pause between two readings.
#include "cpu_sampler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The longest line the scan looks at, with its NUL: what a 512-byte line
// buffer holds. The rest of a longer line is no line of its own.
constexpr std::size_t kLineBytes = 512;
// What a reading reads of the file at most (a machine of kMaxCores CPUs
// writes about 2 MiB): a file that never ends is cut here.
constexpr long long kMostBytes = 16LL << 20;

// A line starts with "cpu"; a core line has a fourth character that is no
// blank (cpu0, cpu1, ...), the aggregate line a blank.
bool starts_cpu(const char* line) { return std::strncmp(line, "cpu", 3) == 0; }
bool is_core_line(const char* line) { return starts_cpu(line) && line[3] != ' ' && line[3] != '\t'; }
bool is_aggregate_line(const char* line) {
  return starts_cpu(line) && (line[3] == ' ' || line[3] == '\t');
}

// The digits after "cpu"; -1 when there are none, or too many for a CPU.
int kernel_number(const char* line) {
  int number = 0, digits = 0;
  for (const char* p = line + 3; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 9) return -1;
    number = number * 10 + (*p - '0');
  }
  return digits > 0 ? number : -1;
}

// A blank and up to 19 digits, the kernel's usual form, read here; anything
// else (signs, overflow, other spaces) is left to strtoull. Null when left.
const char* plain_number(const char* p, unsigned long long& value) {
  if (*p != ' ') return nullptr;
  const char* const start = ++p;
  value = 0;
  for (unsigned digit; (digit = unsigned(*p) - '0') <= 9; ++p) value = value * 10 + digit;
  return p > start && p - start <= 19 ? p : nullptr;
}

// isspace in the C locale, which the program never leaves, without a call.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The counters after the first word, as "%*s %llu ..." would take them.
int scan_counters(const char* line, unsigned long long (&counters)[10]) {
  const char* p = line;
  while (blank(*p)) ++p;
  while (*p != '\0' && !blank(*p)) ++p;
  int converted = 0;
  while (converted < 10) {
    unsigned long long value = 0;
    if (const char* end = plain_number(p, value)) {
      counters[converted++] = value;
      p = end;
      continue;
    }
    char* end = nullptr;
    value = std::strtoull(p, &end, 10);
    if (end == p) break;
    counters[converted++] = value;
    p = end;
  }
  return converted;
}

// The core lines of a text that arrives in pieces: each line is scanned
// once it ends, as a C string of at most its first 511 bytes (a NUL byte
// ends it early, as it would end such a buffer's string).
class CoreLineScan {
 public:
  explicit CoreLineScan(CpuReading& reading) : reading_(reading) { reading_.clear(); }

  // False once the reading is full: nothing further is wanted.
  bool feed(const char* data, std::size_t size) {
    for (const char* end = data + size; data < end && !full();) {
      const auto* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
      const char* piece_end = newline != nullptr ? newline : end;
      keep(data, static_cast<std::size_t>(piece_end - data));
      if (newline == nullptr) break;
      line_done();
      data = newline + 1;
    }
    return !full();
  }
  // A last line without its line end.
  void finish() {
    if (length_ > 0 && !full()) line_done();
  }

 private:
  bool full() const { return reading_.cores() >= kMaxCores; }
  void keep(const char* data, std::size_t size) {
    const std::size_t room = kLineBytes - 1 - std::min(length_, kLineBytes - 1);
    std::memcpy(line_ + std::min(length_, kLineBytes - 1), data, std::min(size, room));
    length_ += size;
  }
  void line_done() {
    line_[std::min(length_, kLineBytes - 1)] = '\0';
    length_ = 0;
    unsigned long long v[10] = {0};
    if (!is_core_line(line_) || scan_counters(line_, v) < 4) return;
    CpuTicks ticks;
    std::copy(v, v + kCpuStates, ticks.begin());
    reading_.add(kernel_number(line_), ticks);
  }

  CpuReading& reading_;
  char line_[kLineBytes];
  std::size_t length_ = 0;  // of the line so far, also what is not kept
};

// A regular file, opened without blocking (procfs files are regular).
int open_regular(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (file < 0 || (::fstat(file, &st) == 0 && S_ISREG(st.st_mode))) return file;
  ::close(file);
  return -1;
}

// The file from its start, through `buffer`, into the scan; false when a
// read failed.
bool scan_file(int file, char* buffer, std::size_t size, CoreLineScan& scan) {
  for (off_t at = 0; at < kMostBytes;) {
    const ssize_t n = ::pread(file, buffer, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    at += n;
    if (!scan.feed(buffer, static_cast<std::size_t>(n))) return true;
  }
  scan.finish();
  return true;
}

}  // namespace

int read_cpu_lines(const char* text, std::size_t size, CpuReading& reading) {
  CoreLineScan scan(reading);
  if (scan.feed(text, size)) scan.finish();
  return reading.cores();
}

CpuSampler::CpuSampler(std::string path, Open open) : path_(std::move(path)), open_(open) {}

CpuSampler::~CpuSampler() {
  if (kept_ >= 0) ::close(kept_);
}

bool CpuSampler::read() {
  if (open_ == Open::kept && kept_ < 0) kept_ = open_regular(path_);
  const int file = open_ == Open::kept ? kept_ : open_regular(path_);
  if (file < 0) return false;
  CpuReading& next = readings_[1 - latest_];
  CoreLineScan scan(next);
  const bool read = scan_file(file, buffer_, sizeof buffer_, scan) && next.cores() > 0;
  // A kept file that failed is opened afresh next time, in case it was replaced.
  if (open_ == Open::per_reading || !read) {
    ::close(file);
    kept_ = -1;
  }
  if (!read) {
    held_ = std::min(held_, 1);  // what earlier() held is spent
    return false;
  }
  latest_ = 1 - latest_;
  held_ = std::min(held_ + 1, 2);
  return true;
}

double busy_percent(unsigned long long idle1, unsigned long long total1, unsigned long long idle2,
                    unsigned long long total2) {
  const double dt = static_cast<double>(total2 - total1);
  const double di = static_cast<double>(idle2 - idle1);
  const double value = dt == 0 ? 0.0 : (1.0 - di / dt) * 100.0;
  return value < 0 ? 0.0 : value > 100 ? 100.0 : value;
}

CoreBusy core_busy(const CpuReading& before, const CpuReading& after) {
  CoreBusy frame;
  frame.cpus.reserve(static_cast<std::size_t>(after.cores()));
  frame.busy.reserve(static_cast<std::size_t>(after.cores()));
  pair_readings(before, after, [&](int i, int j, int) {
    frame.cpus.push_back(after.cpu[j]);
    frame.busy.push_back(busy_percent(before.idle(i), before.total(i), after.idle(j), after.total(j)));
  });
  return frame;
}

std::vector<double> busy_values(const CpuReading& before, const CpuReading& after) {
  return core_busy(before, after).busy;
}

CpuShares cpu_shares(const unsigned long long* before, const unsigned long long* after) {
  CpuShares shares;
  unsigned long long passed[kCpuStates];
  double sum = 0;
  for (int k = 0; k < kCpuStates; ++k) {
    passed[k] = after[k] >= before[k] ? after[k] - before[k] : 0;
    sum += static_cast<double>(passed[k]);
  }
  if (sum == 0) return shares;
  for (int k = 0; k < kCpuStates; ++k) {
    const double share = static_cast<double>(passed[k]) / sum * 100.0;
    shares.state[k] = share > 100 ? 100.0 : share;
  }
  // Of the same clamped time: busy and the shares never disagree.
  const double waiting = static_cast<double>(passed[3]) + static_cast<double>(passed[4]);
  shares.busy = std::max(0.0, (sum - waiting) / sum * 100.0);
  return shares;
}

void read_aggregate(const char* path, unsigned long long (&counters)[kCpuStates]) {
  std::fill(counters, counters + kCpuStates, 0ULL);
  const int file = open_regular(path);
  if (file < 0) return;
  char line[kLineBytes];
  const ssize_t n = ::pread(file, line, sizeof line - 1, 0);
  ::close(file);
  if (n <= 0) return;
  line[n] = '\0';
  line[std::strcspn(line, "\n")] = '\0';
  unsigned long long v[10] = {0};
  if (is_aggregate_line(line)) scan_counters(line, v);
  std::copy(v, v + kCpuStates, counters);
}

int read_stat(unsigned long long* idle, unsigned long long* total) {
  CpuSampler sampler;
  if (!sampler.read()) return -1;
  const CpuReading& reading = sampler.latest();
  for (int i = 0; i < reading.cores(); ++i) {
    idle[i] = reading.idle(i);
    total[i] = reading.total(i);
  }
  return reading.cores();
}

long long pause_milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  // Held below what a long long of milliseconds (and a day-long step) can count.
  constexpr double kLongestSeconds = 9e12;
  if (!(seconds < kLongestSeconds)) return static_cast<long long>(kLongestSeconds) * 1000;
  const double whole = std::floor(seconds);
  return static_cast<long long>(whole) * 1000 +
         static_cast<long long>((seconds - whole) * 1e9) / 1000000;
}
