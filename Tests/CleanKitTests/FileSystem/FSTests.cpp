/*
 * Builds small trees in a temporary folder and checks what the file-system calls report about
 * them: sizes, dates, listings, denials and path abbreviations. Expected sizes come from the
 * blocks lstat reports for each entry, so they hold whatever the volume's block size. FtsWalk
 * serves as a second opinion on the sizes FS gives for the same tree. The later cases change the
 * conditions of the walk: a cancelled token, folders with their permissions removed, and a disk
 * that fails every call.
 */
#include "CleanKit/FileSystem/FS.h"

#include "../CountdownToken.h"
#include "../ScanAsking.h"
#include "../TempTree.h"
#include "Platform/Files/UserFiles.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/Unprivileged.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FtsWalk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::TempTree;

// Counts disk space rather than length: st_blocks is in units of 512 bytes, so 8 blocks make 4096.
// lstat measures a link as itself, which the link checks rely on.
std::int64_t blocksOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return static_cast<std::int64_t>(status.st_blocks) * 512;
}

std::string sized(std::size_t bytes) {
  return std::string(bytes, 'z');
}

TEST(FS, SingleEntriesAndMissingPaths) {
  TempTree tree;
  const std::string file = tree.file("a.bin", sized(10'000));
  TempTree::setTime(file, 1'700'000'000);
  // The second argument asks for dates. It is false here and a date is still expected, since a
  // single entry needs no walk to be dated.
  const TreeSize one = FS::size(file, false, nullptr);
  EXPECT_EQ(one.files, 1);
  EXPECT_EQ(one.allocated, blocksOf(file));
  EXPECT_EQ(one.bytes, blocksOf(file));
  ASSERT_TRUE(one.newest) << "a single entry is always dated";

  const std::string link = tree.link("to-folder", tree.folder("big"));
  tree.file("big/inside", sized(50'000));
  const TreeSize linkSize = FS::size(link, true, nullptr);
  EXPECT_EQ(linkSize.files, 1) << "a link is measured as itself";
  // The block count is what proves the link was not followed: the folder behind it holds exactly
  // one file, so the file count would be 1 either way.
  EXPECT_EQ(linkSize.allocated, blocksOf(link));
  EXPECT_FALSE(FS::isDirectory(link));

  // A link whose target is gone still exists as an entry, so the check must look at the link and
  // not through it.
  const std::string dangling = tree.link("dangling", tree.path("gone"));
  EXPECT_TRUE(FS::exists(dangling));
  const TreeSize missing = FS::size(tree.path("nothing-here"), true, nullptr);
  EXPECT_EQ(missing.files, 0);
  EXPECT_EQ(missing.bytes, 0);
  // A path that isn't there is an empty result, not a refusal; callers can tell it from a folder
  // they may not read.
  EXPECT_FALSE(missing.denied);
  EXPECT_FALSE(missing.newest);
}

TEST(FS, FolderCountsItsBlocksAndDatesOnlyWhenAsked) {
  TempTree tree;
  tree.file("f/a", sized(5000));
  tree.file("f/sub/b", sized(9000));
  const TreeSize undated = FS::size(tree.path("f"), false, nullptr);
  EXPECT_FALSE(undated.newest);
  EXPECT_EQ(undated.files, 2);
  // Folders add their own blocks to the total but not to the file count: two files, yet four
  // entries are summed.
  const std::int64_t expected = blocksOf(tree.path("f")) + blocksOf(tree.path("f/sub")) +
                                blocksOf(tree.path("f/a")) + blocksOf(tree.path("f/sub/b"));
  EXPECT_EQ(undated.allocated, expected);
  EXPECT_EQ(undated.bytes, expected);
  EXPECT_TRUE(FS::size(tree.path("f"), true, nullptr).newest);
}

TEST(FS, HardLinksCountOnceAndFreeBytesOnlyWhenAllLinksAreInside) {
  TempTree tree;
  const std::string inside = tree.file("t/a", sized(100'000));
  ASSERT_EQ(::link(inside.c_str(), tree.path("t/b").c_str()), 0);
  const std::string half = tree.file("t/c", sized(200'000));
  ASSERT_EQ(::link(half.c_str(), tree.path("outside").c_str()), 0);

  const TreeSize size = FS::size(tree.path("t"), false, nullptr);
  const std::int64_t folder = blocksOf(tree.path("t"));
  // Three names but two files: a and b share one inode, and c is the other.
  EXPECT_EQ(size.files, 2);
  EXPECT_EQ(size.allocated, folder + blocksOf(inside) + blocksOf(half));
  // Deleting t would free a, because both of its names go with it. c keeps a name outside, so its
  // blocks count as allocated but not as bytes to be freed.
  EXPECT_EQ(size.bytes, folder + blocksOf(inside)) << "the other link of c keeps its blocks alive";

  const TreeSize fallback = FtsWalk::size(tree.path("t"), false, nullptr);
  EXPECT_EQ(fallback.files, size.files);
  EXPECT_EQ(fallback.allocated, size.allocated);
  EXPECT_EQ(fallback.bytes, size.bytes);
}

TEST(FS, FtsFallbackAgreesWithTheBulkWalker) {
  TempTree tree;
  for (int i = 0; i < 40; ++i) {
    // Spreads files of growing size over nested folders: i = 17 gives r/d3/e2/f17 with 17,000
    // bytes, and i = 0 gives an empty file.
    tree.file("r/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i),
              sized(1000 * i));
  }
  tree.link("r/link", "/etc/passwd");
  tree.folder("r/empty");
  // The second name goes into another folder, so a walker has to remember inodes across folders to
  // count the file once.
  const std::string a = tree.file("r/d1/h1", sized(70'000));
  ::link(a.c_str(), tree.path("r/d2/h2").c_str());
  for (const bool dated : {false, true}) {
    const TreeSize bulk = FS::size(tree.path("r"), dated, nullptr);
    const TreeSize fts = FtsWalk::size(tree.path("r"), dated, nullptr);
    EXPECT_EQ(bulk.files, fts.files);
    EXPECT_EQ(bulk.allocated, fts.allocated);
    EXPECT_EQ(bulk.bytes, fts.bytes);
    EXPECT_EQ(bulk.newest, fts.newest);
    // 40 files from the loop, the link as itself, and h1 with h2 as one. Agreement alone would
    // also hold if both walkers missed the same entry.
    EXPECT_EQ(bulk.files, 42);
  }
}

TEST(FS, CancellationBeforeAndDuringAWalk) {
  TempTree tree;
  for (int i = 0; i < 100; ++i) tree.file("r/" + std::to_string(i) + "/f", "data");
  auto cancelled = std::make_shared<ScanCancellation>();
  cancelled->cancel();
  const TreeSize none = FS::size(tree.path("r"), false, cancelled);
  EXPECT_EQ(none.files, 0);
  EXPECT_EQ(none.bytes, 0);

  // Stopping midway keeps what was counted so far, so the result lies strictly between nothing and
  // the full 100.
  const TreeSize partial = FS::size(tree.path("r"), false, std::make_shared<testing::CountdownToken>(20));
  EXPECT_GT(partial.files, 0);
  EXPECT_LT(partial.files, 100);

  ScanCancellation::setCurrent(cancelled);
  EXPECT_EQ(FS::size(tree.path("r"), false, nullptr).files, 0) << "no token given: the scan's token applies";
  // The current token outlives the call that used it. Left in place, it would make the next size,
  // which passes no token, come back empty too.
  ScanCancellation::setCurrent(nullptr);
  EXPECT_EQ(FS::size(tree.path("r"), false, nullptr).files, 100);
}

TEST(FS, UnreadablePartsAreDenied) {
  TempTree tree;
  ::chmod(tree.root().c_str(), 0755);
  tree.file("open/a", "a");
  tree.file("open/closed/b", "b");
  tree.file("locked/c", "c");
  ::chmod(tree.path("open/closed").c_str(), 0);
  ::chmod(tree.path("locked").c_str(), 0);
  const std::string result = testing::unprivileged([&] {
    const TreeSize open = FS::size(tree.path("open"), false, nullptr);
    // The file's own mode doesn't matter: without search permission on its parent even its status
    // is refused. That counts as denied, unlike a missing path.
    const TreeSize inside = FS::size(tree.path("locked/c"), false, nullptr);
    const TreeSize root = FS::size(tree.path("open/closed"), false, nullptr);
    const TreeSize fts = FtsWalk::size(tree.path("open"), false, nullptr);
    const TreeSize ftsRoot = FtsWalk::size(tree.path("open/closed"), false, nullptr);
    // Results leave the unprivileged run as one string, each flag printed as 1 or 0. The expected
    // "11 10 10 111 11" reads: open is denied in part with one file counted; locked/c and the
    // closed folder are denied with none; the fallback is denied, counts one file and agrees on
    // blocks; its closed root is denied and agrees too.
    return std::to_string(open.denied) + std::to_string(open.files) + " " + std::to_string(inside.denied) +
           std::to_string(inside.files) + " " + std::to_string(root.denied) + std::to_string(root.files) +
           " " + std::to_string(fts.denied) + std::to_string(fts.files) +
           std::to_string(fts.allocated == open.allocated) + " " + std::to_string(ftsRoot.denied) +
           std::to_string(ftsRoot.allocated == root.allocated);
  });
  EXPECT_EQ(result, "11 10 10 111 11") << "denied, files and agreement of the fallback";
}

TEST(FS, ListingsAndHomeAbbreviations) {
  TempTree tree;
  tree.file("d/x");
  tree.folder("d/y");
  const auto listed = FS::entries(tree.path("d"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  for (const auto& entry : *listed) EXPECT_EQ(entry.isDir, entry.name == "y");
  // A path that can't be listed gives no value, while an empty folder gives an empty list.
  EXPECT_FALSE(FS::entries(tree.path("d/x")));
  EXPECT_TRUE(FS::entries(tree.path("d/y"))->empty());
  EXPECT_EQ(FS::children(tree.path("d")).size(), 2u);
  EXPECT_EQ(FS::head(tree.file("h", "hello world"), 5), "hello");
  EXPECT_FALSE(FS::head(tree.path("missing"), 5));

  EXPECT_EQ(FS::expand("~", "/home/u"), "/home/u");
  EXPECT_EQ(FS::expand("~/x", "/home/u"), "/home/u/x");
  // The tilde stands for the home only when alone or before a slash.
  EXPECT_EQ(FS::expand("~x", "/home/u"), "~x");
  EXPECT_EQ(FS::tilde("/home/u", "/home/u"), "~");
  EXPECT_EQ(FS::tilde("/home/u/x", "/home/u"), "~/x");
  // The home must match up to a path separator. "/home/u" is also a textual prefix of this path,
  // and cutting it there would give "~ser2/x".
  EXPECT_EQ(FS::tilde("/home/user2/x", "/home/u"), "/home/user2/x");
}

TEST(TreeSize, SumTakesTheLaterDateAndAnyDenial) {
  TreeSize left{1, 2, 3, std::nullopt, false};
  TreeSize right{10, 20, 30, IsoDate::fromSeconds(5), true};
  const TreeSize sum = left + right;
  EXPECT_EQ(sum.bytes, 11);
  EXPECT_EQ(sum.allocated, 22);
  EXPECT_EQ(sum.files, 33);
  // With one side undated, the sum takes the only date there is.
  EXPECT_EQ(sum.newest, IsoDate::fromSeconds(5));
  EXPECT_TRUE(sum.denied);
  // Now both sides are dated and the left is later, 9 against 5, so the sum can't simply be taking
  // the right one.
  left.newest = IsoDate::fromSeconds(9);
  EXPECT_EQ((left + right).newest, IsoDate::fromSeconds(9));
}

TEST(BulkWalk, FileSizeOfAPlainVolumeIsItsAllocatedSize) {
  TempTree tree;
  const std::string file = tree.file("big", sized(1 << 20));
  const auto size = BulkWalk::fileSize(file);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->allocated, blocksOf(file));
  EXPECT_LE(size->privateSize, size->allocated);
  EXPECT_FALSE(BulkWalk::fileSize(tree.path("none")));
}

TEST(BulkWalk, ReadFolderDecodesEveryEntry) {
  TempTree tree;
  const std::string file = tree.file("d/file", std::string(5000, 'f'));
  ::link(file.c_str(), tree.path("d/second-name").c_str());
  tree.folder("d/sub");
  tree.link("d/link", tree.path("d/sub"));
  std::map<std::string, BulkWalk::Entry> seen;
  EXPECT_EQ(BulkWalk::readFolder(tree.path("d"),
                                 [&](const BulkWalk::Entry& entry) {
                                   // Entries are copied into the map by name, as they are checked
                                   // after the walk has ended.
                                   seen[entry.name] = entry;
                                   return true;
                                 }),
            0);
  // The four names made above and nothing else: "." and ".." are not reported.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen["file"].isFile);
  EXPECT_EQ(seen["file"].links, 2u);
  EXPECT_EQ(seen["file"].fileID, seen["second-name"].fileID);
  EXPECT_GT(seen["file"].allocated, 0);
  EXPECT_TRUE(seen["sub"].isDir);
  EXPECT_FALSE(seen["link"].isDir);
  EXPECT_FALSE(seen["link"].isFile);
  // Failure comes back as an errno value, with 0 for success.
  EXPECT_EQ(BulkWalk::readFolder(tree.path("d/file"), [](const BulkWalk::Entry&) { return true; }), ENOTDIR);
}

// A disk that answers everything with EIO (listed as a local disk, as one whose device went away
// is), reached through links in the home: under the run's gate, the question that failed is the
// last one asked of it. The statuses, listings, sizes and walks after it ask nothing, through any
// link or by its own path, and the disk is named once as left out.
TEST(FS, ADiskThatFailedIsAskedNoMoreInTheRun) {
  TempTree tree;
  const std::string home = tree.folder("home");
  const std::string point = tree.folder("mnt/disk");
  // Links may point at paths that don't exist yet, so they are made before the failing disk is in
  // place. Each leads to a different folder on it.
  std::filesystem::create_symlink(point + "/data", home + "/Music");
  std::filesystem::create_symlink(point + "/more", home + "/Videos");
  testing::expectOutcome(testing::inHangingShare(point, testing::ShareKind::FailsEveryCall,
                                                 [&](testing::HangingShare& share) -> std::string {
    const auto reading = testing::readingWithLocalDisk(point);
    if (!reading) return "skip: no mount table";
    const UserFiles files(reading->table(), home);
    // No call below is handed this object; it takes effect by being alive, so it must stay in
    // scope until the last check.
    const FS::KeepOff keepOff(&files);
    if (FS::exists(home + "/Music/a")) return "the failing disk answered";
    // The baseline is taken after the first failed question. Any growth from here on means the
    // disk was asked again.
    const std::size_t first = share.asked().size();
    if (first == 0) return "the failing disk was not asked at all";
    // Failures are gathered rather than returned at once, so one run names everything that broke.
    // An empty string means all held.
    std::string failures;
    // Videos has not been touched before, so refusing it shows that the failure is kept for the
    // whole disk and not for one path or link.
    if (FS::entries(home + "/Videos")) failures += "a folder on it was listed; ";
    if (FS::size(home + "/Music/b", true, nullptr).files != 0) failures += "a file on it was measured; ";
    if (FS::isDirectory(point + "/data")) failures += "a folder on it has a status; ";
    if (FS::linkTarget(home + "/Videos/x")) failures += "a link on it was read; ";
    if (BulkWalk::readFolder(home + "/Music", [](const BulkWalk::Entry&) { return true; }) == 0)
      failures += "a walk read a folder on it; ";
    if (FS::sizeFinding(point, nullptr, nullptr).files != 0) failures += "the disk's root was walked; ";
    if (share.asked().size() != first)
      failures += "asked " + std::to_string(share.asked().size() - first) + " times more; ";
    // Compares with a list of exactly one entry: several refused questions must still name the
    // disk once, by its mount point.
    if (files.leftOut() != std::vector<std::string>{point}) failures += "the disk is not named as left out; ";
    // The home lies outside the failed disk and must go on answering, or the gate would be
    // shutting out too much.
    if (!FS::isDirectory(home)) failures += "the home has no status; ";
    return failures;
  }));
}

}  // namespace
}  // namespace ostrel
