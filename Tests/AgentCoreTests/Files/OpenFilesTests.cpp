#include "AgentCore/Files/OpenFiles.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "../Support/Fixtures.h"
#include "Support/TemporaryFolder.h"
#include "AgentCore/Commands/CommandRunner.h"

namespace ostrel {
namespace {

using Holder = OpenFiles::Holder;
using testing::TemporaryFolder;

TEST(OpenFiles, CollectsWorkingFolderAndPathDescriptorsOfOneUser) {
  // 4242's descriptors 3 and 4 are a socket and a pipe; 8000 is "fseventsd"; 5000 runs as root.
  const auto snapshot = OpenFiles::current(1000, testing::fixtureProc());
  ASSERT_TRUE(snapshot.has_value());
  const std::string name = "tmux: a) (b)";
  EXPECT_EQ(snapshot->holders, (std::vector<Holder>{{"/dev/null", 4242, name},
                                                    {"/home/u/project", 4242, name},
                                                    {"/home/u/project/db.sqlite", 4242, name},
                                                    {"/home/u/project/notes.txt", 4242, name}}));
  EXPECT_EQ(OpenFiles::openPaths(4242, testing::fixtureProc()),
            (std::vector<std::string>{"/home/u/project", "/dev/null", "/home/u/project/db.sqlite",
                                      "/home/u/project/notes.txt"}));  // descriptor 10 after 5
  EXPECT_TRUE(OpenFiles::openPaths(6000, testing::fixtureProc()).empty());
  ProcFS missing = testing::fixtureProc();
  missing.root += "/nonexistent";
  EXPECT_EQ(OpenFiles::current(1000, missing), std::nullopt);
}

TEST(OpenFiles, HolderMatchesThePathOrWhatIsBelowItButNotSiblings) {
  const OpenFiles snapshot({{"/u/project/src/main.c", 4, "cc"},
                            {"/u/ab", 1, "a"},
                            {"/u/b.txt", 5, "b"},
                            {"/u/project", 2, "shell"},
                            {"/u/project-old/x", 3, "old"},
                            {"/u/b/c", 6, "c"},
                            {"/u/project", 7, "second"}});
  EXPECT_EQ(snapshot.holders.front().path, "/u/ab");
  struct Row {
    const char* query;
    std::optional<int32_t> pid;
  };
  for (const Row row :
       {Row{"/u/project", 2}, Row{"/u/project/src", 4}, Row{"/u/project-old", 3}, Row{"/u/a", std::nullopt},
        Row{"/u/proj", std::nullopt}, Row{"/u/b", 6}, Row{"/u", 1}, Row{"/v", std::nullopt}}) {
    const auto holder = snapshot.holder(row.query);
    EXPECT_EQ(holder ? std::optional<int32_t>(holder->pid) : std::nullopt, row.pid) << row.query;
  }
}

TEST(OpenFiles, QueryThroughALinkMatchesTheRealPath) {
  TemporaryFolder folder;
  const std::string real = std::filesystem::canonical(folder.mkdir("real")).native();
  std::filesystem::create_directory_symlink(real, folder / "link");
  const OpenFiles snapshot({{real + "/db", 9, "db"}});
  const auto holder = snapshot.holder(folder / "link");
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, 9);
}

TEST(OpenFiles, FindsAProgramWorkingInAFolderButNeverItself) {
  TemporaryFolder folder;
  const std::string real = std::filesystem::canonical(folder.path()).native();
  std::atomic<bool> release = false;
  std::atomic<int> asked = 0;
  std::thread runner([&] {
    CommandRunner::run("/bin/sleep", {"30"}, real, std::nullopt, 20, 0, false, [&] {
      ++asked;
      return release.load();
    });
  });
  while (asked.load() < 2) std::this_thread::yield();
  const auto snapshot = OpenFiles::current(::geteuid());
  release = true;
  runner.join();
  ASSERT_TRUE(snapshot.has_value());
  // A file inside the working folder is not held by it: removing the file leaves the folder.
  EXPECT_EQ(snapshot->holder(real + "/anything"), std::nullopt);
  const auto working = snapshot->holder(real);
  ASSERT_TRUE(working.has_value());
  EXPECT_EQ(working->name, "sleep");
  for (const auto& entry : snapshot->holders) EXPECT_NE(entry.pid, ::getpid());
}

}  // namespace
}  // namespace ostrel
