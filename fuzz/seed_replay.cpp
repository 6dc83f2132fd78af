// seed_replay.cpp: a plain driver for a fuzz target, without libFuzzer: runs
// LLVMFuzzerTestOneInput once on every file of the directories (or files)
// given, in name order, so that every build's tests replay the seeds. A
// target's failed check traps and fails the run; no seed at all fails too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> seeds_in(const fs::path& place) {
  std::vector<fs::path> seeds;
  std::error_code error;
  if (fs::is_regular_file(place, error)) return {place};
  for (const fs::directory_entry& entry : fs::directory_iterator(place, error))
    if (entry.is_regular_file(error)) seeds.push_back(entry.path());
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

std::vector<uint8_t> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& seed : seeds_in(argv[i])) {
      const std::vector<uint8_t> data = contents(seed);
      std::printf("%s (%zu bytes)\n", seed.c_str(), data.size());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++replayed;
    }
  }
  if (replayed > 0) return 0;
  std::fputs("no seeds found\n", stderr);
  return 1;
}
