#include "Platform/Process/PidListing.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Process/NewProcesses.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// A listing holds while "loadavg" says the same tasks and last pid, for at most `looks` looks in a
// row; any other line, or none, says to list again. Each look here adds a process folder first: a
// listing that holds does not show it.
TEST(PidListing, ListsAgainOnlyWhenAProcessCameOrWent) {
  testing::TemporaryFolder proc;
  PidListing listing;
  std::map<std::filesystem::path, int> next;  // the pid each folder adds next
  const auto holdsIn = [&](const testing::TemporaryFolder& folder, const std::string& loadavg) {
    folder.write("loadavg", loadavg);
    const int pid = next.try_emplace(folder.path(), 100).first->second++;
    folder.write(std::to_string(pid) + "/stat", "");
    const auto& pids = listing.pids(folder.path());
    EXPECT_TRUE(pids);
    return pids && std::find(pids->begin(), pids->end(), pid) == pids->end();
  };
  const auto holdsWith = [&](const std::string& loadavg) { return holdsIn(proc, loadavg); };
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
  EXPECT_TRUE(holdsWith(line));
  EXPECT_FALSE(holdsIn(other, line));
  EXPECT_TRUE(holdsIn(other, line));

  // At most `looks` looks on one listing.
  EXPECT_FALSE(holdsWith("0.1 0.2 0.3 1/200 5000\n"));
  for (std::uint64_t look = 0; look < PidListing::looks; ++look)
    EXPECT_TRUE(holdsWith("0.1 0.2 0.3 1/200 5000\n")) << "look " << look;
  EXPECT_FALSE(holdsWith("0.1 0.2 0.3 1/200 5000\n"))
      << "listed again after " << PidListing::looks << " looks";
  EXPECT_TRUE(holdsWith("0.1 0.2 0.3 1/200 5000\n"));

  // A folder that cannot be listed has no pids; the names that are no pid are left out.
  EXPECT_FALSE(listing.pids(proc.path() / "missing"));
  proc.write("self/stat", "");
  proc.write("99999999999/stat", "");
  proc.write("loadavg", "0.1 0.2 0.3 1/201 5001\n");
  const auto& pids = listing.pids(proc.path());
  ASSERT_TRUE(pids);
  EXPECT_TRUE(std::is_sorted(pids->begin(), pids->end()));
  EXPECT_EQ(pids->size(), static_cast<std::size_t>(next[proc.path()] - 100));
}

// A look at processes lists the folder only when its mark moved; an empty listing is never
// trusted.
TEST(PidListing, NewProcessesListTheFolderOnlyWhenItsMarkMoved) {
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
