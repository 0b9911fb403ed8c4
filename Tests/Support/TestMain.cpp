// The main function of every test program: runs its tests, or, in a child started by forkAlone,
// plays the role its command line names (Support/ForkAlone.h).
#include "Support/ForkAlone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (const auto status = ostrel::testing::ChildRole::playFrom(argc, argv)) {
    // A role ends as a forked child does, without the checks at exit: a role that dropped root
    // cannot be looked at by LeakSanitizer, which would fail it for that alone.
    std::fflush(nullptr);
    ::_exit(*status);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
