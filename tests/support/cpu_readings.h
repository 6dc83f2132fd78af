// cpu_readings.h: readings of the sampler for tests: of a text, as the file
// would hold it, and of a fixture under tests/data.
#pragma once

#include <cstdio>
#include <string>

#include "cpu_sampler.h"

inline CpuReading reading_of(const std::string& text) {
  CpuReading reading;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  read_cpu_lines(file, reading);
  std::fclose(file);
  return reading;
}

// No cores when the fixture cannot be read.
inline CpuReading reading_at(const std::string& fixture) {
  CpuSampler sampler(std::string(MIVANE_TEST_DATA) + "/" + fixture);
  if (!sampler.read()) return CpuReading{};
  return sampler.latest();
}
