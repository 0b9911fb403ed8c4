#include "Platform/Files/AtomicFile.h"

#include "Platform/Process/ProcessStat.h"
#include "Platform/SystemPaths.h"
#include "Support/StoppedWriter.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

std::atomic<int> umaskChanges{0};

mode_t setUmask(mode_t mask) {
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

}  // namespace

// Every umask() call of this test program lands here, so a test can see whether the code under
// test touched the process-wide mask. It behaves as the C library's own.
extern "C" mode_t umask(mode_t mask) noexcept {
  umaskChanges.fetch_add(1);
  return setUmask(mask);
}

namespace ostrel {
namespace {

mode_t permissions(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Restores the umask the test found.
struct UmaskScope {
  mode_t previous;
  explicit UmaskScope(mode_t mask) : previous(setUmask(mask)) {}
  ~UmaskScope() { setUmask(previous); }
};

// The umask belongs to the whole process: setting it, even only to read it, would hand a file that
// another thread creates at that moment permissions nobody asked for (a world-writable
// preferences file, say).
TEST(AtomicFile, GivesPermissionsWithoutTouchingTheProcessUmask) {
  testing::TemporaryFolder folder;
  UmaskScope scope(027);
  umaskChanges = 0;

  std::filesystem::path plain = folder.path() / "plain.txt";
  AtomicFile::write(plain, "one");
  EXPECT_EQ(permissions(plain), 0640u) << "0666 less the umask";

  std::filesystem::path exact = folder.path() / "exact.json";
  AtomicFile::write(exact, "two", 0644);
  EXPECT_EQ(permissions(exact), 0644u) << "the mode asked for, whatever the umask";

  EXPECT_EQ(umaskChanges.load(), 0);
  EXPECT_EQ(setUmask(027), 027u);
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  testing::TemporaryFolder folder;
  std::filesystem::path file = folder.path() / "data.txt";
  AtomicFile::write(file, "old contents");
  AtomicFile::write(file, "new");
  EXPECT_EQ(AtomicFile::read(file), "new");

  // A target that is a folder cannot be replaced: the error names it and nothing is left behind.
  std::filesystem::create_directory(folder.path() / "taken");
  EXPECT_THROW(AtomicFile::write(folder.path() / "taken", "x"), std::system_error);
  EXPECT_THROW(AtomicFile::write(folder.path() / "missing" / "data.txt", "x"), std::system_error);
  EXPECT_EQ(AtomicFile::read(file), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2) << "data.txt and taken/, no temporary file";
  EXPECT_EQ(AtomicFile::read(folder.path() / "missing.txt"), std::nullopt);
}

std::vector<std::string> names(const std::filesystem::path& folder) {
  std::vector<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    result.push_back(entry.path().filename());
  std::sort(result.begin(), result.end());
  return result;
}

// A file of some other kind is never swapped for a regular one: as root, a rename over /dev/null
// would have left a plain file where every program writes its discarded output. A link is judged
// by what it leads to.
TEST(AtomicFile, ReplacesNothingButARegularFile) {
  testing::TemporaryFolder folder;
  const auto at = [&](const char* name) { return folder.path() / name; };
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(at("folder"));
  std::filesystem::create_symlink("fifo", at("link"));
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, at("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listening);

  struct Case {
    const char* name;
    const char* kind;
    int error;
    mode_t type;
  };
  for (const auto& [name, kind, error, type] :
       {Case{"fifo", "a FIFO", EPERM, S_IFIFO}, Case{"socket", "a socket", EPERM, S_IFSOCK},
        Case{"folder", "a folder", EISDIR, S_IFDIR}, Case{"link", "a FIFO", EPERM, S_IFLNK}}) {
    SCOPED_TRACE(name);
    try {
      AtomicFile::write(at(name), "data", 0600);
      ADD_FAILURE() << "replaced";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.code().value(), error);
      EXPECT_EQ(std::string(failure.what()).substr(0, std::string(failure.what()).find(':')),
                "not replacing " + at(name).string() + ", which is " + kind + " and not a regular file");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(at(name).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, type);
  }
  EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"fifo", "folder", "link", "socket"}));
}

// A writer killed between making its temporary file and renaming it (kill -9, a crash, power
// loss) leaves that file behind. The next write of the same target removes it, but only once its
// writer no longer runs: the name carries the writer's pid and start time, so neither a live
// writer nor a later process given the same pid is mistaken for a dead one. A long name is cut
// short in the temporary file's name and still recognised.
TEST(AtomicFile, TheNextWriteRemovesWhatAKilledWriterLeft) {
  for (const std::string& name : {std::string("settings.plist"), std::string(250, 'n')}) {
    SCOPED_TRACE(name.size());
    testing::TemporaryFolder folder;
    const auto target = folder.path() / name;
    const auto other = folder.path() / "other.json";
    AtomicFile::write(target, "first");
    AtomicFile::write(other, "{}");

    testing::StoppedWriter otherWriter([&] { AtomicFile::write(other, "{\"killed\": true}"); });
    ASSERT_TRUE(otherWriter.stopped());
    otherWriter.kill();
    testing::StoppedWriter writer([&] { AtomicFile::write(target, "from a writer still at work"); });
    ASSERT_TRUE(writer.stopped());
    const auto withBoth = names(folder.path());
    ASSERT_EQ(withBoth.size(), 4u) << "both targets and one temporary file of each";

    AtomicFile::write(target, "second");
    EXPECT_EQ(names(folder.path()), withBoth) << "its writer still runs, so its file stays";
    writer.kill();
    AtomicFile::write(target, "third");
    auto left = names(folder.path());
    EXPECT_EQ(left.size(), 3u) << "another target's temporary file is that target's business";
    EXPECT_EQ(std::count(left.begin(), left.end(), name), 1);
    EXPECT_EQ(AtomicFile::read(target), "third");
    AtomicFile::write(other, "{}");
    std::vector<std::string> both{name, "other.json"};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(names(folder.path()), both);
  }

  // This process's pid with another start time is some earlier process's: its file goes; with
  // this process's own start time it is a write of this process and stays.
  testing::TemporaryFolder folder;
  const auto self = ProcessStat::read(::getpid());
  ASSERT_TRUE(self);
  const std::string stem = "a.json.tmp-" + std::to_string(::getpid()) + "-";
  folder.write(stem + std::to_string(self->startTime + 1) + "-abcDEF", "");
  folder.write(stem + std::to_string(self->startTime) + "-abcDEF", "");
  AtomicFile::write(folder.path() / "a.json", "{}");
  EXPECT_EQ(names(folder.path()),
            (std::vector<std::string>{"a.json", stem + std::to_string(self->startTime) + "-abcDEF"}));
}

// Under a process root where this process cannot see itself (a stand-in folder of a test, a
// /proc that hides processes), no writer can be judged alive or gone: a temporary file of
// another writer, maybe at work right now, is left alone.
TEST(AtomicFile, RemovesNothingWhereNoProcessCanBeSeen) {
  testing::TemporaryFolder folder;
  testing::TemporaryFolder proc;
  const std::string left = "a.json.tmp-" + std::to_string(::getpid()) + "-1-abcDEF";
  folder.write(left, "");
  SystemPaths::Scope scope({.proc = proc.path()});
  AtomicFile::write(folder.path() / "a.json", "{}");
  EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"a.json", left}));
}

}  // namespace
}  // namespace ostrel
