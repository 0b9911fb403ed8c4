/*
 * Checks the removal of paths a user picked by hand. ManualRemoval::refusal gives the reason a
 * path may not go, or nothing when it may, and ManualRemoval::trash applies such reasons to a list
 * of picks and moves the rest to the Trash. Tests that move files install a FakeTrash through
 * Trash::Scope, so no real Trash is touched and a failing move can be simulated. They then compare
 * the result with the files on disk, the log, the saved scan report and the space overview.
 */
#include "CleanKit/Removal/ManualRemoval.h"

#include "../Holder.h"
#include "../TempTree.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "OstrelL10n/L10n.h"
#include "Support/FakeTrash.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ostrel {
namespace {

using testing::TempTree;

// Pins English for the expected reasons and undoes it afterwards. `world` is declared before
// `home` because the home folder is created inside it.
class ManualRemovalTest : public ::testing::Test {
 protected:
  ManualRemovalTest() : home(world.folder("home")) { L10n::setOverride(Language::english); }
  ~ManualRemovalTest() override { L10n::setOverride(std::nullopt); }
  TempTree world;
  std::string home;
};

// Most of these paths are never created, so the answer has to come from the text of the path and
// the home, not from finding the file. An empty optional means the pick is allowed.
TEST_F(ManualRemovalTest, RefusalJudgesThePathAlone) {
  // Several rows come in pairs that mark a boundary: ~/Documents is refused but a file in it is
  // allowed, and ~/.docker/config.json is refused but ~/.docker/contexts is not. A change to one
  // rule should be checked against both sides.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"Documents/report.pdf", "not a full path"},
      {home + "/Downloads/../x", "not a full path"},
      {"/Applications/App.app", "outside your home folder"},
      {home, "outside your home folder"},
      {home + "/Documents", "a folder the system or your tools rely on"},
      {home + "/Library/Caches", "a folder the system or your tools rely on"},
      {home + "/.claude", "a folder the system or your tools rely on"},
      {home + "/.ssh", "a folder the system or your tools rely on"},
      {home + "/.ssh/known_hosts", "keys, credentials, mail or iCloud files"},
      {home + "/.docker/config.json", "keys, credentials, mail or iCloud files"},
      {home + "/.netrc", "keys, credentials, mail or iCloud files"},
      {home + "/Library/Mail/V10", "keys, credentials, mail or iCloud files"},
      {home + "/Pictures/Photos Library.photoslibrary/originals/a.heic",
       "inside a photo library; use Photos"},
      {home + "/src/app/.git", "git metadata"},
      {home + "/src/app/.git/config", "git metadata"},
      {home + "/src/app", std::nullopt},
      {home + "/Library/Caches/com.example.app", std::nullopt},
      {home + "/.docker/contexts", std::nullopt},
      {home + "/Downloads/old.zip", std::nullopt},
      // A pick goes to the Trash, so it may reach inside the user's own document folders...
      {home + "/Documents/old.zip", std::nullopt},
      {home + "/Pictures/2019/copy.jpg", std::nullopt},
      {home + "/Music/a.mp3", std::nullopt},
      // ...but the deletion guard keeps everything else it protects.
      {home + "/Pictures", "a folder the system or your tools rely on"},
      {home + "/Library/Preferences/com.example.plist", "inside protected location ~/Library/Preferences"},
      {home + "/.claude/projects/-home-me-app/memory/MEMORY.md", "Claude memory"},
      {home + "/.claude/agent-memory/notes.md", "keys, credentials, mail or iCloud files"},
  };
  for (const auto& [path, refusal] : rows) EXPECT_EQ(ManualRemoval::refusal(path, home), refusal) << path;

  // Here the home is given as a symbolic link while the pick uses the real folder. Comparing the
  // two as plain text would call the pick outside the home.
  const std::string linkedHome = world.link("linked-home", home);
  EXPECT_EQ(ManualRemoval::refusal(home + "/Downloads/a", linkedHome), std::nullopt)
      << "a path through the resolved home folder counts as inside it";
}

// The user folders as user-dirs.dirs names them are picked like Documents: what lies inside may go
// to the Trash, the folders themselves may not.
TEST_F(ManualRemovalTest, LocalizedUserFoldersArePickedLikeDocuments) {
  // The file must exist before refusal is asked. The three folders are never created, so their
  // names can only come from here, with $HOME read as the home passed in. Both non-ASCII names and
  // a plain one are covered.
  world.file(
      "home/.config/user-dirs.dirs",
      "XDG_VIDEOS_DIR=\"$HOME/视频\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_TEMPLATES_DIR=\"$HOME/模板\"\n");
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {home + "/视频", "a folder the system or your tools rely on"},
      {home + "/Bilder", "a folder the system or your tools rely on"},
      {home + "/模板", "a folder the system or your tools rely on"},
      {home + "/视频/clip.mp4", std::nullopt},
      {home + "/Bilder/2019/copy.jpg", std::nullopt},
      {home + "/模板/letter.odt", std::nullopt},
  };
  for (const auto& [path, refusal] : rows) EXPECT_EQ(ManualRemoval::refusal(path, home), refusal) << path;
}

// One call with seven picks: three are moved, two are refused, one is a repeat and one no longer
// exists.
TEST_F(ManualRemovalTest, TrashMovesAllowedPicksAndLogsEveryOutcome) {
  FakeTrash fake(world.path("trash"));
  // The scope refers to the fake, so it is declared after it and is therefore destroyed first.
  Trash::Scope scope(fake);
  ScanReport report;
  report.started = std::chrono::system_clock::now();
  ScanReportCache::save(report, home);
  const std::string overview = world.file("home/.cache/ostrel/space-overview.json", "{}");

  const std::string moved = world.file("home/Downloads/big.iso", "iso");
  const std::string held = world.file("home/Downloads/open.db", "db");
  // The target lies outside the home while the link to it lies inside. The pick is judged and
  // moved as the link, which is why it is allowed at all.
  const std::string outsideTarget = world.file("elsewhere/keep", "keep");
  const std::string link = world.link("home/Downloads/link", outsideTarget);
  const std::string dangling = world.link("home/Downloads/dangling", world.path("nothing"));
  const testing::Holder holder(held);

  // `moved` is listed twice, and "vanished" was never created. Neither the repeat nor the missing
  // file adds a removal or a failure.
  const CleanResult result = ManualRemoval::trash(
      {moved, held, home + "/.ssh/id_ed25519", link, dangling, moved, home + "/Downloads/vanished"},
      {{moved, 4000}, {link, 10}}, home);
  EXPECT_EQ(result.id, "manual");
  EXPECT_TRUE(result.trashed);
  EXPECT_EQ(result.removed, (std::vector<std::string>{moved, link, dangling}));
  // The total comes from the sizes passed in: 4000 for the file and 10 for the link. The dangling
  // link has no entry and adds nothing, and the repeated pick is not counted again.
  EXPECT_EQ(result.bytes, 4010);
  EXPECT_EQ(result.failed.at(held), "sh has files open here");
  EXPECT_EQ(result.failed.at(home + "/.ssh/id_ed25519"), "keys, credentials, mail or iCloud files");
  EXPECT_EQ(result.failed.size(), 2u);
  EXPECT_TRUE(FS::exists(outsideTarget)) << "a link is moved, never its target";
  EXPECT_FALSE(result.spaceObservation);
  EXPECT_FALSE(FS::exists(ScanReportCache::url(home)));
  EXPECT_FALSE(FS::exists(overview)) << "the space overview is measured again after a removal";
  // Besides deleting the overview, the removal leaves this marker next to it. The test for a
  // failed move checks that the marker is absent.
  EXPECT_TRUE(FS::exists(overview + ".invalidated"));

  std::ifstream log(home + "/.local/state/ostrel/clean.log");
  std::vector<std::string> lines;
  // Cuts off the 21-character time stamp and its space. A line shorter than that would make substr
  // throw and so fail the test.
  for (std::string line; std::getline(log, line);) lines.push_back(line.substr(21));
  // Three moves and then two failures. There is no disk-change line, in keeping with the missing
  // spaceObservation above.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "trash manual " + moved);
  EXPECT_EQ(lines[2], "trash manual " + dangling);
  EXPECT_TRUE(lines[3].starts_with("failed manual "));
}

// Applies the rules of the refusal table to real files in one mixed list: the allowed picks go
// even though refused ones stand beside them.
TEST_F(ManualRemovalTest, PicksInsideDocumentFoldersGoToTheTrashButProtectedPlacesStay) {
  FakeTrash fake(world.path("trash"));
  Trash::Scope scope(fake);
  const std::string zip = world.file("home/Documents/old.zip", "zip");
  const std::string copy = world.file("home/Pictures/2019/copy.jpg", "jpg");
  const std::string knownHosts = world.file("home/.ssh/known_hosts", "hosts");
  const std::string memory = world.file("home/.claude/projects/-home-me-app/memory/MEMORY.md", "notes");
  const std::string documents = home + "/Documents";

  const CleanResult result =
      ManualRemoval::trash({zip, copy, knownHosts, documents, memory}, {{zip, 3}, {copy, 3}}, home);
  EXPECT_EQ(result.removed, (std::vector<std::string>{zip, copy}));
  // Again the sum of the sizes handed in, 3 + 3; the refused picks have none and add nothing.
  EXPECT_EQ(result.bytes, 6);
  EXPECT_FALSE(FS::exists(zip));
  EXPECT_FALSE(FS::exists(copy));
  EXPECT_EQ(result.failed.at(knownHosts), "keys, credentials, mail or iCloud files");
  EXPECT_EQ(result.failed.at(documents), "a folder the system or your tools rely on");
  EXPECT_EQ(result.failed.at(memory), "Claude memory");
  EXPECT_TRUE(FS::exists(knownHosts));
  // The trailing slash makes the path resolve only if it is still a folder. It must survive
  // although a file inside it was moved in the same call.
  EXPECT_TRUE(FS::exists(documents + "/"));
  EXPECT_TRUE(FS::exists(memory));
}

TEST_F(ManualRemovalTest, NothingMovedLeavesTheCachesAlone) {
  FakeTrash fake(world.path("trash"));
  // Set before the move, this makes the fake Trash refuse it. The message has to reach the caller
  // unchanged as the reason for the pick.
  fake.failure = "The Trash is full";
  Trash::Scope scope(fake);
  ScanReport report;
  report.started = std::chrono::system_clock::now();
  ScanReportCache::save(report, home);
  const std::string pick = world.file("home/Downloads/a");
  const CleanResult result = ManualRemoval::trash({pick}, {}, home);
  EXPECT_EQ(result.failed.at(pick), "The Trash is full");
  // The caches describe a disk that has not changed, so a failed move must not cost the user a new
  // scan.
  EXPECT_TRUE(FS::exists(ScanReportCache::url(home)));
  EXPECT_FALSE(FS::exists(home + "/.cache/ostrel/space-overview.json.invalidated"));
}

}  // namespace
}  // namespace ostrel
