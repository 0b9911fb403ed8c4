/*
 * Checks that digit runs in version-like texts order by value, not character by character.
 */
#include "Platform/Text/NumericOrder.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(NumericOrder, DigitRunsCompareAsNumbers) {
  EXPECT_TRUE(NumericOrder::less("2.0.9", "2.0.10"));
  EXPECT_FALSE(NumericOrder::less("2.0.10", "2.0.9"));
  EXPECT_TRUE(NumericOrder::less("1.9", "1.10-beta"));
  EXPECT_TRUE(NumericOrder::less("1.0", "1.0.1"));
  EXPECT_FALSE(NumericOrder::less("1.0", "1.0"));
  // Leading zeros carry no weight, so 0 does not mean identical texts.
  EXPECT_EQ(NumericOrder::compare("1.01", "1.1"), 0);
  EXPECT_TRUE(NumericOrder::less("a2", "b1"));
}

}  // namespace
}  // namespace ostrel
