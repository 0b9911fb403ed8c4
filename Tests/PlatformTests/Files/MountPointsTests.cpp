#include "Platform/Files/MountPoints.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Support/PrivateMounts.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A folder bound inside another of the same device is another mount: the file's mount tells it
// apart where the device cannot, for a path and for an entry of an open folder alike, and the
// folder's mount points are listed. A link at the end of a path is itself.
TEST(MountPoints, TellABindMountOfTheSameDeviceFromTheFolderAroundIt) {
  testing::TemporaryFolder folder;
  const std::string base = fs::canonical(folder.path()).string();
  folder.write("Documents/thesis.odt", "thesis");
  folder.write("cache/app/data", "cache");
  folder.mkdir("cache/docs");
  folder.mkdir("cache/holder/inner");
  fs::create_directory_symlink(base + "/cache/docs", base + "/cache/link");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!testing::bindMount(base + "/Documents", base + "/cache/docs") ||
        !testing::bindMount(base + "/Documents", base + "/cache/holder/inner")) {
      return "could not bind";
    }
    std::string failures;
    const auto expect = [&](bool held, const std::string& what) {
      if (!held) failures += what + "; ";
    };
    const auto cache = MountPoints::id(fs::path(base + "/cache"));
    const auto docs = MountPoints::id(fs::path(base + "/cache/docs"));
    expect(cache && docs && *cache != *docs, "the bind mount has a mount of its own");
    expect(MountPoints::id(fs::path(base + "/cache/docs/thesis.odt")) == docs, "a file inside it lies on it");
    expect(MountPoints::id(fs::path(base + "/cache/app/data")) == cache, "a plain file lies on the folder's mount");
    expect(MountPoints::id(fs::path(base + "/cache/link")) == cache, "a link at the end is itself");
    const int fd = ::open((base + "/cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    expect(MountPoints::id(fd, "docs") == docs && MountPoints::id(fd, "app") == cache &&
               MountPoints::id(fd, "") == cache,
           "an entry of an open folder");
    ::close(fd);
    expect(!MountPoints::id(fs::path(base + "/cache/missing")), "nothing for a missing file");
    expect(MountPoints::crossed(base + "/cache", base + "/cache/docs"), "the mount point is crossed");
    expect(MountPoints::crossed(base + "/cache", base + "/cache/holder/inner/thesis.odt"), "so is what lies below");
    expect(!MountPoints::crossed(base + "/cache", base + "/cache/holder"), "a folder holding one is not");
    const std::vector<fs::path> points = MountPoints::within(base + "/cache");
    expect(points == std::vector<fs::path>{base + "/cache/docs", base + "/cache/holder/inner"},
           "the mount points below the folder");
    expect(MountPoints::within(base + "/cache/holder/inner") == std::vector<fs::path>{base + "/cache/holder/inner"},
           "a mount point lists itself");
    expect(MountPoints::within(base + "/cache/app").empty(), "none below a plain folder");
    expect(MountPoints::within(base + "/cache/link").empty(), "a link holds nothing");
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

}  // namespace
}  // namespace ostrel
