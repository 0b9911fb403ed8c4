/*
 * Checks two ways of telling mounts apart: asking which mount a path or an entry of an open folder
 * lies on, and working out from a mount table alone what is mounted below a folder. Tests that
 * need real mounts build their tree first, then mount and check inside a callback given to
 * inPrivateMounts. That callback gathers its failures as text, and the text is judged once it has
 * returned. The tests that need only a table parse one from a string, or look at the file system
 * type by itself, and so mount nothing.
 */
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A folder bound inside another of the same device is another mount: the file's mount tells it
// apart where the device cannot, for a path and for an entry of an open folder alike, and the
// folder's mount points are listed. A link at the end of a path is itself.
TEST(MountPoints, TellABindMountOfTheSameDeviceFromTheFolderAroundIt) {
  testing::TemporaryFolder folder;
  // Mount points are listed by their resolved paths, so the expected paths must start from the
  // canonical folder; a temporary folder reached through a link would otherwise match none of
  // them.
  const std::string base = fs::canonical(folder.path()).string();
  folder.write("Documents/thesis.odt", "thesis");
  folder.write("cache/app/data", "cache");
  folder.mkdir("cache/docs");
  folder.mkdir("cache/holder/inner");
  fs::create_directory_symlink(base + "/cache/docs", base + "/cache/link");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    // The same source is bound at two depths: docs is a mount point directly in cache, while
    // holder is a plain folder that only contains one.
    if (!testing::bindMount(base + "/Documents", base + "/cache/docs") ||
        !testing::bindMount(base + "/Documents", base + "/cache/holder/inner")) {
      return "could not bind";
    }
    std::string failures;
    // Records a failed check and goes on, so one run reports them all; an empty string means that
    // every check held.
    const auto expect = [&](bool held, const std::string& what) {
      if (!held) failures += what + "; ";
    };
    const auto cache = MountPoints::id(fs::path(base + "/cache"));
    const auto docs = MountPoints::id(fs::path(base + "/cache/docs"));
    // The checks after this one compare optionals, and two empty ones are equal. Requiring a value
    // in both here keeps those checks from holding merely because nothing was found.
    expect(cache && docs && *cache != *docs, "the bind mount has a mount of its own");
    expect(MountPoints::id(fs::path(base + "/cache/docs/thesis.odt")) == docs, "a file inside it lies on it");
    expect(MountPoints::id(fs::path(base + "/cache/app/data")) == cache, "a plain file lies on the folder's mount");
    // The link leads to docs, which has a mount of its own, so getting the mount of cache shows
    // that the link was not followed.
    expect(MountPoints::id(fs::path(base + "/cache/link")) == cache, "a link at the end is itself");
    const int fd = ::open((base + "/cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An empty name asks about the open folder itself rather than an entry in it.
    expect(MountPoints::id(fd, "docs") == docs && MountPoints::id(fd, "app") == cache &&
               MountPoints::id(fd, "") == cache,
           "an entry of an open folder");
    ::close(fd);
    expect(!MountPoints::id(fs::path(base + "/cache/missing")), "nothing for a missing file");
    expect(MountPoints::crossed(base + "/cache", base + "/cache/docs"), "the mount point is crossed");
    expect(MountPoints::crossed(base + "/cache", base + "/cache/holder/inner/thesis.odt"), "so is what lies below");
    expect(!MountPoints::crossed(base + "/cache", base + "/cache/holder"), "a folder holding one is not");
    const std::vector<fs::path> points = MountPoints::within(base + "/cache");
    // The vectors are compared element by element, so the order of the points matters as well as
    // which they are.
    expect(points == std::vector<fs::path>{base + "/cache/docs", base + "/cache/holder/inner"},
           "the mount points below the folder");
    // Unlike MountsBelow, which leaves out the folder it was given, this list includes the folder
    // when it is a mount point.
    expect(MountPoints::within(base + "/cache/holder/inner") == std::vector<fs::path>{base + "/cache/holder/inner"},
           "a mount point lists itself");
    expect(MountPoints::within(base + "/cache/app").empty(), "none below a plain folder");
    expect(MountPoints::within(base + "/cache/link").empty(), "a link holds nothing");
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// The mounts below a folder come from the table alone, spelled from the folder as written or as
// resolved; a point mounted twice is what was mounted last.
TEST(MountsBelow, ReadsThePointsBelowAFolderFromTheTable) {
  // The home is itself a mount point (30) and must not be listed below itself. Mounts 42 and 43
  // share one point, and 45 lies in a folder whose name merely starts like the home's.
  const MountTable table = MountTable::parse(
      "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "30 21 254:1 / /data/home/u rw - ext4 /dev/vdb rw\n"
      "40 30 0:60 / /data/home/u/mnt/server rw - nfs4 server:/export rw\n"
      "41 30 0:61 / /data/home/u/.cache/x rw - fuse.sshfs me@host:/srv rw\n"
      "42 30 254:1 /u /data/home/u/.cache/bind rw - ext4 /dev/vdb rw\n"
      "43 42 0:62 / /data/home/u/.cache/bind rw - tmpfs tmpfs rw\n"
      "44 30 0:63 / /data/home/u/.cache/bind/deeper rw - fuse.bindfs /srv rw\n"
      "45 21 0:64 / /data/home/uother/x rw - nfs server:/other rw\n");
  // The first path is the folder as written, the second as resolved. The table knows only the
  // second, yet lookups have to work with either.
  const MountsBelow mounts("/home/u", "/data/home/u", table);
  std::vector<std::string> relative;
  for (const MountsBelow::Point& point : mounts.points()) relative.push_back(point.relative);
  // The expected order runs from the shortest relative path to the longest: 8, 10, 11 and 18
  // characters. A mount inside another has the longer path, so it follows the one around it.
  EXPECT_EQ(relative,
            (std::vector<std::string>{".cache/x", "mnt/server", ".cache/bind", ".cache/bind/deeper"}))
      << "a mount before those inside it";
  ASSERT_NE(mounts.at("/home/u/.cache/bind"), nullptr);
  EXPECT_EQ(mounts.at("/home/u/.cache/bind")->mount.type, "tmpfs") << "the last mounted there";

  // Three separate questions about one path. A point counts as neither holding itself nor being
  // around itself: .cache/bind is a point, holds only because of deeper inside it, and has nothing
  // around it.
  const struct {
    const char* path;
    const char* at;  // the point there, or ""
    bool holds;
    const char* around;  // the innermost point above, or ""
  } cases[] = {
      {"/home/u/mnt/server", "mnt/server", false, ""},
      {"/data/home/u/mnt/server", "mnt/server", false, ""},
      {"/home/u/mnt/server/", "mnt/server", false, ""},
      {"/home/u/mnt", "", true, ""},
      {"/home/u", "", true, ""},
      {"/home/u/mnt/server/a/b", "", false, "mnt/server"},
      {"/home/u/.cache/bind/deeper/file", "", false, ".cache/bind/deeper"},
      {"/home/u/.cache/bind/other", "", false, ".cache/bind"},
      {"/home/u/.cache/bind", ".cache/bind", true, ""},
      {"/home/u/.cache/xy", "", false, ""},
      {"/home/u/mnt/serverx", "", false, ""},
      {"/data/home/uother/x", "", false, ""},
      {"/elsewhere", "", false, ""},
  };
  // Paths match by whole names, so .cache/xy is not inside .cache/x, nor mnt/serverx inside
  // mnt/server. Where mounts nest, the innermost wins: bind/deeper/file gives bind/deeper, not
  // bind.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    const MountsBelow::Point* at = mounts.at(row.path);
    EXPECT_EQ(at != nullptr ? at->relative : "", row.at);
    EXPECT_EQ(mounts.holds(row.path), row.holds);
    const MountsBelow::Point* around = mounts.around(row.path);
    EXPECT_EQ(around != nullptr ? around->relative : "", row.around);
  }
  EXPECT_TRUE(MountsBelow().points().empty());
}

// The type's text alone decides. A FUSE type can still count as network, as fuse.sshfs does while
// fuse.bindfs does not, and starting with "fuse" is not enough: fusex is local.
TEST(MountsBelow, TellsNetworkAndFuseMountsFromLocalOnesByTheirType) {
  using Kind = MountsBelow::Kind;
  const struct {
    const char* type;
    Kind kind;
  } cases[] = {
      {"nfs4", Kind::network},         {"cifs", Kind::network},       {"smb3", Kind::network},
      {"9p", Kind::network},           {"fuse.sshfs", Kind::network}, {"fuse.rclone", Kind::network},
      {"fuse.bindfs", Kind::fuse},     {"fuse", Kind::fuse},          {"fuseblk", Kind::fuse},
      {"fuse.squashfuse", Kind::fuse}, {"ext4", Kind::local},         {"tmpfs", Kind::local},
      {"overlay", Kind::local},        {"btrfs", Kind::local},        {"fusex", Kind::local},
  };
  for (const auto& row : cases) EXPECT_EQ(MountsBelow::kindOf(row.type), row.kind) << row.type;
}

// Listing the mounts below a folder asks none of them anything, not even one whose file system
// no longer answers; a folder reached through a link finds them at their resolved places.
TEST(MountsBelow, AsksNothingOfAMountThatNoLongerAnswers) {
  testing::TemporaryFolder folder;
  const std::string base = fs::canonical(folder.path()).string();
  folder.mkdir("home/mnt/server");
  folder.mkdir("home/.cache/docs");
  fs::create_directory_symlink(base + "/home", base + "/link");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    // The bind is made while nothing is mounted below home/mnt yet; the count checked further down
    // expects just this mount and the stuck one.
    if (!testing::bindMount(base + "/home/mnt", base + "/home/.cache/docs")) return "could not bind";
    auto made = testing::StuckMount::mount(base + "/home/mnt/server");
    // The result holds either the mount or the reason there is none, so the reason is looked for
    // first: std::get<0> would throw if the string were held.
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::StuckMount& stuck = *std::get<0>(made);
    // The folder is given through the link, while the table lists the mounts below home. The
    // lookups below use one spelling each.
    const MountsBelow mounts(base + "/link", true);
    std::string failures;
    if (mounts.points().size() != 2) failures += "two points; ";
    const MountsBelow::Point* server = mounts.at(base + "/link/mnt/server");
    if (server == nullptr || server->kind != MountsBelow::Kind::network ||
        server->mount.source != "server:/export")
      failures += "the stuck mount is a network mount at its place; ";
    if (mounts.at(base + "/home/.cache/docs") == nullptr) failures += "the bind mount, spelled resolved; ";
    // Read last, so that requests caused by building the list or by the lookups above would show
    // up here too.
    for (const std::string& asked : stuck.asked()) failures += "asked: " + asked + "; ";
    return failures;
  });
  testing::expectOutcome(outcome);
}

}  // namespace
}  // namespace ostrel
