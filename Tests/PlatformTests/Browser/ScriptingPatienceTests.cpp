#include "Platform/Browser/ScriptingPatience.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Support/ScopedVariable.h"

namespace ostrel {
namespace {

using testing::ScopedVariable;

// The variable only ever widens a bound, and a value that is no plain number of seconds within
// an hour leaves the bound as it is.
TEST(ScriptingPatience, WidensABoundToTheVariableAndNeverNarrowsIt) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // none: the variable is not set
    double bound;
    double expected;
  };
  const std::vector<Case> cases = {
      {"not set", std::nullopt, 15, 15},
      {"a test's patience", "180", 15, 180},
      {"a fraction", "7.5", 5, 7.5},
      {"an hour", "3600", 15, 3600},
      {"below the bound", "2", 15, 15},
      {"zero", "0", 5, 5},
      {"negative", "-30", 5, 5},
      {"empty", "", 15, 15},
      {"a word", "long", 15, 15},
      {"a unit after the number", "180s", 15, 15},
      {"a space before the number", " 180", 15, 15},
      {"a sign before the number", "+180", 15, 15},
      {"exponent notation", "1e2", 15, 15},
      {"above an hour", "3601", 15, 15},
      {"infinity", "inf", 15, 15},
      {"not a number", "nan", 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto variable = c.value ? ScopedVariable(ScriptingPatience::variable, *c.value)
                                  : ScopedVariable(ScriptingPatience::variable, ScopedVariable::unset);
    EXPECT_EQ(ScriptingPatience::atLeast(c.bound), c.expected);
  }
}

}  // namespace
}  // namespace ostrel
