#include "OstrelHelper/LogRotation.h"

#include "Platform/FileDescriptor.h"
#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ostrel {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The log as launchd hands it over: the file opened for appending at the job's output path.
struct OpenLog {
  TemporaryFolder folder{"log-rotation"};
  std::filesystem::path path = folder / "helper.log";
  FileDescriptor fd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};

  void write(int lines, std::uintmax_t limit) {
    for (int i = 0; i < lines; ++i)
      LogRotation::append(fd.get(), "line " + std::to_string(10 + i) + "\n", limit);
  }
};

// Before a line would take the log past its limit, the log moves to ".1" (replacing the older
// one) and the line starts a fresh log at the same path, still written through the same
// descriptor. No line is lost at the move or cut in two.
TEST(LogRotation, MovesTheLogAsideBeforeItPassesTheLimit) {
  OpenLog log;
  log.write(10, 20);  // lines of 8 bytes: two fit
  EXPECT_EQ(fileText(log.path), "line 18\nline 19\n");
  EXPECT_EQ(fileText(log.folder / "helper.log.1"), "line 16\nline 17\n");
  EXPECT_FALSE(std::filesystem::exists(log.folder / "helper.log.2"));
  struct stat open {};
  struct stat there {};
  ASSERT_EQ(::fstat(log.fd.get(), &open), 0);
  ASSERT_EQ(::stat(log.path.c_str(), &there), 0);
  EXPECT_EQ(open.st_ino, there.st_ino);
  EXPECT_EQ(there.st_mode & 0777, 0644u);
  EXPECT_EQ(::fcntl(log.fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// A link put in the log's place is not followed, nor is the file it names moved or written: the
// log stays bounded by starting again empty where it is.
TEST(LogRotation, ALogThatCannotBeMovedIsEmptiedInstead) {
  OpenLog log;
  auto other = log.folder / "other";
  std::ofstream(other) << "someone else's\n";
  auto moved = log.folder / "moved.log";
  std::filesystem::rename(log.path, moved);
  std::filesystem::create_symlink(other, log.path);
  log.write(3, 20);
  EXPECT_EQ(fileText(moved), "line 12\n");
  EXPECT_EQ(fileText(other), "someone else's\n");
  EXPECT_TRUE(std::filesystem::is_symlink(log.path));
  EXPECT_FALSE(std::filesystem::exists(log.folder / "helper.log.1"));
}

}  // namespace
}  // namespace ostrel
