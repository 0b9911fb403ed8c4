#include "AgentCore/Files/OpenFiles.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "../Support/Fixtures.h"
#include "AgentCore/Commands/CommandRunner.h"
#include "Support/PrivateMounts.h"
#include "Support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <fstream>

namespace ostrel {
namespace {

using Holder = OpenFiles::Holder;
using testing::TemporaryFolder;

TEST(OpenFiles, CollectsWorkingFolderAndPathDescriptorsOfOneUser) {
  // 4242's descriptors 3 and 4 are a socket and a pipe; 8000 is "fseventsd"; 5000 runs as root.
  const auto snapshot = OpenFiles::current(1000, testing::fixtureProc());
  ASSERT_TRUE(snapshot.has_value());
  const std::string name = "tmux: a) (b)";
  EXPECT_EQ(snapshot->holders, (std::vector<Holder>{{"/dev/null", 4242, name, "fd/0"},
                                                    {"/home/u/project", 4242, name, "cwd"},
                                                    {"/home/u/project/db.sqlite", 4242, name, "fd/5"},
                                                    {"/home/u/project/notes.txt", 4242, name, "fd/10"}}));
  EXPECT_EQ(OpenFiles::openPaths(4242, testing::fixtureProc()),
            (std::vector<std::string>{"/home/u/project", "/dev/null", "/home/u/project/db.sqlite",
                                      "/home/u/project/notes.txt"}));  // descriptor 10 after 5
  EXPECT_TRUE(OpenFiles::openPaths(6000, testing::fixtureProc()).empty());
  ProcFS missing = testing::fixtureProc();
  missing.root += "/nonexistent";
  EXPECT_EQ(OpenFiles::current(1000, missing), std::nullopt);
}

TEST(OpenFiles, HolderMatchesThePathOrWhatIsBelowItButNotSiblings) {
  const OpenFiles snapshot({{"/u/project/src/main.c", 4, "cc", ""},
                            {"/u/ab", 1, "a", ""},
                            {"/u/b.txt", 5, "b", ""},
                            {"/u/project", 2, "shell", ""},
                            {"/u/project-old/x", 3, "old", ""},
                            {"/u/b/c", 6, "c", ""},
                            {"/u/project", 7, "second", ""}});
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
  const OpenFiles snapshot({{real + "/db", 9, "db", ""}});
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

// A process in another mount namespace names its files by the paths it sees there. One that holds
// a file of the same path as ours, on its own file system, holds nothing of ours; one that holds
// our very file does.
TEST(OpenFiles, AFileOfTheSamePathInAnotherMountNamespaceHoldsNothingHere) {
  TemporaryFolder folder;
  const std::string shared = std::filesystem::canonical(folder.mkdir("cache/app")).native();
  std::ofstream(shared + "/index.db") << "ours";
  std::ofstream(shared + "/kept.db") << "ours too";
  // The holder's mounts are its own: it puts a file system of its own over the folder and opens
  // the same name there, and it opens our kept.db before that.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char word = 'n';
    const int ours = ::open((shared + "/kept.db").c_str(), O_RDONLY);
    if (ours >= 0 && !testing::privateMountsDetail::enter() &&
        ::mount("tmpfs", shared.c_str(), "tmpfs", 0, nullptr) == 0) {
      std::ofstream(shared + "/index.db") << "theirs";
      if (::open((shared + "/index.db").c_str(), O_RDONLY) >= 0) word = 'y';
    }
    [[maybe_unused]] auto told = ::write(ready[1], &word, 1);
    [[maybe_unused]] auto waited = ::read(release[0], &word, 1);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char word = 'n';
  const bool started = ::read(ready[0], &word, 1) == 1;
  // Asked while the holder still holds its files.
  const auto snapshot = OpenFiles::current(::geteuid());
  std::vector<std::string> held;
  std::optional<Holder> theirs, kept, folderHolder;
  if (snapshot) {
    for (const Holder& entry : snapshot->holders) {
      if (entry.pid == holder) held.push_back(entry.path);
    }
    theirs = snapshot->holder(shared + "/index.db");
    kept = snapshot->holder(shared + "/kept.db");
    folderHolder = snapshot->holder(shared);
  }
  ::close(release[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ASSERT_TRUE(started);
  if (word != 'y') GTEST_SKIP() << "no private mount namespace here";
  ASSERT_TRUE(snapshot.has_value());
  // Its files carry our paths...
  EXPECT_NE(std::find(held.begin(), held.end(), shared + "/index.db"), held.end());
  // ...but only our kept.db is a file of ours.
  EXPECT_EQ(theirs, std::nullopt);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->pid, holder);
  ASSERT_TRUE(folderHolder.has_value()) << "the folder holds kept.db";
  EXPECT_EQ(folderHolder->path, shared + "/kept.db");
}

}  // namespace
}  // namespace ostrel
