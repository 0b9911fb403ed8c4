#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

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

}  // namespace
}  // namespace ostrel
