// The tests' own support: a fixed text that is missing fails loudly instead
// of matching nothing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_text.h"

namespace {

TEST(Golden, AMissingFileIsAnError) {
  EXPECT_THROW(golden("no-such-golden-file.txt"), std::runtime_error);
  EXPECT_THROW(golden_line("no-such-golden-file.txt"), std::runtime_error);
  EXPECT_FALSE(golden("usage.txt").empty());
}

}  // namespace
