#include "Platform/Files/UserFiles.h"

#include "Platform/Volumes/MountTable.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// A share that does not answer, met through a link in the home or mounted in it: the gate's status,
// listing and tool check answer "not there" without asking it, and name the share once however
// often it is met.
TEST(UserFiles, LeavesAShareAloneAndNamesItOnce) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  tree.write("home/local/file", "x");
  std::filesystem::create_symlink("file", home + "/local/link");
  for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      std::filesystem::remove(home + "/Music");
      std::filesystem::create_symlink(share.path("Music"), home + "/Music");
      const UserFiles gate(home);
      std::string failures;
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        if (gate.status(home + "/Music")) failures += "the link's target has a status; ";
        if (gate.names(home + "/Music")) failures += "the link's target was listed; ";
        if (gate.executable(home + "/Music/bin/go")) failures += "a tool on the share was found; ";
        if (gate.status(share.path("x"))) failures += "a path on the share has a status; ";
        if (!gate.status(home + "/Music", false)) failures += "the link itself has no status; ";
        if (!gate.status(home + "/local/file")) failures += "a local file has no status; ";
        if (gate.linkText(share.path("link"))) failures += "a link on the share was read; ";
        if (gate.linkText(home + "/local/file")) failures += "a file has a link's text; ";
        if (gate.linkText(home + "/local/link") != "file") failures += "a local link's text was not read; ";
        if (gate.linkText(home + "/Music") != share.path("Music")) failures += "the link into the share was not read; ";
        if (gate.read(home + "/Music/notes.txt", 4096)) failures += "a file on the share was read; ";
        if (gate.read(home + "/local/file", 4096) != "x") failures += "a local file was not read; ";
      });
      if (!ended.empty()) return ended;
      if (!share.asked().empty()) return "the share was asked";
      if (gate.leftOut() != std::vector<std::string>{place.point})
        failures += "left out: " + std::to_string(gate.leftOut().size()) + " shares";
      return failures;
    }));
  }
}

// A mount the table does not call a share (a local disk whose device is gone answers EIO): the
// first question that fails with EIO is the last one asked of it in that run.
TEST(UserFiles, AMountThatFailedIsAskedOnce) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const std::string point = (tree.path() / "mnt/disk").string();
  testing::expectOutcome(testing::inHangingShare(point, testing::ShareKind::FailsEveryCall,
                                                 [&](testing::HangingShare& share) -> std::string {
    std::optional<MountTable> table = MountTable::current();
    if (!table) return "skip: no mount table";
    for (MountTable::Mount& mount : table->mounts) {
      if (mount.point == point) mount.type = "ext4";  // as a local disk would be listed
    }
    const UserFiles gate(*table, home);
    if (gate.status(point + "/a")) return "a path on the failing disk has a status";
    const std::size_t asked = share.asked().size();
    if (asked == 0) return "the disk was not asked at all";
    for (const std::string name : {"a", "b/c", ""}) {
      if (gate.status(point + "/" + name) || gate.names(point + "/" + name)) return "a path answered";
    }
    if (share.asked().size() != asked) {
      return "the failed disk was asked " + std::to_string(share.asked().size() - asked) + " times more";
    }
    if (gate.leftOut() != std::vector<std::string>{point}) return "the failed disk is not named as left out";
    return "";
  }));
}

}  // namespace
}  // namespace ostrel
