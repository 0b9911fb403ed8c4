#include "CleanKit/Model/ScanOptions.h"

#include "../TempTree.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::TempTree;

TEST(ScanOptions, DefaultRootsTakeRealFoldersOnceAndDropLinksAndFiles) {
  TempTree home;
  home.folder("Sites");
  home.link("Developer", home.path("Sites"));
  home.file("src");
  home.folder("example.org");
  home.folder("Code/inner");
  home.link("code", home.path("Code"));
  EXPECT_EQ(ScanOptions::defaultProjectRoots(home.root()),
            (std::vector<std::string>{home.path("Code"), home.path("Sites"), home.path("example.org")}));
}

TEST(ScanOptions, DefaultsScanEverything) {
  TempTree home;
  SystemPaths::Scope scope({.home = home.root()});
  const ScanOptions options;
  EXPECT_TRUE(options.discoverProjectRoots);
  EXPECT_EQ(options.categories.size(), 9u);
  EXPECT_EQ(options.olderThanDays, 30);
  EXPECT_EQ(options.home, home.root());
}

}  // namespace
}  // namespace ostrel
