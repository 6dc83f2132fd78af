// The JSON sample stream: per-state shares, pairing by kernel number, the
// exact line, the JSON text helpers, the CPU limits, and the command's loop
// on fixtures (its end-to-end cases are in mivane_cli_test.cpp).
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "change_after_read.h"
#include "cpu_readings.h"
#include "cpu_sampler.h"
#include "cpu_limits.h"
#include "json_sample.h"
#include "json_text.h"
#include "ndjson_check.h"
#include "stat_fixture.h"
#include "temp_dir.h"
#include "test_text.h"
#include "tm_csv_file.h"

namespace {

const std::string kData = MIVANE_TEST_DATA;

void expect_shares(const CpuShares& shares, const std::vector<double>& states, double busy,
                   const std::string& where) {
  for (int k = 0; k < kCpuStates; ++k) EXPECT_NEAR(shares.state[k], states[k], 1e-9) << where << " state " << k;
  EXPECT_NEAR(shares.busy, busy, 1e-9) << where;
}

// Every CPU below is idle: one paired with another's counters would show user time.
TEST(ShareBetween, PairsTheCpusByKernelNumber) {
  struct Case {
    const char *first, *second;
  } cases[] = {{"proc_stat_idle_four.txt", "proc_stat_idle_cpu1_offline.txt"},
               {"proc_stat_idle_cpu1_offline.txt", "proc_stat_idle_four_later.txt"}};
  for (const Case& c : cases) {
    JsonSample sample;
    share_between(reading_at(c.first), reading_at(c.second), sample);
    ASSERT_EQ(sample.cores(), 3) << c.first;
    EXPECT_EQ(sample.cpu, (std::vector<int>{0, 2, 3}));
    for (int i = 0; i < 3; ++i) expect_shares(sample.shares[i], {0, 0, 0, 100, 0, 0, 0, 0}, 0, c.second);
    expect_shares(sample.average, {0, 0, 0, 100, 0, 0, 0, 0}, 0, "average");
  }
}

TEST(ShareBetween, TheAverageIsTheMeanOfTheCpus) {
  JsonSample sample;
  share_between(reading_of("cpu0 0 0 0 0\ncpu1 0 0 0 0\ncpu2 0 0 0 0\n"),
                reading_of("cpu0 100 0 0 0\ncpu1 0 0 50 50\ncpu2 0 0 0 100\n"), sample);
  ASSERT_EQ(sample.cores(), 3);
  expect_shares(sample.average, {100.0 / 3, 0, 50.0 / 3, 150.0 / 3, 0, 0, 0, 0}, 150.0 / 3, "average");

  share_between(reading_of("cpu0 0 0 0 0\n"), reading_of("cpu1 1 0 0 1\n"), sample);  // no CPU in both
  EXPECT_EQ(sample.cores(), 0);
  expect_shares(sample.average, {0, 0, 0, 0, 0, 0, 0, 0}, 0, "no CPUs");
}

std::string json_line(const JsonSample& sample) {
  std::string out;
  append_json_line(out, sample);
  return out;
}

TEST(JsonLine, IsExact) {
  JsonSample sample;
  sample.time = {1797927117, 123999999};  // milliseconds are cut, not rounded
  sample.interval = 0.5;
  sample.cpu = {0, 7, -1};
  sample.shares = {{{12.5, 0, 2.5, 85, 0, 0, 0, 0}, 15},
                   {{100.0 / 3, 0, 0, 200.0 / 3, 0, 0, 0, 0}, 100.0 / 3},
                   {}};
  // 99.99 when each is rounded alone: the hundredth left goes to user,
  // whose remainder (0.4 of a hundredth) is the largest.
  sample.average = {{0.004, 0, 0.834, 99.162, 0, 0, 0, 0}, 0.838};
  sample.affinity = {0, 7};
  sample.cpu_limit = 1.5;
  const std::string zeros =
      "\"user\":0.00,\"nice\":0.00,\"system\":0.00,\"idle\":0.00,\"iowait\":0.00,\"irq\":0.00,"
      "\"softirq\":0.00,\"steal\":0.00,\"busy\":0.00";
  EXPECT_EQ(json_line(sample),
            "{\"time\":\"2026-12-22T08:11:57.123Z\",\"interval\":0.500,\"cpus\":["
            "{\"cpu\":0,\"user\":12.50,\"nice\":0.00,\"system\":2.50,\"idle\":85.00,\"iowait\":0.00,"
            "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":15.00},"
            "{\"cpu\":7,\"user\":33.33,\"nice\":0.00,\"system\":0.00,\"idle\":66.67,\"iowait\":0.00,"
            "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":33.33},"
            "{\"cpu\":null," + zeros + "}],"
            "\"average\":{\"user\":0.01,\"nice\":0.00,\"system\":0.83,\"idle\":99.16,\"iowait\":0.00,"
            "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":0.84},"
            "\"affinity\":[0,7],\"cpu_limit\":1.500}\n");

  JsonSample bare;  // no CPUs, the system told nothing, no limit
  bare.time = {0, 0};
  bare.interval = 1;
  EXPECT_EQ(json_line(bare), "{\"time\":\"1970-01-01T00:00:00.000Z\",\"interval\":1.000,\"cpus\":[],"
                             "\"average\":{" + zeros + "},\"affinity\":null,\"cpu_limit\":null}\n");
}

// The eight shares are rounded so that they sum to exactly 100.00 (the
// largest remainders get the hundredths left over, the first state first on
// a tie), and busy is what is neither idle nor iowait of them. Seven states
// of 1/7 each would each round to 14.29, together 100.03.
TEST(JsonLine, SharesSumToExactlyOneHundred) {
  JsonSample sample;
  share_between(reading_of("cpu0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0\n"),
                reading_of("cpu0 1 1 1 1 1 1 1 0\ncpu1 1 1 1 0 0 0 0 0\n"), sample);
  const std::string line = json_line(sample);
  EXPECT_NE(line.find("{\"cpu\":0,\"user\":14.29,\"nice\":14.29,\"system\":14.29,\"idle\":14.29,"
                      "\"iowait\":14.28,\"irq\":14.28,\"softirq\":14.28,\"steal\":0.00,\"busy\":71.43}"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("{\"cpu\":1,\"user\":33.34,\"nice\":33.33,\"system\":33.33,\"idle\":0.00,"
                      "\"iowait\":0.00,\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":100.00}"),
            std::string::npos)
      << line;
  // The means: three of 23.8095 and four of 7.1429, 99.96 in whole
  // hundredths; the four left go to the three largest remainders and then
  // to idle, the first of the four equal ones.
  EXPECT_NE(line.find("\"average\":{\"user\":23.81,\"nice\":23.81,\"system\":23.81,\"idle\":7.15,"
                      "\"iowait\":7.14,\"irq\":7.14,\"softirq\":7.14,\"steal\":0.00,\"busy\":85.71}"),
            std::string::npos)
      << line;
  EXPECT_EQ(ndjson_check(line, {"--lines", "1"}), "ok\n");
}

TEST(JsonText, StringsAreEscaped) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"2026-12-22T08:11:57.123Z", "\"2026-12-22T08:11:57.123Z\""},
      {"", "\"\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Invalid UTF-8, byte by byte: a lone continuation, a cut sequence, an
      // overlong "/", a surrogate, a code point past U+10FFFF, a lead at the end.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xe2\x82z", "\"\\ufffd\\ufffdz\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xc3", "\"\\ufffd\""},
  };
  std::string array = "[";
  for (const Case& c : cases) {
    std::string out;
    json_append_string(out, c.text);
    EXPECT_EQ(out, c.json) << tm_printable(c.text);
    array += (array.size() > 1 ? "," : "") + out;
  }
  // And a real parser takes every one of them.
  RunOptions options;
  options.stdin_text = array + "]";
  const RunResult parsed = run_process(
      "/usr/bin/python3", {"-c", "import json, sys; json.loads(sys.stdin.buffer.read().decode()); print('ok')"},
      options);
  EXPECT_EQ(parsed.out + parsed.err, "ok\n");
}

TEST(JsonText, NumbersWithFixedDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* json;
  } cases[] = {
      {0, 2, "0.00"},         {100, 2, "100.00"},      {200.0 / 3, 2, "66.67"}, {0.05, 2, "0.05"},
      {0.005, 2, "0.01"},     {1.5, 3, "1.500"},       {123.456, 0, "123"},     {0.0004, 3, "0.000"},
      {-0.0, 2, "0.00"},      {-0.001, 2, "0.00"},     {-1.5, 2, "-1.50"},      {-0.05, 2, "-0.05"},
      // Ties and near-ties go as printf takes the exact binary value: 0.125 and
      // 0.375 are exact halves (to even), 2.675 lies just below, 99.995 above.
      {0.125, 2, "0.12"},     {0.375, 2, "0.38"},      {2.675, 2, "2.67"},      {99.995, 2, "100.00"},
      {1e20, 2, "100000000000000000000.00"},           {1e-7, 8, "0.00000010"},
      {NAN, 2, "null"},       {INFINITY, 3, "null"},   {-INFINITY, 2, "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    json_append_fixed(out, c.value, c.decimals);
    EXPECT_EQ(out, c.json) << c.value;
  }
}

// Against printf itself: plain values, quarters of the last digit (ties and
// near-ties, where rounding the scaled product could go wrong), and values
// too large for the integer digits.
TEST(JsonText, NumbersAreWhatPrintfWrites) {
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> any(-1000, 1000);
  for (int i = 0; i < 300000; ++i) {
    const int decimals = i % 7;
    const double quarters = 4 * std::pow(10, decimals);
    const double value = i % 3 == 0   ? any(random)
                         : i % 3 == 1 ? std::round(any(random) * quarters) / quarters
                                      : any(random) * 1e11;
    std::string out;
    json_append_fixed(out, value, decimals);
    std::string expected = fmt("%.*f", decimals, value);
    if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
    ASSERT_EQ(out, expected) << fmt("%.17g", value) << " with " << decimals << " decimals";
  }
}

TEST(CpuLimits, CpuMaxTexts) {
  struct Case {
    const char* text;
    std::optional<double> cpus;
  } cases[] = {
      {"150000 100000\n", 1.5}, {"50000 100000", 0.5}, {"1000 1000000\n", 0.001},
      {"max 100000\n", std::nullopt},    // no limit
      {"", std::nullopt},               {"0 100000\n", std::nullopt},      {"150000 0\n", std::nullopt},
      {"-1 100000\n", std::nullopt},    {"150000  100000\n", std::nullopt}, {"150000 100000 1\n", std::nullopt},
      {"150000\n", std::nullopt},       {"150000 100000\n\n", std::nullopt},
      {"99999999999999999999 1\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cpu_max_limit(c.text), c.cpus) << tm_printable(c.text);
}

TEST(CpuLimits, CgroupV2PathLines) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
      {"12:cpu,cpuacct:/x\n1:name=systemd:/y\n0::/z", "/z"},  // hybrid: the v2 line counts
      {"0::/\n", "/"},
      {"4:memory:/m\n1:name=systemd:/\n", std::nullopt},    // cgroup v1 only
      {"10::/x\n", std::nullopt},
      {"0::relative\n", std::nullopt},
      {"0::/a/../../etc\n", std::nullopt},                 // would leave the hierarchy
      {"0::/a/..b\n", "/a/..b"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cgroup_v2_path(c.text), c.path) << c.text;
}

TEST(CpuLimits, TheTightestLimitOnTheWayToTheRootCounts) {
  struct Case {
    const char* what;
    const char* self;
    std::vector<std::pair<const char*, const char*>> cpu_max;  // directory, content
    std::optional<double> cpus;
  } cases[] = {
      {"the own group", "0::/a/b\n", {{"a/b", "50000 100000\n"}, {"a", "200000 100000\n"}}, 0.5},
      {"a parent", "0::/a/b\n", {{"a/b", "300000 100000\n"}, {"a", "100000 100000\n"}}, 1.0},
      {"unlimited on the way", "0::/a/b\n", {{"a/b", "max 100000\n"}, {"a", "250000 100000\n"}}, 2.5},
      {"no limit anywhere", "0::/a/b\n", {{"a/b", "max 100000\n"}, {"a", "max 100000\n"}}, std::nullopt},
      {"no cpu.max files", "0::/a/b\n", {}, std::nullopt},
      {"the namespace's root", "0::/\n", {{"", "25000 100000\n"}}, 0.25},
      {"cgroup v1 only", "1:cpu:/a\n", {{"a", "25000 100000\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    write_file(tmp / "cgroup", c.self);
    for (const auto& [dir, content] : c.cpu_max) {
      const std::string at = tmp / ("root/" + std::string(dir));
      std::filesystem::create_directories(at);
      write_file(at + "/cpu.max", content);
    }
    const std::optional<std::string> path = read_cgroup_v2_path((tmp / "cgroup").c_str());
    EXPECT_EQ(path ? CgroupCpuLimit(*path, (tmp / "root").c_str()).tightest() : std::nullopt, c.cpus)
        << c.what;
  }
  EXPECT_EQ(read_cgroup_v2_path("/no/such/cgroup"), std::nullopt);
}

// A limit set, changed or lifted while the stream runs shows in the next sample.
TEST(CpuLimits, ChangesOfALimitAreSeen) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "job");
  write_file(tmp / "job/cpu.max", "max 100000\n");
  const CgroupCpuLimit limit("/job", tmp.path().c_str());
  EXPECT_EQ(limit.tightest(), std::nullopt);
  write_file(tmp / "job/cpu.max", "250000 100000\n");
  EXPECT_EQ(limit.tightest(), 2.5);
  write_file(tmp / "job/cpu.max", "50000 100000\n");
  EXPECT_EQ(limit.tightest(), 0.5);
}

TEST(CpuAffinity, ListsTheCpusThisThreadMayRunOn) {
  const std::vector<int> all = cpu_affinity();
  ASSERT_FALSE(all.empty());
  const int last = all.back();
  std::vector<int> pinned;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = cpu_affinity();
  }).join();
  EXPECT_EQ(pinned, std::vector<int>{last});
}

// The command on a fixture without cpu1: kernel numbers, not positions, and
// the limit of a cgroup tree of the test's own.
TEST(LogicJson, ReportsTheFixturesCpusAndLimit) {
  TempDir tmp;
  write_file(tmp / "cgroup", "0::/job\n");
  std::filesystem::create_directories(tmp / "root/job");
  write_file(tmp / "root/job/cpu.max", "50000 100000\n");
  const std::string stat = kData + "/proc_stat_idle_cpu1_offline.txt";
  const std::string self = tmp / "cgroup", root = tmp / "root";
  const JsonSources sources{stat.c_str(), self.c_str(), root.c_str()};
  const Result r = logic_json({"--interval", "0.001", "--frames", "2"}, false, sources);
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(ndjson_check(r.out, {"--lines", "2", "--interval", "0.001", "--cpus", "0,2,3"}), "ok\n") << r.out;
  EXPECT_EQ(count_of(r.out, "\"cpu_limit\":0.500}\n"), 2);
}

// The shares of CPU `cpu` in a JSON line, as written, without the "cpu" field.
std::string cpu_entry(const std::string& line, int cpu) {
  const std::string start = "{\"cpu\":" + std::to_string(cpu) + ",";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "";
  return "{" + line.substr(at + start.size(), line.find('}', at) + 1 - at - start.size());
}

// Three readings, rewritten in place between them (to the same length, see
// ChangeAfterRead): cpu1 goes offline for the second, and every sample
// compares a reading with the one just before it.
TEST(LogicJson, EachSampleComparesAReadingWithTheOneBefore) {
  const auto padded = [](std::string text) { return text + std::string(80 - text.size(), '#') + "\n"; };
  const std::string t0 = padded("cpu0 0 0 0 100\ncpu1 0 0 0 100\ncpu2 0 0 0 100\n");
  const std::string t1 = padded("cpu0 100 0 0 100\ncpu2 0 0 0 200\n");
  const std::string t2 = padded("cpu0 100 0 0 200\ncpu1 0 0 0 300\ncpu2 100 0 0 200\n");
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, t0);
  Result r;
  {
    const ChangeAfterRead first(path, t1, 1, ChangeAfterRead::How::rewrite);
    const ChangeAfterRead second(path, t2, 2, ChangeAfterRead::How::rewrite);
    r = logic_json({"--interval", "0.5", "--frames", "2"}, false, JsonSources{path.c_str()});
  }
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(ndjson_check(r.out, {"--lines", "2", "--cpus", "0,2"}), "ok\n") << r.out;
  const std::string user = "{\"user\":100.00,\"nice\":0.00,\"system\":0.00,\"idle\":0.00,\"iowait\":0.00,"
                           "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":100.00}";
  const std::string idle = "{\"user\":0.00,\"nice\":0.00,\"system\":0.00,\"idle\":100.00,\"iowait\":0.00,"
                           "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":0.00}";
  const std::string first_line = r.out.substr(0, r.out.find('\n'));
  const std::string second_line = r.out.substr(first_line.size() + 1);
  EXPECT_EQ(cpu_entry(first_line, 0), user);
  EXPECT_EQ(cpu_entry(first_line, 2), idle);
  EXPECT_EQ(cpu_entry(second_line, 0), idle);
  EXPECT_EQ(cpu_entry(second_line, 2), user);
}

// Every reading comes from the file as it is now, and every core line counts:
// 256 short lines fit a reader's buffer whole, with room to spare, so a
// reading served from what that buffer still held would show no time passed
// (busy 0.00); beyond 256 CPUs every one is there.
TEST(LogicJson, EveryReadingIsTheFileAsItIsNowWithEveryCpu) {
  for (const int cpus : {256, 300}) {
    TempDir tmp;
    const std::string path = tmp / "stat";
    write_file(path, same_counters_stat(cpus, "100 0 0 900"));
    Result r;
    {
      const ChangeAfterRead later(path, same_counters_stat(cpus, "110 0 0 990"), 1,
                                  ChangeAfterRead::How::rewrite);
      r = logic_json({"--interval", "0.5"}, false, JsonSources{path.c_str()});
    }
    ASSERT_EQ(r.code, 0) << cpus;
    EXPECT_EQ(ndjson_check(r.out, {"--lines", "1"}), "ok\n") << cpus;
    EXPECT_EQ(count_of(r.out, "{\"cpu\":"), cpus);
    EXPECT_EQ(count_of(r.out, "\"busy\":10.00"), cpus + 1) << cpus;  // and the average
  }
}

// No line for a sample whose counters cannot be read; the lines before stay.
TEST(LogicJson, UnreadableCountersEndTheRunWithStatusOne) {
  const Result missing = logic_json({}, false, JsonSources{"/no/such/stat"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, std::vector<std::string>{kStatUnreadable});

  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, read_file(kData + "/proc_stat_4core.txt"));
  Result emptied;
  {
    const ChangeAfterRead empty(path, "", 2, ChangeAfterRead::How::rewrite);  // after the first sample
    emptied = logic_json({"--interval", "0.5", "--frames", "3"}, false, JsonSources{path.c_str()});
  }
  EXPECT_EQ(emptied.code, 1);
  EXPECT_EQ(ndjson_check(emptied.out, {"--lines", "1"}), "ok\n") << emptied.out;
  EXPECT_EQ(emptied.err, std::vector<std::string>{kStatUnreadable});
}

}  // namespace
