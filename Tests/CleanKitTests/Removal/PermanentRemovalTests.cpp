#include "CleanKit/Removal/PermanentRemoval.h"

#include "../TempTree.h"
#include "AgentCore/Files/FileIdentity.h"
#include "CleanKit/FileSystem/FS.h"

#include <gtest/gtest.h>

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

  const std::string link = tree.link("lonely-link", tree.path("outside"));
  EXPECT_EQ(PermanentRemoval::remove(link), std::nullopt);
  EXPECT_TRUE(FS::exists(outside));
  EXPECT_NE(PermanentRemoval::remove(tree.path("missing")), std::nullopt);
}

TEST(PermanentRemoval, RefusesAnEntryThatIsNoLongerTheScannedOne) {
  TempTree tree;
  const std::string path = tree.file("file", "old");
  const auto identity = FileIdentity::of(path);
  const std::string other = tree.file("other", "new");
  std::filesystem::rename(other, path);
  EXPECT_NE(PermanentRemoval::remove(path, identity), std::nullopt);
  EXPECT_TRUE(FS::exists(path));
  EXPECT_EQ(PermanentRemoval::remove(path, FileIdentity::of(path)), std::nullopt);
  EXPECT_FALSE(FS::exists(path));
}

}  // namespace
}  // namespace ostrel
