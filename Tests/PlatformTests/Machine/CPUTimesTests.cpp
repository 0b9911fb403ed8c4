#include "Platform/Machine/CPUTimes.h"

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// The counters of all processors together: busy is everything but idle and I/O wait, and the
// guest columns (already inside user) do not count twice.
TEST(CPUTimes, ReadsTheAllProcessorsLineOfTheKernelsStat) {
  testing::TemporaryFolder proc;
  SystemPaths::Scope scope({.proc = proc.path()});
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> busyAndTotal;
  };
  const Case cases[] = {
      {"cpu  4705 356 584 3699 23 23 0 0 100 0\ncpu0 2000 100 300 1800 10 10 0 0 0 0\nintr 1 2 3\n",
       std::pair<std::uint64_t, std::uint64_t>{5668, 9390}},
      // An older kernel's line, shorter than eight columns.
      {"cpu  10 0 10 80\n", std::pair<std::uint64_t, std::uint64_t>{20, 100}},
      // Found after other lines too.
      {"btime 1765000000\ncpu  1 2 3 4 5 6 7 8\n", std::pair<std::uint64_t, std::uint64_t>{27, 36}},
      {"cpu  0 0 0 0\n", std::nullopt},
      {"cpu0 1 2 3 4\nbtime 1765000000\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    proc.write("stat", c.text);
    const std::optional<CPUTimes> times = CPUTimes::read();
    ASSERT_EQ(times.has_value(), c.busyAndTotal.has_value());
    if (!times) continue;
    EXPECT_EQ(times->busy, c.busyAndTotal->first);
    EXPECT_EQ(times->total, c.busyAndTotal->second);
  }
  std::filesystem::remove(proc.path() / "stat");
  EXPECT_FALSE(CPUTimes::read());
}

}  // namespace
}  // namespace ostrel
