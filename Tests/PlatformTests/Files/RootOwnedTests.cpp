/*
 * Checks who could change what lies at a path, and how missing folders are made. The first test
 * builds a small tree for each row, with chosen owners and modes, and compares the whole refusal,
 * or its absence, with what the row expects. It has to run as root to give files away, so its
 * fixture skips it otherwise. The second test stands outside that fixture and switches the
 * process's umask around its calls.
 */
#include "Platform/Files/NewFolders.h"
#include "Platform/Files/RootOwned.h"

#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The refusals expected below spell this number out as "uid 65534", so the two must change
// together.
constexpr uid_t nobody = 65534;

// Each case builds a small world in a folder of root's own (TemporaryFolder: root's, 0700, in the
// sticky /tmp) and names the path to judge and what the refusal must say.
class RootOwnedTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running, so no row is built without the rights
  // it needs.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "gives files to other accounts (CI runs as root)";
  }
};

TEST_F(RootOwnedTest, OnlyWhatNoOtherAccountCanChangePasses) {
  struct Case {
    std::string name;
    // Builds the world below `top`; returns the path to judge.
    std::function<fs::path(const fs::path& top)> build;
    // The path the refusal names, relative to top, and what it says of it ("{top}" stands for top
    // itself); none: passes.
    std::optional<std::string> refused;
    bool missingAllowed = false;
  };
  // Only the last folder gets the mode and owner; parents made on the way keep the defaults. The
  // mode is set afterwards because the umask would trim it at creation. Calling this again on an
  // existing folder just changes its mode and owner.
  auto folder = [](const fs::path& path, mode_t mode = 0755, uid_t owner = 0) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    ::lchown(path.c_str(), owner, owner);
    return path;
  };
  // The stream is a temporary, closed at the end of its statement, so the file exists in full
  // before its mode and owner are set.
  auto file = [](const fs::path& path, mode_t mode = 0755, uid_t owner = 0) {
    std::ofstream(path) << "x";
    ::chmod(path.c_str(), mode);
    ::lchown(path.c_str(), owner, owner);
    return path;
  };
  // lchown changes the link itself, where chown would follow it and give away the target.
  auto link = [](const fs::path& path, const fs::path& target, uid_t owner = 0) {
    fs::create_symlink(target, path);
    ::lchown(path.c_str(), owner, owner);
    return path;
  };
  const std::vector<Case> cases = {
      {"root's all the way", [&](const fs::path& top) { return file(folder(top / "a/b") / "f"); }, std::nullopt},
      {"a folder of another account",
       [&](const fs::path& top) {
         // The inner folder is made first as root's, then its parent is given away. The file and b
         // stay root's, yet the path is refused, since the owner of a could put another b in
         // place.
         folder(top / "a/b");
         folder(top / "a", 0755, nobody);
         return file(top / "a/b/f");
       },
       "a belongs to uid 65534"},
      {"a folder its group may write",
       [&](const fs::path& top) { return file(folder(top / "a", 0775) / "f"); }, "a is writable by others"},
      {"a folder anyone may write",
       [&](const fs::path& top) { return file(folder(top / "a", 0777) / "f"); }, "a is writable by others"},
      {"root's file in a sticky folder", [&](const fs::path& top) { return file(folder(top / "a", 01777) / "f"); },
       std::nullopt},
      {"another account's file in a sticky folder",
       [&](const fs::path& top) { return file(folder(top / "a", 01777) / "f", 0755, nobody); },
       "a/f belongs to uid 65534"},
      {"a file anyone may write", [&](const fs::path& top) { return file(folder(top / "a") / "f", 0757); },
       "a/f is writable by others"},
      {"root's link to root's file",
       [&](const fs::path& top) { return link(top / "l", file(folder(top / "a") / "f")); }, std::nullopt},
      {"root's link into another account's folder",
       [&](const fs::path& top) {
         // The target is relative to the link's own folder, so from a it leads to theirs beside
         // it. The refusal must name that folder, although it is not in the judged path.
         const auto theirs = folder(top / "theirs", 0755, nobody);
         file(theirs / "f");
         return link(folder(top / "a") / "l", "../theirs/f");
       },
       "theirs belongs to uid 65534"},
      {"another account's link in a sticky folder",
       [&](const fs::path& top) { return link(folder(top / "a", 01777) / "l", file(top / "f"), nobody); },
       "a/l belongs to uid 65534"},
      {"a file on the way", [&](const fs::path& top) { return file(top / "f") / "g"; }, "f is not a folder"},
      {"a name that is not there", [&](const fs::path& top) { return folder(top / "a") / "missing/f"; },
       "a/missing cannot be looked at: No such file or directory"},
      {"a name that is not there yet, below root's",
       [&](const fs::path& top) { return folder(top / "a") / "missing/f"; }, std::nullopt, true},
      {"a name that is not there yet, below another account's",
       [&](const fs::path& top) { return folder(top / "a", 0755, nobody) / "missing/f"; },
       "a belongs to uid 65534", true},
      {"a name that is not there yet, in a sticky folder anyone may write",
       [&](const fs::path& top) { return folder(top / "a", 01777) / "missing/f"; },
       "a/missing is missing, and others may make it in {top}/a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows reuse names such as a and f, so each one needs an empty folder of its own.
    TemporaryFolder top("root-owned");
    const fs::path judged = c.build(top.path());
    const auto refusal = RootOwned::refusal(judged, c.missingAllowed);
    if (c.refused) {
      // Joining with the path operator puts top before the whole sentence: "a is writable by
      // others" becomes top's path, a slash and that text. A {top} further on, as in the sticky
      // folder row, is then replaced by the same path.
      std::string said = (top.path() / *c.refused).string();
      if (const auto at = said.find("{top}"); at != std::string::npos) said.replace(at, 5, top.path().string());
      EXPECT_EQ(refusal, said);
    } else {
      EXPECT_EQ(refusal, std::nullopt);
    }
  }
  EXPECT_EQ(RootOwned::refusal("relative/path"), "relative/path is not an absolute path");
}

// Folders made with exactly their mode whatever the umask; a folder that is there stays as it is.
TEST(NewFolders, MakeWhatIsMissingWithItsModeWhateverTheUmask) {
  TemporaryFolder top("new-folders");
  fs::create_directories(top / "there");
  fs::permissions(top / "there", fs::perms(0700));
  // With no umask, a folder made with wider default rights would show. The 077 set before the
  // second call would cut 0750 down to 0700 if the mode were left to mkdir alone.
  const mode_t previous = ::umask(0);
  const auto made = NewFolders::make(top / "there/a/b", 0755);
  ::umask(077);
  // The slash at the end must not count as one more, nameless folder.
  NewFolders::make(top / "there/a/b/c/", 0750);
  ::umask(previous);
  // Only the folders newly made are returned, outermost first; there already existed and is
  // missing from the list.
  EXPECT_EQ(made, (std::vector<fs::path>{top / "there/a", top / "there/a/b"}));
  for (const auto& [path, mode] : {std::pair{top / "there", 0700}, {top / "there/a", 0755},
                                   {top / "there/a/b", 0755}, {top / "there/a/b/c", 0750}})
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(mode)) << path;
  // A regular file where a folder is needed cannot be passed through, so the call throws instead
  // of returning an empty list.
  std::ofstream(top / "file") << "x";
  EXPECT_THROW(NewFolders::make(top / "file/a"), std::system_error);
}

}  // namespace
}  // namespace ostrel
