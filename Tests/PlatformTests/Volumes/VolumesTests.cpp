#include "Platform/Process/SystemTool.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <filesystem>

#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

TEST(MountTable, ReadsTheKernelsLinesWithTheirEscapes) {
  const MountTable table = MountTable::parse(
      "36 35 98:0 / /boot rw,noatime shared:2 - ext4 /dev/vda1 rw\n"
      "37 35 98:0 /srv/part /mnt/bound\\040here rw - ext4 /dev/vda1 rw\n"
      "38 35 0:21 / /proc rw,nosuid shared:12 master:3 - proc proc rw\n"
      "broken line\n"
      "39 35 8:x / /x rw - ext4 /dev/sdb rw\n");
  ASSERT_EQ(table.mounts.size(), 3u);
  EXPECT_EQ(table.mounts[1].point, "/mnt/bound here");
  EXPECT_EQ(table.mounts[1].root, "/srv/part");
  EXPECT_EQ(table.mounts[2].type, "proc");
  EXPECT_EQ(table.mounts[2].source, "proc");
  EXPECT_EQ(table.mounts[0].device, makedev(98, 0));
  EXPECT_EQ(table.mountOf(makedev(98, 0))->point, "/boot") << "the mount of the whole file system";
  EXPECT_EQ(table.mountOf(makedev(1, 1)), nullptr);
}

TEST(VirtualFileSystem, TheKernelsViewsAreNoStoredFiles) {
  testing::TemporaryFolder folder;
  EXPECT_TRUE(VirtualFileSystem::contains("/proc/self"));
  EXPECT_FALSE(VirtualFileSystem::contains(folder.path().string()));
  EXPECT_FALSE(VirtualFileSystem::contains(folder.path().string() + "/missing"));
}

TEST(SystemTool, TheSearchPathComesBeforeTheProgramsOwnCopy) {
  testing::TemporaryFolder folder;
  const char* saved = std::getenv("PATH");
  const std::string path = saved != nullptr ? saved : "";
  ::setenv("PATH", folder.path().c_str(), 1);
  const std::string beside = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(SystemTool::command(self), beside + "/" + self) << "not on the path: the copy beside the program";
  EXPECT_EQ(SystemTool::command("no-such-tool-anywhere"), "no-such-tool-anywhere");
  folder.write(self, "#!/bin/sh\n");
  std::filesystem::permissions(folder.path() / self, std::filesystem::perms::owner_all);
  EXPECT_EQ(SystemTool::command(self), self) << "on the path: by its name";
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace ostrel
