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
#include "console_graph.h"
#include "cpu_limits.h"
#include "json_sample.h"
#include "json_text.h"
#include "ndjson_check.h"
#include "temp_dir.h"
#include "test_text.h"
#include "tm_csv_file.h"

namespace {

using Ticks = std::vector<unsigned long long>;
const std::string kData = MIVANE_TEST_DATA;

TickReading ticks_of(const std::string& text) {
  TickReading reading;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  read_ticks_from(file, reading);
  std::fclose(file);
  return reading;
}

TickReading ticks_at(const std::string& name) {
  TickReading reading;
  read_ticks_at((kData + "/" + name).c_str(), reading);
  return reading;
}

void expect_shares(const CpuShares& shares, const std::vector<double>& states, double busy,
                   const std::string& where) {
  for (int k = 0; k < kCpuStates; ++k) EXPECT_NEAR(shares.state[k], states[k], 1e-9) << where << " state " << k;
  EXPECT_NEAR(shares.busy, busy, 1e-9) << where;
}

TEST(CpuShares, EachStatesPartOfTheTimeThatPassed) {
  const double third = 100.0 / 3;
  struct Case {
    const char* what;
    Ticks before, after;
    std::vector<double> states;
    double busy;
  } cases[] = {
      {"every state", {0, 0, 0, 0, 0, 0, 0, 0}, {30, 10, 20, 30, 5, 2, 2, 1}, {30, 10, 20, 30, 5, 2, 2, 1}, 65},
      {"no time passed", {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // iowait can go backwards: it adds nothing, the rest share 100; busy
      // keeps the frames' rule, 1 - (90 idle + iowait) / 290 total.
      {"iowait went backwards", {100, 0, 100, 1000, 50, 0, 0, 0}, {200, 0, 200, 1100, 40, 0, 0, 0},
       {third, 0, third, third, 0, 0, 0, 0}, (1 - 90.0 / 290) * 100},
      // Fresh counters after a CPU came back: nothing passed, busy clamped.
      {"every counter went backwards", {1000, 0, 0, 9000, 0, 0, 0, 0}, {10, 0, 0, 90, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) expect_shares(cpu_shares(c.before.data(), c.after.data()), c.states, c.busy, c.what);
}

// guest (500) is already inside user (600): counted again, user would be 40 %
// and busy 80 %.
TEST(CpuShares, GuestTimeIsNotCountedTwice) {
  const TickReading before = ticks_of("cpu0 0 0 0 0 0 0 0 0 0 0\n");
  const TickReading after = ticks_of("cpu0 600 0 100 300 0 0 0 0 500 0\n");
  expect_shares(cpu_shares(before.ticks[0], after.ticks[0]), {60, 0, 10, 30, 0, 0, 0, 0}, 70, "guest");
}

TEST(ReadTicks, StatesAndKernelNumbersOfTheCoreLines) {
  const TickReading guest = ticks_at("proc_stat_guest.txt");
  ASSERT_EQ(guest.cores, 2);  // the aggregate line is no CPU
  EXPECT_EQ(Ticks(guest.ticks[1], guest.ticks[1] + kCpuStates), (Ticks{2000, 200, 600, 13000, 100, 30, 30, 0}));
  const TickReading offline = ticks_at("proc_stat_idle_cpu1_offline.txt");
  EXPECT_EQ(std::vector<int>(offline.cpu, offline.cpu + offline.cores), (std::vector<int>{0, 2, 3}));

  std::string many;
  for (int i = 0; i < 300; ++i) many += "cpu" + std::to_string(i) + " 1 0 0 1\n";
  const TickReading capped = ticks_of(many);
  ASSERT_EQ(capped.cores, kMaxCores);
  EXPECT_EQ(capped.cpu[kMaxCores - 1], kMaxCores - 1);

  TickReading none;
  EXPECT_EQ(read_ticks_at((kData + "/no-such-file").c_str(), none), -1);
  EXPECT_EQ(read_ticks_at("/dev/null", none), 0);
}

// Every CPU below is idle: one paired with another's counters would show user time.
TEST(ShareBetween, PairsTheCpusByKernelNumber) {
  struct Case {
    const char *first, *second;
  } cases[] = {{"proc_stat_idle_four.txt", "proc_stat_idle_cpu1_offline.txt"},
               {"proc_stat_idle_cpu1_offline.txt", "proc_stat_idle_four_later.txt"}};
  for (const Case& c : cases) {
    JsonSample sample;
    share_between(ticks_at(c.first), ticks_at(c.second), sample);
    ASSERT_EQ(sample.cores, 3) << c.first;
    EXPECT_EQ(std::vector<int>(sample.cpu, sample.cpu + 3), (std::vector<int>{0, 2, 3}));
    for (int i = 0; i < 3; ++i) expect_shares(sample.shares[i], {0, 0, 0, 100, 0, 0, 0, 0}, 0, c.second);
    expect_shares(sample.average, {0, 0, 0, 100, 0, 0, 0, 0}, 0, "average");
  }
}

TEST(ShareBetween, TheAverageIsTheMeanOfTheCpus) {
  JsonSample sample;
  share_between(ticks_of("cpu0 0 0 0 0\ncpu1 0 0 0 0\ncpu2 0 0 0 0\n"),
                ticks_of("cpu0 100 0 0 0\ncpu1 0 0 50 50\ncpu2 0 0 0 100\n"), sample);
  ASSERT_EQ(sample.cores, 3);
  expect_shares(sample.average, {100.0 / 3, 0, 50.0 / 3, 150.0 / 3, 0, 0, 0, 0}, 150.0 / 3, "average");

  share_between(ticks_of("cpu0 0 0 0 0\n"), ticks_of("cpu1 1 0 0 1\n"), sample);  // no CPU in both
  EXPECT_EQ(sample.cores, 0);
  expect_shares(sample.average, {0, 0, 0, 0, 0, 0, 0, 0}, 0, "no CPUs");
}

TEST(JsonLine, IsExact) {
  JsonSample sample;
  sample.time = {1797927117, 123999999};  // milliseconds are cut, not rounded
  sample.interval = 0.5;
  sample.cores = 3;
  const int cpus[] = {0, 7, -1};
  std::copy(cpus, cpus + 3, sample.cpu);
  sample.shares[0] = {{12.5, 0, 2.5, 85, 0, 0, 0, 0}, 15};
  sample.shares[1] = {{100.0 / 3, 0, 0, 200.0 / 3, 0, 0, 0, 0}, 100.0 / 3};
  sample.average = {{1.0 / 200, 0, 0.834, 99.166, 0, 0, 0, 0}, 0.834};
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
            "\"average\":{\"user\":0.01,\"nice\":0.00,\"system\":0.83,\"idle\":99.17,\"iowait\":0.00,"
            "\"irq\":0.00,\"softirq\":0.00,\"steal\":0.00,\"busy\":0.83},"
            "\"affinity\":[0,7],\"cpu_limit\":1.500}\n");

  JsonSample bare;  // no CPUs, the system told nothing, no limit
  bare.time = {0, 0};
  bare.interval = 1;
  EXPECT_EQ(json_line(bare), "{\"time\":\"1970-01-01T00:00:00.000Z\",\"interval\":1.000,\"cpus\":[],"
                             "\"average\":{" + zeros + "},\"affinity\":null,\"cpu_limit\":null}\n");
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
    EXPECT_EQ(path ? cgroup_cpu_limit(*path, (tmp / "root").c_str()) : std::nullopt, c.cpus) << c.what;
  }
  EXPECT_EQ(read_cgroup_v2_path("/no/such/cgroup"), std::nullopt);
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

TEST(LogicJson, CpusThatGoOfflineDuringThePauseAreLeftOut) {
  TempDir tmp;
  const std::string path = tmp / "stat";
  write_file(path, read_file(kData + "/proc_stat_idle_four.txt"));
  Result r;
  {
    const ChangeAfterRead change(path, read_file(kData + "/proc_stat_idle_cpu1_offline.txt"));
    r = logic_json({"--interval", "1"}, false, JsonSources{path.c_str()});
  }
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(ndjson_check(r.out, {"--lines", "1", "--cpus", "0,2,3"}), "ok\n") << r.out;
  EXPECT_EQ(count_of(r.out, "\"idle\":100.00"), 4) << r.out;  // three CPUs and the average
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
  Result vanished;
  {
    const ChangeAfterRead remove(path, std::nullopt, 2);  // after the first sample
    vanished = logic_json({"--interval", "0.5", "--frames", "3"}, false, JsonSources{path.c_str()});
  }
  EXPECT_EQ(vanished.code, 1);
  EXPECT_EQ(ndjson_check(vanished.out, {"--lines", "1"}), "ok\n") << vanished.out;
  EXPECT_EQ(vanished.err, std::vector<std::string>{kStatUnreadable});
}

}  // namespace
