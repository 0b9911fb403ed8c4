/*
 * Checks the deletion that bypasses the Trash. PermanentRemoval::remove returns nothing on success
 * and a failure otherwise, so the tests compare its result with std::nullopt and then look at the
 * disk. They mark the limits of a deletion: links are not followed, an entry with another identity
 * is refused, and a volume mounted inside the tree is left alone.
 */
#include "CleanKit/Removal/PermanentRemoval.h"

#include "../PrivateMount.h"
#include "../TempTree.h"
#include "AgentCore/Files/FileIdentity.h"
#include "CleanKit/FileSystem/FS.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace ostrel {
namespace {

using testing::TempTree;

TEST(PermanentRemoval, DeletesTreesWithoutFollowingLinks) {
  TempTree tree;
  const std::string outside = tree.file("outside/precious", "keep");
  tree.file("doomed/a/b/c", "x");
  tree.link("doomed/a/to-outside", tree.path("outside"));
  tree.link("doomed/to-file", outside);
  EXPECT_EQ(PermanentRemoval::remove(tree.path("doomed")), std::nullopt);
  EXPECT_FALSE(FS::exists(tree.path("doomed")));
  EXPECT_TRUE(FS::exists(outside));

  // The same rule when the link is itself the entry to remove, not something met while walking a
  // tree.
  const std::string link = tree.link("lonely-link", tree.path("outside"));
  EXPECT_EQ(PermanentRemoval::remove(link), std::nullopt);
  EXPECT_TRUE(FS::exists(outside));
  // A missing entry is a failure here, whereas Cleaner::clean passes over a vanished path in
  // silence.
  EXPECT_NE(PermanentRemoval::remove(tree.path("missing")), std::nullopt);
}

TEST(PermanentRemoval, RefusesAnEntryThatIsNoLongerTheScannedOne) {
  TempTree tree;
  const std::string path = tree.file("file", "old");
  const auto identity = FileIdentity::of(path);
  const std::string other = tree.file("other", "new");
  // The path stays the same but now holds the other file, so only the identity read earlier can
  // tell them apart.
  std::filesystem::rename(other, path);
  EXPECT_NE(PermanentRemoval::remove(path, identity), std::nullopt);
  EXPECT_TRUE(FS::exists(path));
  // The identity of the file now in place is accepted, which shows that the refusal above came
  // from the mismatch and not from the file.
  EXPECT_EQ(PermanentRemoval::remove(path, FileIdentity::of(path)), std::nullopt);
  EXPECT_FALSE(FS::exists(path));
}

// A volume mounted inside a tree is not part of it: the walks that measure the tree stop at the
// mount point, so deleting the tree must not reach into the other volume either.
TEST(PermanentRemoval, LeavesAVolumeMountedInsideTheTreeAlone) {
  TempTree tree;
  tree.file("doomed/own", "x");
  const std::string mountPoint = tree.folder("doomed/volume");
  // The lambda runs with the tmpfs mounted and reports through its return value, which becomes the
  // status checked below.
  const int status = testing::inPrivateMount("tmpfs", mountPoint, [&] {
    std::ofstream(mountPoint + "/data") << "on another volume";
    std::filesystem::create_directories(mountPoint + "/folder");
    std::ofstream(mountPoint + "/folder/more") << "also";
    const auto failure = PermanentRemoval::remove(tree.path("doomed"));
    const bool kept = FS::exists(mountPoint + "/data") && FS::exists(mountPoint + "/folder/more");
    const bool ownGone = !FS::exists(tree.path("doomed/own"));
    // The first problem found decides the code. Success counts as wrong here because the mount
    // point keeps the tree from going away completely.
    return !failure ? 1 : !kept ? 2 : !ownGone ? 3 : 0;
  });
  if (status == testing::mountNotAllowed) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0) << "1: reported success, 2: the mounted volume was emptied, "
                          "3: the tree's own files were kept";
}

}  // namespace
}  // namespace ostrel
