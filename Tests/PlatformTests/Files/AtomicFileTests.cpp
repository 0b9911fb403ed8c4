#include "Platform/Files/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "Support/TemporaryFolder.h"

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

}  // namespace
}  // namespace ostrel
