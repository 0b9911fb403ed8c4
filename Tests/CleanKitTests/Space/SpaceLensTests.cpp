/*
 * Checks SpaceLens::scan against real files in temporary trees, and the save and cached pair that
 * keeps a finished tree on disk. Sizes are compared in allocated blocks, not file lengths, so the
 * helpers reserve real blocks and read them back with lstat. A test lays its tree, walks it with a
 * cancellation token and looks up records by path in the resulting SpaceTree. Walks that need a
 * mount or closed folders run inside a helper, and their outcome comes back as a number or a
 * string for the test to compare.
 */
#include "CleanKit/Space/SpaceLens.h"

#include "../PrivateMount.h"
#include "../TempTree.h"
#include "../WideTree.h"
#include "CleanKit/Model/IsoDate.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/LanguageScope.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace ostrel {
namespace {

using testing::TempTree;

constexpr std::int64_t MiB = 1048576;

// st_blocks counts units of 512 bytes whatever block size the file system uses, so 8 blocks are
// 4096 bytes. lstat measures a link itself and not its target.
std::int64_t lensBlocksOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// A file whose blocks are reserved without writing them.
std::string allocated(const TempTree& tree, const std::string& relative, std::int64_t bytes) {
  const std::string path = tree.file(relative, "");
  const int fd = ::open(path.c_str(), O_WRONLY);
  // Growing the file with truncate would leave a hole without blocks, which a count by blocks sees
  // as 0 bytes.
  EXPECT_EQ(::posix_fallocate(fd, 0, bytes), 0);
  ::close(fd);
  return path;
}

std::shared_ptr<ScanCancellation> token() {
  return std::make_shared<ScanCancellation>();
}

// Every record holds at most 300 children, largest first, and adds up.
void expectConsistent(const SpaceTree& tree) {
  for (const auto& [path, folder] : tree.folders) {
    // The folder's total must equal its listed children plus what was folded into otherBytes, so
    // folding neither loses bytes nor counts them twice.
    std::int64_t sum = folder.otherBytes;
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
      sum += folder.children[i].bytes;
      if (i > 0) {
        EXPECT_GE(folder.children[i - 1].bytes, folder.children[i].bytes) << path;
      }
      EXPECT_GE(folder.children[i].bytes, SpaceLens::floor) << path;
    }
    EXPECT_LE(folder.children.size(), SpaceLens::maxChildren);
    EXPECT_EQ(folder.entry.bytes, sum) << path;
  }
}

TEST(SpaceLens, TotalsAgreeWithDu) {
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 150, 6);
  allocated(tree, "wide/a1/big", 3 * MiB);
  const auto du = testing::du(root);
  ASSERT_TRUE(du);
  // The walk counts what lies in folders, not the folders' own blocks; every name of a file counts
  // as a file.
  std::int64_t folders = lensBlocksOf(root);
  std::int64_t names = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_directory follows links, so without the second test a link to a folder would be taken for
    // a folder and missing from the names.
    if (entry.is_directory() && !entry.is_symlink()) {
      folders += lensBlocksOf(entry.path());
    } else {
      ++names;
    }
  }
  const Date before = std::chrono::system_clock::now();
  const SpaceTree walked = SpaceLens::scan(root, token());
  const Date after = std::chrono::system_clock::now();
  ASSERT_TRUE(walked.complete);
  EXPECT_GE(walked.scanned, before);
  // The start stamp plus the duration must not pass `after`; a stamp taken at the end of the walk
  // could.
  EXPECT_LE(walked.scanned + std::chrono::duration<double>(walked.duration), after)
      << "stamped when it started";
  const SpaceFolder* top = walked.folder(root);
  ASSERT_NE(top, nullptr);
  // du adds the blocks of the folders themselves and the walk does not, so they are taken off
  // before comparing.
  EXPECT_EQ(top->entry.bytes, *du - folders);
  EXPECT_EQ(top->entry.files, names);
  EXPECT_TRUE(walked.unreadable.empty());
  EXPECT_TRUE(walked.folder(root + "/a1")) << "a folder of at least 1 MiB has a record";
  expectConsistent(walked);
}

TEST(SpaceLens, FoldsSmallEntriesKeepsTheLargestAndCountsHardLinksOnce) {
  TempTree tree;
  const std::string root = tree.folder("r");
  // One file more than a record may hold. All 301 have the same size, so it does not matter to the
  // sums which of them is folded.
  for (int i = 0; i < 301; ++i) allocated(tree, "r/many/f" + std::to_string(i), 2 * MiB);
  tree.file("r/many/small", "x");
  const std::string big = allocated(tree, "r/big", 100 * MiB);
  ASSERT_EQ(::link(big.c_str(), tree.path("r/second-name").c_str()), 0);
  tree.file("r/tiny/a", "a");
  // A link back to the root: if the walk followed it, it would enter the same tree again. It has
  // to count as one file with its own blocks.
  tree.link("r/loop", root);
  // The modification time goes into the past first, then the chmod moves the status change time to
  // now. The two differ, so the checks below can tell which one a value came from.
  TempTree::setTime(big, 1'600'000'000);
  ::chmod(big.c_str(), 0600);  // a status change: later than the modification

  const SpaceTree walked = SpaceLens::scan(root, token());
  const SpaceFolder& many = *walked.folder(root + "/many");
  EXPECT_EQ(many.children.size(), 300u);
  EXPECT_EQ(many.otherCount, 2) << "the 301st large file and the small one";
  EXPECT_EQ(many.otherBytes, 2 * MiB + lensBlocksOf(tree.path("r/many/small")));

  const SpaceFolder& top = *walked.folder(root);
  EXPECT_EQ(top.entry.files, 301 + 1 + 2 + 1 + 1) << "both names, the link, the tiny file";
  EXPECT_EQ(top.entry.bytes, 301 * 2 * MiB + lensBlocksOf(tree.path("r/many/small")) + 100 * MiB +
                                 lensBlocksOf(tree.path("r/loop")) + lensBlocksOf(tree.path("r/tiny/a")))
      << "the second name counts 0 bytes";
  ASSERT_EQ(walked.large.size(), 1u) << "a file of exactly 100 MiB, once";
  EXPECT_EQ(walked.large[0].bytes, 100 * MiB);
  EXPECT_EQ(walked.large[0].modified, IsoDate::fromSeconds(1'600'000'000))
      << "modification, not status change";
  // Either name may be met first and carry the 100 MiB while the other counts 0 bytes, so the
  // search accepts both.
  const auto child = std::find_if(top.children.begin(), top.children.end(), [&](const SpaceEntry& entry) {
    return entry.name == "big" || entry.name == "second-name";
  });
  ASSERT_NE(child, top.children.end());
  EXPECT_GT(*child->newest, IsoDate::fromSeconds(1'600'000'000)) << "the child follows the status change";
  EXPECT_EQ(walked.folder(root + "/tiny"), nullptr) << "under 1 MiB: no record, folded";
  expectConsistent(walked);
}

TEST(SpaceLens, RootsThatAreNoFolderAndEmptyRoots) {
  TempTree tree;
  const std::string folder = tree.folder("real");
  // The link is refused as a root although its target is a real folder, the same one that scans as
  // complete further down.
  for (const std::string& root : {tree.path("missing"), tree.link("link", folder), tree.file("file")}) {
    const SpaceTree walked = SpaceLens::scan(root, token());
    EXPECT_FALSE(walked.complete) << root;
    EXPECT_EQ(walked.unreadable, std::vector<std::string>{root});
    EXPECT_TRUE(walked.folders.empty());
    EXPECT_EQ(walked.duration, 0);
  }
  // The trailing "/./" is dropped from the root, and the records are keyed by the cleaned path, so
  // lookups must use that one.
  const SpaceTree empty = SpaceLens::scan(folder + "/./", token());
  EXPECT_EQ(empty.root, folder) << "standardised";
  EXPECT_TRUE(empty.complete);
  ASSERT_EQ(empty.folders.size(), 1u);
  EXPECT_EQ(empty.folder(folder)->entry.bytes, 0);
  EXPECT_FALSE(empty.folder(folder)->entry.newest);
}

TEST(SpaceLens, UnreadableFoldersAreListedAndTheRestMeasured) {
  // Mode 0 does not stop a process with root's rights, so the walks run through
  // testing::unprivileged. The tree's own root gets 0755 so that other users can pass through it.
  TempTree tree;
  ::chmod(tree.root().c_str(), 0755);
  const std::string root = tree.folder("r");
  allocated(tree, "r/open/data", 2 * MiB);
  tree.file("r/closed/secret", "s");
  ::chmod(tree.path("r/closed").c_str(), 0);
  const std::string locked = tree.folder("locked");
  ::chmod(locked.c_str(), 0);
  const std::string result = testing::unprivileged([&] {
    const SpaceTree walked = SpaceLens::scan(root, std::make_shared<ScanCancellation>());
    const SpaceTree closedRoot = SpaceLens::scan(locked, std::make_shared<ScanCancellation>());
    const SpaceFolder* top = walked.folder(root);
    const SpaceFolder* lockedTop = closedRoot.folder(locked);
    // The pieces read in order: the walk is complete, the closed folder is listed, 2 MiB were
    // measured and 1 entry was folded ("11"), then the locked root is complete with a record of 0
    // bytes ("11") and names itself as unreadable. A root that cannot be read thus still gives a
    // record, unlike a missing one.
    return std::to_string(walked.complete) + " " +
           (walked.unreadable == std::vector{root + "/closed"} ? "listed" : "?") + " " +
           std::to_string(top != nullptr && top->entry.bytes == 2 * MiB) +
           std::to_string(top ? top->otherCount : -1) + " " + std::to_string(closedRoot.complete) +
           std::to_string(lockedTop != nullptr && lockedTop->entry.bytes == 0) +
           (closedRoot.unreadable == std::vector{locked} ? " root" : " ?");
  });
  EXPECT_EQ(result, "1 listed 11 11 root")
      << "complete, the closed folder listed and folded, the open one measured";
}

TEST(SpaceLens, AFolderDeletedDuringTheWalkCountsNothing) {
  TempTree tree;
  const std::string root = tree.folder("r");
  allocated(tree, "r/keep/data", 2 * MiB);
  allocated(tree, "r/gone/data", 3 * MiB);
  bool deleted = false;
  // The first report comes once the root is listed, before its subfolders are read.
  const SpaceTree walked = SpaceLens::scan(root, token(), [&](const SpaceLens::Progress& progress) {
    // The flag limits the deletion to one report. By then r/gone is known as a subfolder, so its 3
    // MiB are lost when it is opened, not when the root is listed.
    if (!deleted && progress.current == root) {
      std::filesystem::remove_all(root + "/gone");
      deleted = true;
    }
  });
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(walked.complete);
  EXPECT_EQ(walked.folder(root)->entry.bytes, 2 * MiB);
  EXPECT_EQ(walked.unreadable, std::vector<std::string>{root + "/gone"}) << "it could not be opened";
}

TEST(SpaceLens, ACancelledWalkIsIncompleteAndNeverReplacesTheCache) {
  // cached answers for the language in force, so the language is pinned while trees are saved and
  // read back.
  testing::LanguageScope english(Language::english);
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 80, 2);
  const std::string cache = tree.path("cache/space-lens.json");

  const SpaceTree good = SpaceLens::scan(root, token());
  SpaceLens::save(good, cache);
  ASSERT_TRUE(SpaceLens::cached(root, cache));

  auto stop = token();
  const SpaceTree cancelled =
      SpaceLens::scan(root, stop, [&](const SpaceLens::Progress&) { stop->cancel(); });
  EXPECT_FALSE(cancelled.complete);
  EXPECT_EQ(cancelled.folder(root), nullptr) << "folders left unread keep the root from closing";
  // Saving an incomplete tree must leave the file alone; the scan time compared below shows that
  // the earlier tree is still there.
  SpaceLens::save(cancelled, cache);
  const auto kept = SpaceLens::cached(root, cache);
  ASSERT_TRUE(kept) << "the last good tree stays";
  EXPECT_EQ(kept->scanned, good.scanned);
}

TEST(SpaceLens, CacheIsUsedOnlyForItsRootLanguageAndACompleteWalk) {
  testing::LanguageScope english(Language::english);
  TempTree tree;
  const std::string root = tree.folder("r");
  tree.file("r/a", "a");
  const SpaceTree walked = SpaceLens::scan(root, token());
  EXPECT_EQ(walked.language, "en");
  // The folders above the cache file do not exist yet, so save has to create them.
  const std::string cache = tree.path("nested/folders/space-lens.json");
  SpaceLens::save(walked, cache);
  const auto read = SpaceLens::cached(root, cache);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->folders, walked.folders);
  EXPECT_FALSE(SpaceLens::cached(root + "/", cache)) << "another root text";
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_FALSE(SpaceLens::cached(root, cache)) << "made in English";
  // English is back in force before the file is spoiled, so the refusal below comes from its
  // content and not from the language.
  L10n::setOverride(Language::english);
  // This is valid JSON, but the root is a number where a text belongs.
  std::ofstream(cache) << "{\"root\": 1}";
  EXPECT_FALSE(SpaceLens::cached(root, cache));
  EXPECT_FALSE(SpaceLens::cached(root, tree.path("none.json")));
}

TEST(SpaceLens, OtherVolumesAndTheKernelsViewsAreNotWalked) {
  TempTree tree;
  const std::string root = tree.folder("r");
  allocated(tree, "r/own", 2 * MiB);
  const std::string volume = tree.folder("r/volume");
  const std::string proc = tree.folder("r/proc");
  const int status = testing::inPrivateMount("tmpfs", volume, [&] {
    // Written once the tmpfs is in place, so the data lies on the other volume and not in the
    // folder beneath it. If the walk entered the mount, the file count would be more than the 1 of
    // r/own.
    std::ofstream(volume + "/data") << std::string(100'000, 'v');
    if (::mount("proc", proc.c_str(), "proc", 0, nullptr) != 0) return 3;
    const SpaceTree walked = SpaceLens::scan(root, std::make_shared<ScanCancellation>());
    const SpaceFolder* top = walked.folder(root);
    ::umount(proc.c_str());
    if (top == nullptr || !walked.unreadable.empty()) return 1;
    return top->entry.bytes == 2 * MiB && top->entry.files == 1 ? 0 : 2;
  });
  if (status == testing::mountNotAllowed) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0) << "1: no root or something unreadable, 2: another volume was counted, 3: no proc";
}

TEST(SpaceLens, ReportsProgressAndTheFirstFolderAlways) {
  TempTree tree;
  const std::string root = tree.folder("r");
  allocated(tree, "r/a", 2 * MiB);
  std::vector<SpaceLens::Progress> reports;
  SpaceLens::scan(root, token(), [&](const SpaceLens::Progress& progress) { reports.push_back(progress); });
  // The root has no subfolders, so a single report comes, and it already includes the file found
  // while listing the root.
  ASSERT_EQ(reports.size(), 1u) << "one folder listed within 0.25 s";
  EXPECT_EQ(reports[0].files, 1);
  EXPECT_EQ(reports[0].bytes, 2 * MiB);
  EXPECT_EQ(reports[0].current, root);
}

TEST(SpaceLens, LastOpenedIsTheAccessTime) {
  TempTree tree;
  const std::string file = tree.file("f", "x");
  TempTree::setTime(file, 1'650'000'000);
  EXPECT_EQ(SpaceLens::lastOpened(file), dateFromSeconds(1'650'000'000));
  EXPECT_FALSE(SpaceLens::lastOpened(tree.path("none")));
  // A made-up home, so the expected cache path does not depend on who runs the test.
  const SystemPaths::Scope home({.home = tree.path("home")});
  EXPECT_EQ(SpaceLens::cacheURL(), tree.path("home") + "/.cache/ostrel/space-lens.json");
}

}  // namespace
}  // namespace ostrel
