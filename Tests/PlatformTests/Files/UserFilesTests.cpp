#include "Platform/Files/UserFiles.h"

#include "Platform/Volumes/MountTable.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// A share that does not answer, met through a link in the home or mounted in it: the gate's status,
// listing, link text, opening and tool check answer "not there" without asking it, and name the
// share once however often it is met.
TEST(UserFiles, LeavesAShareAloneAndNamesItOnce) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  tree.write("home/local/file", "x");
  std::filesystem::create_symlink("file", home + "/local/link");
  for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      share.linkFrom(home + "/Music", "Music");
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
        if (gate.linkText(share.path("Music/link"))) failures += "a link on the share was read; ";
        if (gate.openFile(home + "/Music/song", O_RDONLY)) failures += "a file on the share was opened; ";
        if (!gate.openFile(home + "/local/file", O_RDONLY)) failures += "a local file was not opened; ";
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

// The same disk met while following a link: ~/Music leads to a link on it, whose reading fails
// with EIO. Working out where the path leads is what failed, and it marks the disk failed too: the
// question itself is not asked, and nothing more on the disk is.
TEST(UserFiles, ALinkThatCannotBeReadMarksItsMountFailed) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const std::string point = (tree.path() / "mnt/disk").string();
  std::filesystem::create_symlink(point + "/Music", home + "/Music");
  testing::expectOutcome(testing::inHangingShare(point, testing::ShareKind::FailsEveryCall,
                                                 [&](testing::HangingShare& share) -> std::string {
    std::optional<MountTable> table = MountTable::current();
    if (!table) return "skip: no mount table";
    for (MountTable::Mount& mount : table->mounts) {
      if (mount.point == point) mount.type = "ext4";
    }
    // A share elsewhere, so that where a path leads is worked out before it is asked.
    table->mounts.push_back({.device = 0, .root = "/", .point = tree.mkdir("mnt/nas"), .type = "nfs", .source = "server:/nas", .id = 0});
    std::string failures;
    // Each question first works out where the path leads: reading the link at <disk>/Music fails,
    // and that one request is all the disk is asked (status does not go on to ask it).
    const std::vector<std::pair<std::string, std::function<bool(const UserFiles&)>>> questions = {
        {"resolved", [&](const UserFiles& gate) { return gate.resolved(home + "/Music/a").has_value(); }},
        {"status", [&](const UserFiles& gate) { return gate.status(home + "/Music/a").has_value(); }},
    };
    for (const auto& [name, question] : questions) {
      const UserFiles gate(*table, home);
      const std::size_t before = share.asked().size();
      (void)question(gate);
      if (share.asked().size() != before + 1) {
        failures += name + " asked the disk " + std::to_string(share.asked().size() - before) + " times; ";
      }
      if (gate.mayAsk(point + "/b")) failures += name + ": the disk is not taken for failed; ";
      if (gate.leftOut() != std::vector<std::string>{point}) failures += name + ": the disk is not named; ";
      const std::size_t after = share.asked().size();
      (void)gate.status(home + "/Music/c");
      (void)gate.names(point);
      if (share.asked().size() != after) failures += name + ": the failed disk was asked again; ";
    }
    return failures;
  }));
}

// One gate per run: a gate bound to the thread (as a scan binds its gate on each of its threads) is
// the one every reader for that home gets, sharing what it learnt; another home, another thread or
// no run gets a gate of its own. Nothing here asks a file system: the share is told by the table.
TEST(UserFiles, ReadersInARunGetItsGate) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const std::string share = tree.mkdir("mnt/nas");
  MountTable table;
  table.mounts.push_back({.device = 1, .root = "/", .point = "/", .type = "ext4", .source = "/dev/vda1"});
  table.mounts.push_back({.device = 2, .root = "/", .point = share, .type = "nfs", .source = "server:/nas"});
  const UserFiles run(table, home);
  const auto sharesWithRun = [&](const UserFiles& reader) {
    const std::size_t before = run.leftOut().size();
    (void)reader.away(share + "/x");
    return run.leftOut().size() != before;
  };
  {
    const UserFiles::Binding binding(&run);
    EXPECT_EQ(UserFiles::bound(), &run);
    EXPECT_TRUE(sharesWithRun(UserFiles::ofRun(home)));
    EXPECT_EQ(run.leftOut(), std::vector<std::string>{share});
    EXPECT_EQ(UserFiles::ofRun(home + "/").leftOut(), std::vector<std::string>{share}) << "the same home";
    EXPECT_TRUE(UserFiles::ofRun(tree.mkdir("other")).leftOut().empty()) << "another home's gate";
    bool ownOnAnotherThread = false;
    std::thread([&] { ownOnAnotherThread = UserFiles::bound() == nullptr; }).join();
    EXPECT_TRUE(ownOnAnotherThread) << "a thread the run did not bind has no gate";
    {
      const UserFiles::Binding none(nullptr);
      EXPECT_EQ(UserFiles::bound(), nullptr);
      EXPECT_TRUE(UserFiles::ofRun(home).leftOut().empty()) << "no run: a gate of its own";
    }
    EXPECT_EQ(UserFiles::bound(), &run) << "the run's binding is back";
  }
  EXPECT_EQ(UserFiles::bound(), nullptr);
}

}  // namespace
}  // namespace ostrel
