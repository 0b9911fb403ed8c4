#include "Platform/Process/ListingMark.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Process/NewProcesses.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// A listing holds while "loadavg" says the same tasks and last pid, for at most `looks` looks in a
// row; any other line, or none, says to list again.
TEST(ListingMark, VouchesForAListingOnlyWhileNoProcessCameOrWent) {
  testing::TemporaryFolder proc;
  ListingMark mark;
  const auto holdsWith = [&](const std::string& loadavg) {
    proc.write("loadavg", loadavg);
    return mark.holds(proc.path());
  };
  const std::string line = "0.13 4.75 8.72 1/163 3786\n";
  EXPECT_FALSE(holdsWith(line)) << "nothing kept yet";
  EXPECT_TRUE(holdsWith(line));
  EXPECT_TRUE(holdsWith("2.50 4.75 8.72 3/163 3786\n")) << "load and running tasks do not matter";
  EXPECT_FALSE(holdsWith("2.50 4.75 8.72 3/163 3790\n")) << "a task was given a pid";
  EXPECT_TRUE(holdsWith("2.50 4.75 8.72 3/163 3790\n"));
  EXPECT_FALSE(holdsWith("2.50 4.75 8.72 3/162 3790\n")) << "a task ended";
  EXPECT_TRUE(holdsWith("2.50 4.75 8.72 3/162 3790\n"));

  for (const char* unreadable :
       {"", "0.1 0.2 0.3 1/163\n", "0.1 0.2 0.3 163 3786\n", "0.1 0.2 0.3 1/16x 3786\n",
        "0.1 0.2 0.3 1/163 3786 9\n", "0.1 0.2 0.3 /163 3786\n", "0.1 0.2 0.3 1/163 -3\n"}) {
    EXPECT_FALSE(holdsWith(unreadable)) << unreadable;
    EXPECT_FALSE(holdsWith(unreadable)) << unreadable << " (again)";
  }
  EXPECT_FALSE(holdsWith(line));

  // Another folder with the same line was never listed.
  testing::TemporaryFolder other;
  other.write("loadavg", line);
  EXPECT_TRUE(holdsWith(line));
  EXPECT_FALSE(mark.holds(other.path()));
  EXPECT_TRUE(mark.holds(other.path()));

  // At most `looks` looks on one listing, and none after the owner forgot the mark.
  EXPECT_FALSE(holdsWith("0.1 0.2 0.3 1/200 5000\n"));
  for (std::uint64_t look = 0; look < ListingMark::looks; ++look)
    EXPECT_TRUE(holdsWith("0.1 0.2 0.3 1/200 5000\n")) << "look " << look;
  EXPECT_FALSE(holdsWith("0.1 0.2 0.3 1/200 5000\n"))
      << "listed again after " << ListingMark::looks << " looks";
  EXPECT_TRUE(holdsWith("0.1 0.2 0.3 1/200 5000\n"));
  mark.forget();
  EXPECT_FALSE(holdsWith("0.1 0.2 0.3 1/200 5000\n"));
}

// A look at processes lists the folder only when its mark moved; an empty listing is never
// trusted.
TEST(ListingMark, NewProcessesListTheFolderOnlyWhenItsMarkMoved) {
  testing::TemporaryFolder proc;
  const auto run = [&](int pid) {
    const std::string name = std::to_string(pid);
    proc.write(name + "/stat", name + " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1000 0 0\n");
  };
  NewProcesses<int> processes;
  const auto look = [&] {
    processes.look(proc.path(), [](std::int32_t pid) { return pid; });
    std::vector<int> seen;
    processes.forEach([&](std::int32_t, int fact) { seen.push_back(fact); });
    return seen;
  };
  proc.write("loadavg", "0.1 0.2 0.3 1/100 500\n");
  EXPECT_EQ(look(), std::vector<int>{}) << "an empty folder";
  run(10);
  EXPECT_EQ(look(), std::vector<int>{10}) << "an empty listing is listed again";
  run(11);
  EXPECT_EQ(look(), std::vector<int>{10}) << "the mark did not move: the folder is not listed";
  proc.write("loadavg", "0.1 0.2 0.3 1/101 501\n");
  EXPECT_EQ(look(), (std::vector<int>{10, 11}));
}

}  // namespace
}  // namespace ostrel
