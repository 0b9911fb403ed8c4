/*
 * Checks a recorded folder tree: finding the way down to a path, subtracting removed items, and
 * the JSON form used as a cache. The cases start from one hand-made tree whose sizes add up, so
 * expected values follow by subtraction. Removing returns a new tree, which lets a case compare
 * whole trees, either with the untouched original or with the result of another removal.
 */
#include "CleanKit/Space/SpaceTree.h"

#include "CleanKit/Model/IsoDate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

constexpr std::int64_t treeMiB = 1048576;

// The name is what follows the last slash; without a slash, npos + 1 wraps to 0 and the whole path
// becomes the name.
SpaceEntry entry(const std::string& path, std::int64_t bytes, std::int64_t files, bool isDir = true) {
  return {path,  path.substr(path.rfind('/') + 1),    isDir,       bytes,
          files, IsoDate::fromSeconds(1'700'000'000), std::nullopt};
}

// /r (20 MiB, 9 files): /r/a (12 MiB: /r/a/big 8 MiB, /r/a/b 4 MiB with /r/a/b/f 3 MiB), /r/top 6 MiB,
// 2 MiB folded.
SpaceTree sample() {
  SpaceTree tree;
  tree.root = "/r";
  tree.scanned = IsoDate::fromSeconds(1'700'000'000);
  tree.complete = true;
  tree.duration = 1.5;
  tree.language = "en";
  // In each record bytes = listed children + folded bytes, here 12 + 6 + 2 = 20 MiB, and files
  // likewise, 5 + 1 + 3 = 9. A child added here must also be added to the totals of the folders
  // above it.
  tree.folders["/r"] = {entry("/r", 20 * treeMiB, 9),
                        {entry("/r/a", 12 * treeMiB, 5), entry("/r/top", 6 * treeMiB, 1, false)},
                        2 * treeMiB,
                        3};
  tree.folders["/r/a"] = {entry("/r/a", 12 * treeMiB, 5),
                          {entry("/r/a/big", 8 * treeMiB, 1, false), entry("/r/a/b", 4 * treeMiB, 4)},
                          0,
                          0};
  tree.folders["/r/a/b"] = {
      entry("/r/a/b", 4 * treeMiB, 4), {entry("/r/a/b/f", 3 * treeMiB, 1, false)}, treeMiB, 3};
  tree.large = {{"/r/a/big", 8 * treeMiB, IsoDate::fromSeconds(1)},
                {"/r/top", 6 * treeMiB, IsoDate::fromSeconds(2)}};
  tree.unreadable = {"/r/locked"};
  return tree;
}

std::vector<std::string> paths(const std::vector<SpaceEntry>& entries) {
  std::vector<std::string> result;
  for (const SpaceEntry& e : entries) result.push_back(e.path);
  return result;
}

TEST(SpaceTree, TrailLeadsFromTheRootThroughRecordedFolders) {
  const SpaceTree tree = sample();
  EXPECT_EQ(paths(tree.trail("/r")), std::vector<std::string>{"/r"});
  EXPECT_EQ(paths(tree.trail("/r/a/b")), (std::vector<std::string>{"/r", "/r/a", "/r/a/b"}));
  EXPECT_EQ(paths(tree.trail("/r/a/b/f")), (std::vector<std::string>{"/r", "/r/a", "/r/a/b"})) << "a file";
  EXPECT_EQ(paths(tree.trail("/r/a/small/deeper")), (std::vector<std::string>{"/r", "/r/a"}))
      << "folders without a record are left out";
  // A bare prefix test would accept /rx/a because it begins with /r; the root has to be followed
  // by a slash or by nothing.
  EXPECT_TRUE(tree.trail("/rx/a").empty()) << "only a text prefix of the root";
  EXPECT_TRUE(tree.trail("/elsewhere").empty());
  EXPECT_EQ(tree.folder("/r/a/b")->entry.files, 4);
  EXPECT_EQ(tree.folder("/r/top"), nullptr);
}

TEST(SpaceTree, RemovingAFileShrinksEveryAncestorAndReSortsChildren) {
  const SpaceTree tree = sample();
  const SpaceTree after = tree.removing({"/r/a/big"});
  EXPECT_EQ(tree, sample()) << "the tree it is called on stays";
  // 8 MiB and one file go: /r/a falls from 12 to 4 MiB and from 5 to 4 files, /r from 20 to 12 MiB
  // and from 9 to 8 files.
  EXPECT_EQ(after.folder("/r/a")->entry.bytes, 4 * treeMiB);
  EXPECT_EQ(after.folder("/r/a")->entry.files, 4);
  EXPECT_EQ(paths(after.folder("/r/a")->children), std::vector<std::string>{"/r/a/b"});
  const SpaceFolder& root = *after.folder("/r");
  EXPECT_EQ(root.entry.bytes, 12 * treeMiB);
  EXPECT_EQ(root.entry.files, 8);
  EXPECT_EQ(paths(root.children), (std::vector<std::string>{"/r/top", "/r/a"}))
      << "the shrunk child sorts after";
  EXPECT_EQ(root.children[1].bytes, 4 * treeMiB);
  ASSERT_EQ(after.large.size(), 1u);
  EXPECT_EQ(after.large[0].path, "/r/top");
  EXPECT_EQ(after.folder("/r")->otherBytes, 2 * treeMiB) << "folded bytes stay as they were";
}

TEST(SpaceTree, RemovingAFolderDropsItsRecordsAndLargeFilesInAnyOrder) {
  const SpaceTree tree = sample();
  const SpaceTree folder = tree.removing({"/r/a"});
  EXPECT_EQ(folder.folder("/r/a"), nullptr);
  EXPECT_EQ(folder.folder("/r/a/b"), nullptr);
  EXPECT_EQ(folder.folder("/r")->entry.bytes, 8 * treeMiB);
  EXPECT_EQ(folder.large.size(), 1u);
  // Overlapping paths must not be subtracted twice. Folder first: 12 MiB go, and the file inside
  // has no record left to act on. File first: 3 MiB go, then the 9 MiB left in /r/a. Either way /r
  // ends at 20 - 12 = 8 MiB.
  EXPECT_EQ(tree.removing({"/r/a", "/r/a/big"}), folder) << "the folder first";
  EXPECT_EQ(tree.removing({"/r/a/b/f", "/r/a"}), folder) << "the file inside it first";
}

TEST(SpaceTree, RemovingWhatHasNoListedEntryChangesNothing) {
  const SpaceTree tree = sample();
  EXPECT_EQ(tree.removing({"/r/small-folded-file"}), tree) << "folded into other bytes";
  EXPECT_EQ(tree.removing({"/r/a/small/x"}), tree) << "its parent has no record";
  EXPECT_EQ(tree.removing({"/r"}), tree) << "the root";
  SpaceTree odd = tree;
  odd.folders["/r/a/b"].entry.bytes = treeMiB;  // less than its child: never below 0
  // 1 MiB minus the child's 3 MiB would be -2 MiB, so the result is held at 0.
  const SpaceTree after = odd.removing({"/r/a/b/f"});
  EXPECT_EQ(after.folder("/r/a/b")->entry.bytes, 0);
}

TEST(SpaceTree, CacheFormRoundTripsAndRefusesWhatIsMissing) {
  const SpaceTree tree = sample();
  const nlohmann::json json = tree;
  // The difference is 721'692'800; whole numbers of this size are exact in a double, so plain
  // equality works.
  EXPECT_EQ(json.at("scanned").get<double>(), 1'700'000'000.0 - 978'307'200.0) << "seconds since 2001";
  EXPECT_FALSE(json.at("folders").at("/r").at("entry").contains("language"));
  EXPECT_EQ(json.get<SpaceTree>(), tree);

  nlohmann::json noLanguage = json;
  noLanguage.erase("language");
  // The tree's language and an entry's newest date are optional: without their keys they decode to
  // empty values instead of failing.
  noLanguage["folders"]["/r"]["entry"].erase("newest");
  const SpaceTree decoded = noLanguage.get<SpaceTree>();
  EXPECT_FALSE(decoded.language);
  EXPECT_FALSE(decoded.folder("/r")->entry.newest);
  for (const char* key : {"complete", "root", "folders", "large", "unreadable", "scanned", "duration"}) {
    nlohmann::json missing = json;
    missing.erase(key);
    EXPECT_ANY_THROW(missing.get<SpaceTree>()) << key;
  }
  nlohmann::json wrong = json;
  wrong["complete"] = "yes";
  EXPECT_ANY_THROW(wrong.get<SpaceTree>());
}

}  // namespace
}  // namespace ostrel
