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

// The kernel writes its fields with one space between them and escapes only space, tab, line feed
// and backslash: other control bytes stand in a mount point as they are, and an empty source
// leaves two spaces in a row.
TEST(MountTable, SplitsTheFieldsOnSpacesOnlyAsTheKernelWritesThem) {
  const struct {
    const char* name;
    std::string point;  // as written in the table
    std::string source;
    std::string expected;  // the mount point read
  } cases[] = {
      {"carriage return", "/home/u/.cache/a\rb/remote", "server:/x", "/home/u/.cache/a\rb/remote"},
      {"vertical tab", "/home/u/.cache/a\vb/remote", "server:/x", "/home/u/.cache/a\vb/remote"},
      {"form feed", "/home/u/.cache/a\fb/remote", "server:/x", "/home/u/.cache/a\fb/remote"},
      {"escaped space and tab", "/home/u/a\\040b\\011c", "server:/x", "/home/u/a b\tc"},
      {"empty source", "/home/u/.cache/empty", "", "/home/u/.cache/empty"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const MountTable table =
        MountTable::parse("21 1 254:0 / / rw - ext4 /dev/vda rw\n50 21 0:60 / " + row.point +
                          " rw,nosuid shared:7 - fuse.sshfs " + row.source + " rw\n");
    ASSERT_EQ(table.mounts.size(), 2u);
    EXPECT_EQ(table.mounts[1].point, row.expected);
    EXPECT_EQ(table.mounts[1].type, "fuse.sshfs");
    EXPECT_EQ(table.mounts[1].source, row.source);
    // The checks that ask which mount holds a path find it, not the folder the point starts with.
    const MountTable::Mount* holding = table.holding(row.expected + "/file");
    ASSERT_NE(holding, nullptr);
    EXPECT_EQ(holding->id, 50u);
  }
}

// Where the kernel gives no mount id of a file, the mount is the one at the nearest folder above
// its resolved path; the last mounted at one point hides those before it.
TEST(MountTable, TheMountHoldingAPathIsTheNearestAboveItLastMountedThere) {
  const MountTable table = MountTable::parse(
      "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "30 21 254:1 / /home rw - ext4 /dev/vdb rw\n"
      "41 30 254:1 /u/Documents /home/u/.cache/docs rw - ext4 /dev/vdb rw\n"
      "42 41 0:50 / /home/u/.cache/docs rw - tmpfs tmpfs rw\n");
  ASSERT_EQ(table.mounts.size(), 4u);
  EXPECT_EQ(table.mounts[2].id, 41u);
  const struct {
    const char* path;
    std::uint64_t mount;
  } cases[] = {
      {"/", 21},
      {"/etc/passwd", 21},
      {"/home", 30},
      {"/home/u/.cache/app", 30},
      {"/home/u/.cache/docs", 42},
      {"/home/u/.cache/docs/thesis.odt", 42},
      {"/home/u/.cache/docsx", 30},
      {"/homework", 21},
  };
  for (const auto& row : cases) {
    const MountTable::Mount* mount = table.holding(row.path);
    ASSERT_NE(mount, nullptr) << row.path;
    EXPECT_EQ(mount->id, row.mount) << row.path;
  }
  EXPECT_EQ(table.holding("relative/path"), nullptr);
}

TEST(VirtualFileSystem, TheKernelsViewsAreNoStoredFiles) {
  testing::TemporaryFolder folder;
  EXPECT_TRUE(VirtualFileSystem::contains("/proc/self"));
  EXPECT_FALSE(VirtualFileSystem::contains(folder.path().string()));
  EXPECT_FALSE(VirtualFileSystem::contains(folder.path().string() + "/missing"));
}

}  // namespace
}  // namespace ostrel
