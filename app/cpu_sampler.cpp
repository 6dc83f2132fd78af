// cpu_sampler.cpp: the scan of /proc/stat's lines, the sampler's readings,
// busy values and shares, and the pause between two readings.
#include "cpu_sampler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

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

// Reads the next piece of a line; `complete` tells whether it ends the line.
// fgets writes its NUL into the last byte only when it filled the buffer, so
// this also holds for lines with NUL bytes in them.
bool next_piece(std::FILE* file, char (&line)[512], bool& complete) {
  line[sizeof line - 1] = 'x';
  if (std::fgets(line, sizeof line, file) == nullptr) return false;
  complete = line[sizeof line - 1] != '\0' || line[sizeof line - 2] == '\n';
  return true;
}

// The rest of an overlong line is no line of its own.
void skip_rest_of_line(std::FILE* file, char (&line)[512], bool complete) {
  while (!complete && next_piece(file, line, complete)) {
  }
}

// The counters after the first word, as "%*s %llu ..." would take them.
int scan_counters(const char* line, unsigned long long (&counters)[10]) {
  const char* p = line;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  int converted = 0;
  while (converted < 10) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 10);
    if (end == p) break;
    counters[converted++] = value;
    p = end;
  }
  return converted;
}

void sleep_ms(long long ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

int read_cpu_lines(std::FILE* file, CpuReading& reading) {
  char line[512];
  int cores = 0;
  bool complete = true;
  while (cores < kMaxCores && next_piece(file, line, complete)) {
    unsigned long long v[10] = {0};
    if (is_core_line(line) && scan_counters(line, v) >= 4) {
      reading.cpu[cores] = kernel_number(line);
      std::copy(v, v + kCpuStates, reading.ticks[cores]);
      ++cores;
    }
    skip_rest_of_line(file, line, complete);
  }
  reading.cores = cores;
  return cores;
}

CpuSampler::CpuSampler(std::string path, Open open) : path_(std::move(path)), open_(open) {
  if (open_ == Open::kept) {
    kept_ = std::fopen(path_.c_str(), "r");
    if (kept_ != nullptr) std::setvbuf(kept_, buffer_, _IOFBF, sizeof buffer_);
  }
}

CpuSampler::~CpuSampler() {
  if (kept_ != nullptr) std::fclose(kept_);
}

bool CpuSampler::read() {
  std::FILE* file = kept_;
  if (open_ == Open::per_reading) {
    file = std::fopen(path_.c_str(), "r");
    // One larger buffer takes the whole file in a single read (and spares
    // the fstat stdio would do to size its own).
    if (file != nullptr) std::setvbuf(file, buffer_, _IOFBF, sizeof buffer_);
  } else if (file != nullptr) {
    std::rewind(file);  // also drops what the buffer held
  }
  if (file == nullptr) return false;
  CpuReading& next = readings_[1 - latest_];
  const bool read = read_cpu_lines(file, next) > 0 && !std::ferror(file);
  if (open_ == Open::per_reading) std::fclose(file);
  if (!read) return false;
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

std::vector<double> busy_values(const CpuReading& before, const CpuReading& after) {
  std::vector<double> busy;
  busy.reserve(static_cast<std::size_t>(after.cores));
  pair_readings(before, after, [&](int i, int j, int) {
    busy.push_back(busy_percent(before.idle(i), before.total(i), after.idle(j), after.total(j)));
  });
  return busy;
}

CpuShares cpu_shares(const unsigned long long* before, const unsigned long long* after) {
  CpuShares shares;
  unsigned long long passed[kCpuStates];
  double sum = 0;
  for (int k = 0; k < kCpuStates; ++k) {
    passed[k] = after[k] >= before[k] ? after[k] - before[k] : 0;
    sum += static_cast<double>(passed[k]);
  }
  for (int k = 0; sum > 0 && k < kCpuStates; ++k) {
    const double share = static_cast<double>(passed[k]) / sum * 100.0;
    shares.state[k] = share > 100 ? 100.0 : share;
  }
  shares.busy =
      busy_percent(idle_ticks(before), total_ticks(before), idle_ticks(after), total_ticks(after));
  return shares;
}

void read_aggregate(const char* path, unsigned long long (&counters)[kCpuStates]) {
  std::fill(counters, counters + kCpuStates, 0ULL);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;
  char line[512];
  bool complete = true;
  unsigned long long v[10] = {0};
  if (next_piece(file, line, complete) && is_aggregate_line(line)) scan_counters(line, v);
  std::fclose(file);
  std::copy(v, v + kCpuStates, counters);
}

int read_stat(unsigned long long* idle, unsigned long long* total) {
  std::FILE* file = std::fopen(kStatPath, "r");
  if (file == nullptr) return -1;
  CpuReading reading;
  read_cpu_lines(file, reading);
  std::fclose(file);
  for (int i = 0; i < reading.cores; ++i) {
    idle[i] = reading.idle(i);
    total[i] = reading.total(i);
  }
  return reading.cores;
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

// In steps of a day, so that every step's conversion stays small.
void pause_for(double seconds) {
  constexpr long long kStepMs = 86400LL * 1000;
  for (long long left = pause_milliseconds(seconds); left > 0; left -= kStepMs)
    sleep_ms(left < kStepMs ? left : kStepMs);
}
