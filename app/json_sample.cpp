// The per-state shares, the JSON line and the sample loop of --logic json.
#include "json_sample.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "console_precheck.h"
#include "console_stop.h"
#include "cpu_limits.h"
#include "json_text.h"
#include "tm_options.h"

namespace {

constexpr const char* kStateNames[kCpuStates] = {"user",   "nice", "system",  "idle",
                                                 "iowait", "irq",  "softirq", "steal"};
constexpr int kIdle = 3, kIowait = 4;

struct JsonOptions {
  double interval = 1.0;
  long samples = 1;  // 0: until stopped
};

// A whole number of decimal digits that fits a long.
bool valid_count(const std::string& text, long& count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  count = value;
  return true;
}

bool take_interval(const std::string& text, JsonOptions& options) {
  return tm_parse_seconds(text.c_str(), options.interval);
}

bool take_samples(const std::string& text, JsonOptions& options) {
  return valid_count(text, options.samples);
}

struct JsonOption {
  const char* name;
  const char* want;  // what a valid value is, for the messages
  bool (*take)(const std::string& text, JsonOptions& options);
};

constexpr JsonOption kJsonOptions[] = {{"--interval", "seconds > 0", take_interval},
                                       {"--frames", "a count >= 0", take_samples}};

constexpr const char* kJsonUsage[] = {
    "Usage: mivane --logic json [--interval SEC] [--frames N]",
    "  --interval SEC  seconds between samples (default 1.0)",
    "  --frames N      samples to print, 0 = until stopped (default 1)",
    "  --help          show this help",
};

// With a refusal, on standard error (one message a line).
void json_usage(Result& r) { r.err.insert(r.err.end(), std::begin(kJsonUsage), std::end(kJsonUsage)); }

bool refuse(Result& r, std::string message) {
  r.err.push_back(std::move(message));
  r.code = 2;
  return false;
}

// The options into `options`; false with the message (code 2) in `r`, or
// with the usage asked for (code 0). With a refusal the usage goes to
// standard error, so that standard output carries nothing but JSON.
bool parse_json_options(const std::vector<std::string>& args, JsonOptions& options, Result& r) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      for (const char* line : kJsonUsage) r.out += std::string(line) + "\n";
      return false;
    }
    const JsonOption* option = nullptr;
    for (const JsonOption& o : kJsonOptions)
      if (args[i] == o.name) option = &o;
    if (option == nullptr) {
      refuse(r, fmt("mivane: unknown option %s", args[i].c_str()));
      json_usage(r);
      return false;
    }
    if (i + 1 == args.size())
      return refuse(r, fmt("mivane: error: %s needs a value (%s)", option->name, option->want));
    const std::string& value = args[++i];
    if (!option->take(value, options))
      return refuse(r, fmt("mivane: error: invalid %s '%s' (want %s)", option->name, value.c_str(),
                           option->want));
  }
  return true;
}

// "2026-12-22T08:11:57.123Z".
std::string utc_millis(const timespec& time) {
  std::tm utc{};
  char stamp[48] = "";
  if (gmtime_r(&time.tv_sec, &utc) == nullptr) return stamp;
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03ldZ", time.tv_nsec / 1000000);
  return stamp;
}

// The shares in hundredths, rounded so that they sum to their exact sum
// rounded (100.00 when time passed): each is floored, and the hundredths
// left go one each to the largest remainders, the first state on a tie.
std::array<long long, kCpuStates> rounded_hundredths(const CpuShares& shares) {
  std::array<long long, kCpuStates> units{};
  double remainder[kCpuStates];
  double exact_sum = 0;
  long long floored_sum = 0;
  for (int k = 0; k < kCpuStates; ++k) {
    const double exact = std::isfinite(shares.state[k]) ? shares.state[k] * 100 : 0;
    units[k] = static_cast<long long>(std::floor(exact));
    remainder[k] = exact - static_cast<double>(units[k]);
    exact_sum += exact;
    floored_sum += units[k];
  }
  for (long long left = std::llround(exact_sum) - floored_sum; left > 0; --left) {
    int largest = 0;
    for (int k = 1; k < kCpuStates; ++k)
      if (remainder[k] > remainder[largest]) largest = k;
    ++units[largest];
    remainder[largest] = -1;
  }
  return units;
}

// The eight shares as rounded, and busy as the rounded states but idle and
// iowait, so that the line always adds up.
void append_shares(std::string& out, const CpuShares& shares) {
  const std::array<long long, kCpuStates> units = rounded_hundredths(shares);
  long long busy = 0;
  for (int k = 0; k < kCpuStates; ++k) {
    json_append_key(out, kStateNames[k]);
    json_append_hundredths(out, units[k]);
    out += ',';
    if (k != kIdle && k != kIowait) busy += units[k];
  }
  json_append_key(out, "busy");
  json_append_hundredths(out, busy);
}

void append_cpus(std::string& out, const JsonSample& sample) {
  out += '[';
  for (int i = 0; i < sample.cores(); ++i) {
    out += i == 0 ? "{" : ",{";
    json_append_key(out, "cpu");
    out += sample.cpu[i] >= 0 ? std::to_string(sample.cpu[i]) : "null";
    out += ',';
    append_shares(out, sample.shares[i]);
    out += '}';
  }
  out += ']';
}

void append_affinity(std::string& out, const std::vector<int>& cpus) {
  if (cpus.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(cpus[i]);
  }
  out += ']';
}

// `shares` times `factor`, added to `sum`.
void add_shares(CpuShares& sum, const CpuShares& shares, double factor) {
  for (int k = 0; k < kCpuStates; ++k) sum.state[k] += shares.state[k] * factor;
  sum.busy += shares.busy * factor;
}

Result cannot_read(Result r) {
  r.err.push_back(kStatUnreadable);
  r.code = 1;
  return r;
}

// `sample` between two readings, with the time and the limits of now (the
// affinity and the cgroup's limits can change at any time).
void sample_between(const CpuReading& before, const CpuReading& after,
                    const std::optional<CgroupCpuLimit>& limit, JsonSample& sample) {
  clock_gettime(CLOCK_REALTIME, &sample.time);
  share_between(before, after, sample);
  sample.affinity = cpu_affinity();
  sample.cpu_limit = limit ? limit->tightest() : std::nullopt;
}

}  // namespace

void share_between(const CpuReading& before, const CpuReading& after, JsonSample& sample) {
  CpuShares sum;
  sample.cpu.clear();
  sample.shares.clear();
  pair_readings(before, after, [&](int i, int j, int) {
    sample.cpu.push_back(after.cpu[j]);
    sample.shares.push_back(cpu_shares(before.ticks[i].data(), after.ticks[j].data()));
    add_shares(sum, sample.shares.back(), 1.0);
  });
  sample.average = CpuShares{};
  if (sample.cores() > 0) add_shares(sample.average, sum, 1.0 / sample.cores());
}

void append_json_line(std::string& out, const JsonSample& sample) {
  out.reserve(out.size() + 200 * (static_cast<std::size_t>(sample.cores()) + 1) +
              8 * sample.affinity.size());
  out += '{';
  json_append_key(out, "time");
  json_append_string(out, utc_millis(sample.time));
  out += ',';
  json_append_key(out, "interval");
  json_append_fixed(out, sample.interval, 3);
  out += ',';
  json_append_key(out, "cpus");
  append_cpus(out, sample);
  out += ',';
  json_append_key(out, "average");
  out += '{';
  append_shares(out, sample.average);
  out += "},";
  json_append_key(out, "affinity");
  append_affinity(out, sample.affinity);
  out += ',';
  json_append_key(out, "cpu_limit");
  if (sample.cpu_limit)
    json_append_fixed(out, *sample.cpu_limit, 3);
  else
    out += "null";
  out += "}\n";
}

Result logic_json(const std::vector<std::string>& args, bool stream, const JsonSources& sources,
                  const std::vector<std::string>& common) {
  Result r;
  JsonOptions options;
  // The command's own words first: its help or a refusal opens no log.
  if (!parse_json_options(args, options, r)) return r;
  if (!common.empty()) {
    std::vector<std::string> words = common;
    if (console_precheck_logic(words, r)) return r;
    // The pre-check leaves a two-word interval, which the command's own follow.
    words.insert(words.end(), args.begin(), args.end());
    options = JsonOptions{};
    parse_json_options(words, options, r);
  }
  if (stream) stream_err(r);

  // The process stays in its cgroup unless an administrator moves it.
  const std::optional<std::string> cgroup = read_cgroup_v2_path(sources.self_cgroup);
  std::optional<CgroupCpuLimit> limit;
  if (cgroup) limit.emplace(*cgroup, sources.cgroup_root);

  // Each sample's second reading is the next one's first: the samples cover
  // the time without gaps, and every sample after the first reads once. One
  // sampler and one sample for the whole run: a sample that wakes from its
  // pause touches as little memory as it can.
  CpuSampler stat(sources.stat, CpuSampler::Open::kept);
  JsonSample sample;
  sample.interval = options.interval;
  if (!stat.read()) return cannot_read(r);
  for (long done = 0; options.samples == 0 || done < options.samples; ++done) {
    console_pause(options.interval);
    if (!stat.read()) return cannot_read(r);
    sample_between(stat.earlier(), stat.latest(), limit, sample);
    append_json_line(r.out, sample);
    if (stream && !stream_out(r)) return r;
    console_stop_if_asked();  // after the line, never within it
  }
  return r;
}
