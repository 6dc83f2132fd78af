// A program of the framework alone: linked with every object of tamsel and
// nothing of the application, it proves that Tamsel needs no code above it.
#include <cstdio>

#include "tm_options.h"

int main() {
  const std::string usage = tm_options_usage("tamsel", nullptr, {});
  return usage.rfind("usage: tamsel ", 0) == 0 ? 0 : 1;
}
