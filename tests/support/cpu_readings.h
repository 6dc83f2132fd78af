// cpu_readings.h: readings of the sampler for tests: of a text, as the file
// would hold it, and of a fixture under tests/data.
#pragma once

#include <string>

#include "cpu_sampler.h"

inline CpuReading reading_of(const std::string& text) {
  CpuReading reading;
  read_cpu_lines(text.data(), text.size(), reading);
  return reading;
}

// No cores when the fixture cannot be read.
inline CpuReading reading_at(const std::string& fixture) {
  CpuSampler sampler(std::string(MIVANE_TEST_DATA) + "/" + fixture);
  if (!sampler.read()) return CpuReading{};
  return sampler.latest();
}
