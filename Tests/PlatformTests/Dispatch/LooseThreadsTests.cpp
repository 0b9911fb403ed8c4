#include "Platform/Process/ChildProcess.h"

#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

// A process whose work was left running ends without destroying the static objects that work may
// still read; one with nothing left running ends as usual, its static objects destroyed (and its
// leaks checked under the sanitizers).
TEST(LooseThreads, AProcessEndsWithoutDestroyingItsStaticObjectsOnlyWhileWorkItLeftRuns) {
  struct Case {
    const char* mode;
    bool destroyed;
  };
  for (const Case& each : {Case{"none", true}, Case{"ended", true}, Case{"detached", false},
                           Case{"abandoned", false}}) {
    const auto ended = ChildProcess::run({OSTREL_LOOSE_THREADS, each.mode});
    EXPECT_EQ(ended.status, 3) << each.mode << ": " << ended.errorOutput;
    const std::string expected = each.destroyed ? "ending\nstatic objects destroyed\n" : "ending\n";
    EXPECT_EQ(ended.output, expected) << each.mode;
  }
}

}  // namespace
}  // namespace ostrel
