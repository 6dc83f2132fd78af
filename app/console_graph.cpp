// Sampling, frame formatting and the console run of mivane.
#include "console_graph.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console_precheck.h"
#include "tm_stdout.h"

namespace {

constexpr const char* kStatPath = "/proc/stat";
constexpr const char* kClear = "\x1b[H\x1b[2J";

// A core line starts with "cpu" and a fourth character that is no blank:
// cpu0, cpu1, ... but not the aggregate "cpu " line.
bool is_core_line(const char* line) {
  return std::strncmp(line, "cpu", 3) == 0 && line[3] != ' ' && line[3] != '\t';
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

// Hands every core line, at its position, to `store` with its counters
// (missing ones 0); returns the number of core lines, at most kMaxCores.
template <typename Store>
int read_core_lines(std::FILE* file, Store store) {
  char line[512];
  int cores = 0;
  bool complete = true;
  while (cores < kMaxCores && next_piece(file, line, complete)) {
    unsigned long long v[10] = {0};
    if (is_core_line(line) && scan_counters(line, v) >= 4) store(cores++, line, v);
    // The rest of an overlong line is no line of its own.
    while (!complete && next_piece(file, line, complete)) {
    }
  }
  return cores;
}

void sleep_ms(long long ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool take_reading(const char* path, StatReading& reading) {
  reading.cores = read_stat_at(path, reading.idle, reading.total, reading.cpu);
  return reading.cores > 0;
}

void copy_core(const StatReading& from, int i, StatReading& to, int j) {
  to.cpu[j] = from.cpu[i];
  to.idle[j] = from.idle[i];
  to.total[j] = from.total[i];
}

void reject_option(Result& r, const std::string& argument) {
  r.err.push_back(fmt("mivane: unknown option %s", argument.c_str()));
  usage_lines(r);
  r.code = 2;
}

}  // namespace

int read_stat_from(std::FILE* file, unsigned long long* idle, unsigned long long* total, int* cpu) {
  return read_core_lines(file, [&](int at, const char* line, const unsigned long long (&v)[10]) {
    idle[at] = idle_ticks(v);
    total[at] = total_ticks(v);
    if (cpu != nullptr) cpu[at] = kernel_number(line);
  });
}

int read_stat_at(const char* path, unsigned long long* idle, unsigned long long* total, int* cpu) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -1;
  // procfs reports 1 KiB blocks; one larger buffer takes the whole file in a
  // single read (and spares the fstat stdio would do to size its own).
  char buffer[16384];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const int cores = read_stat_from(file, idle, total, cpu);
  std::fclose(file);
  return cores;
}

int read_ticks_from(std::FILE* file, TickReading& reading) {
  reading.cores = read_core_lines(file, [&](int at, const char* line, const unsigned long long (&v)[10]) {
    reading.cpu[at] = kernel_number(line);
    std::copy(v, v + kCpuStates, reading.ticks[at]);
  });
  return reading.cores;
}

TickFile::TickFile(const char* path) : file_(std::fopen(path, "r")) {
  // As in read_stat_at: the whole file in a single read.
  if (file_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
}

TickFile::~TickFile() {
  if (file_ != nullptr) std::fclose(file_);
}

int TickFile::read(TickReading& reading) {
  reading.cores = -1;
  if (file_ == nullptr) return -1;
  std::rewind(file_);  // also drops what the buffer held
  read_ticks_from(file_, reading);
  if (std::ferror(file_)) reading.cores = -1;
  return reading.cores;
}

int read_stat(unsigned long long* idle, unsigned long long* total, int* cpu) {
  return read_stat_at(kStatPath, idle, total, cpu);
}

int pair_by_cpu(StatReading& before, StatReading& after) {
  const StatReading earlier = before;
  // j never falls behind k, so `after` can be packed in place.
  const int paired = pair_positions(earlier.cpu, earlier.cores, after.cpu, after.cores,
                                    [&](int i, int j, int k) {
                                      copy_core(earlier, i, before, k);
                                      copy_core(after, j, after, k);
                                    });
  before.cores = after.cores = paired;
  return paired;
}

double busy_percent(unsigned long long idle1, unsigned long long total1, unsigned long long idle2,
                    unsigned long long total2) {
  const double dt = static_cast<double>(total2 - total1);
  const double di = static_cast<double>(idle2 - idle1);
  const double value = dt == 0 ? 0.0 : (1.0 - di / dt) * 100.0;
  return value < 0 ? 0.0 : value > 100 ? 100.0 : value;
}

std::vector<double> busy_values(const unsigned long long* idle1, const unsigned long long* total1,
                                const unsigned long long* idle2, const unsigned long long* total2,
                                int cores) {
  std::vector<double> busy;
  busy.reserve(cores > 0 ? cores : 0);
  for (int i = 0; i < cores; ++i) busy.push_back(busy_percent(idle1[i], total1[i], idle2[i], total2[i]));
  return busy;
}

int one_frame_at(const char* stat_path, Result& result, double interval, int clear,
                 const SampleHooks* hooks) {
  StatReading before, after;
  if (take_reading(stat_path, before)) {
    if (hooks != nullptr && hooks->pause)
      hooks->pause(pause_milliseconds(interval));
    else
      pause_for(interval);
    if (take_reading(stat_path, after)) {
      const int cores = pair_by_cpu(before, after);
      format_frame(result, interval,
                   busy_values(before.idle, before.total, after.idle, after.total, cores), clear);
      return 0;
    }
  }
  result.err.push_back(kStatUnreadable);
  return 1;
}

int one_frame(Result& result, double interval, int clear, const SampleHooks* hooks) {
  return one_frame_at(kStatPath, result, interval, clear, hooks);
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

std::string bar(double percent) {
  const double marks = percent / 100 * 40 + 0.5;
  // Compared before the conversion: NaN, negative and huge values stay defined.
  const int n = marks >= 40 ? 40 : marks >= 1 ? static_cast<int>(marks) : 0;
  std::string text(40, '-');
  text.replace(0, n, n, '#');
  return text;
}

void format_frame(Result& result, double interval, const std::vector<double>& values, int clear) {
  std::string& out = result.out;
  if (clear) out += kClear;
  out += fmt("CPU usage per core (sample %.1fs)  %d cores\n", interval,
             static_cast<int>(values.size()));
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += fmt("cpu%-3d %5.1f%% |", static_cast<int>(i), values[i]);
    out += bar(values[i]);
    out += "|\n";
    sum += values[i];
  }
  const double average = values.empty() ? 0.0 : sum / static_cast<double>(values.size());
  out += fmt("avg   %5.1f%% |", average);
  out += bar(average);
  out += "|\n";
}

bool stream_out(Result& result) {
  const bool written = tm_write_stdout(result.out);
  result.out.clear();
  // The entry reports the failure along with any other of standard output.
  if (!written) result.code = 1;
  return written;
}

void usage_lines(Result& result) {
  result.out +=
      "mivane - live ASCII CPU usage graph per core\n"
      "Usage: mivane [--interval SEC] [--frames N] [--selftest]\n"
      "  --interval SEC  seconds between samples (default 1.0)\n"
      "  --frames N      frames to draw, 0 = forever (default 0)\n"
      "  --selftest      draw one frame and exit 0\n"
      "  --help          show this help\n";
}

Result mock_result() {
  Result r;
  format_frame(r, 1.0, {62.5, 25.0, 87.5, 0.0}, 0);
  r.out += "example per-core usage, sampled over 1.0s\n";
  return r;
}

Result logic_run(const std::vector<std::string>& args, bool stream, const SampleHooks* hooks) {
  std::vector<std::string> rest = args;
  Result r;
  if (console_precheck_logic(rest, r)) return r;

  double interval = 1.0;
  long frames = 0;
  bool selftest = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    const bool has_value = i + 1 < rest.size();
    if (a == "--selftest") {
      selftest = true;
    } else if (a == "--interval" && has_value) {
      interval = std::strtod(rest[++i].c_str(), nullptr);
    } else if (a == "--frames" && has_value) {
      frames = std::strtol(rest[++i].c_str(), nullptr, 10);
    } else {
      reject_option(r, a);
      return r;
    }
  }

  auto sampling = [hooks](long frame, long of) {
    if (hooks != nullptr && hooks->sampling) hooks->sampling(frame, of);
  };
  if (selftest) {
    sampling(1, 1);
    r.code = one_frame(r, 0.2, 0, hooks);
    if (r.code == 0) r.out += "selftest: ok (1 frame, /proc/stat parsed)\n";
    return r;
  }

  for (long drawn = 0;;) {
    Result f;
    const int clear = drawn > 0 && frames != 1;
    sampling(drawn + 1, frames > 0 ? frames : 0);
    const int rc = one_frame(f, interval, clear, hooks);
    r.out += f.out;
    r.err.insert(r.err.end(), f.err.begin(), f.err.end());
    if (rc != 0) {
      r.code = 1;
      return r;
    }
    ++drawn;
    if (hooks != nullptr && hooks->drawn) hooks->drawn(r.out);
    if (stream && !stream_out(r)) return r;
    if (frames > 0 && drawn >= frames) return r;
  }
}
