#include "Platform/Files/OwnMounts.h"

#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

std::vector<std::string> pointsOf(const std::vector<const MountTable::Mount*>& mounts) {
  std::vector<std::string> points;
  for (const MountTable::Mount* mount : mounts) points.push_back(mount->point);
  return points;
}

// The mounts strictly below a folder, in the kernel's order, a point mounted twice twice; names
// that only start like the folder ("/home/ux", "/home/u-") are no part of it.
TEST(OwnMounts, AReadingFindsTheMountsBelowAFolderInTheKernelsOrder) {
  const OwnMounts::Reading reading(
      MountTable::parse("21 1 254:0 / / rw - ext4 /dev/vda rw\n"
                        "30 21 254:1 / /home/u rw - ext4 /dev/vdb rw\n"
                        "31 30 0:60 / /home/u/mnt/b rw - nfs4 server:/b rw\n"
                        "32 21 0:61 / /home/ux rw - tmpfs tmpfs rw\n"
                        "33 30 0:62 / /home/u/.cache/x rw - tmpfs tmpfs rw\n"
                        "34 21 0:63 / /home/u-old rw - tmpfs tmpfs rw\n"
                        "35 30 0:64 / /home/u/mnt/a rw - tmpfs tmpfs rw\n"
                        "36 33 0:65 / /home/u/.cache/x rw - fuse.sshfs me@host:/ rw\n"));
  EXPECT_EQ(
      pointsOf(reading.below("/home/u")),
      (std::vector<std::string>{"/home/u/mnt/b", "/home/u/.cache/x", "/home/u/mnt/a", "/home/u/.cache/x"}));
  EXPECT_EQ(pointsOf(reading.below("/home/u/")), pointsOf(reading.below("/home/u")));
  EXPECT_EQ(pointsOf(reading.below("/home/u/mnt")),
            (std::vector<std::string>{"/home/u/mnt/b", "/home/u/mnt/a"}));
  EXPECT_TRUE(reading.below("/home/u/mnt/a").empty());
  EXPECT_EQ(reading.below("/").size(), 7u) << "every mount but the root's";
  EXPECT_EQ(reading.table().mounts.size(), 8u);
}

// A thread that shares a reading asks the kernel no more: the mounts below a folder and the mount
// points within it come from that reading, and another thread reads the table for itself.
TEST(OwnMounts, AThreadSharingAReadingReadsTheTableNoMore) {
  const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::read();
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(OwnMounts::shared(), nullptr);
  const std::size_t before = OwnMounts::reads();
  {
    const OwnMounts::Sharing sharing(reading);
    EXPECT_EQ(OwnMounts::shared(), reading);
    EXPECT_EQ(OwnMounts::current(), reading);
    const MountsBelow below("/");
    EXPECT_FALSE(below.empty()) << "/proc and the others lie below /";
    EXPECT_FALSE(MountPoints::within("/").empty());
    EXPECT_EQ(OwnMounts::reads(), before);
    std::thread([] { const MountsBelow elsewhere("/"); }).join();
    EXPECT_EQ(OwnMounts::reads(), before + 1) << "another thread shares nothing";
  }
  EXPECT_EQ(OwnMounts::shared(), nullptr);
  const MountsBelow after("/");
  EXPECT_EQ(OwnMounts::reads(), before + 2);
}

}  // namespace
}  // namespace ostrel
