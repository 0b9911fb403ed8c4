#pragma once

#include <string>

#include "AgentCore/Processes/ProcFS.h"
#include "Support/BuildPaths.h"

namespace ostrel::testing {

// The fixture process tree: boot at 1765000000, 100 ticks a second, read 10 s after process
// 4242 started (123.45 s after boot).
//   4242  "tmux: a) (b)", user 1000, cwd /home/u/project, descriptors 0 3 4 5 10
//   5000  real user 1000 but effective 0, no readable executable, absolute first argument
//   5001  a kernel thread: no arguments, no executable, no sizes
//   6000  ended while listed (no stat), 7000 a cut-off stat, 8000 "fseventsd" of user 1000
inline constexpr double fixtureBoot = 1765000000;
inline constexpr double fixtureNow = fixtureBoot + 123.45 + 10;

inline ProcFS fixtureProc(long clockTicks = 100) {
  return ProcFS{std::string(OSTREL_FIXTURES) + "/proc/listing", clockTicks, [] { return fixtureNow; }};
}

}  // namespace ostrel::testing
