#include "CleanKit/Model/ScanOptions.h"

#include "../TempTree.h"
#include "Platform/SystemPaths.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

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

// A project folder that is a network mount whose server stopped answering (one of the names, and
// one ending in ".com") is left out without asking it anything: the options are made on the
// window's thread, which would otherwise wait for ever. A folder beside it is still a root.
TEST(ScanOptions, DefaultRootsLeaveOutNetworkMountsWithoutAskingThem) {
  TempTree home;
  home.folder("projects");
  home.folder("gitlab.com");
  home.folder("code");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto projects = testing::StuckMount::mount(home.path("projects"));
    if (const auto* reason = std::get_if<std::string>(&projects)) return "skip: " + *reason;
    testing::StuckMount& stuck = *std::get<0>(projects);
    if (!testing::bindMount(home.path("projects"), home.path("gitlab.com"))) return "could not bind";
    std::vector<std::string> roots;
    if (const std::string asked =
            testing::askedWhile(stuck, [&] { roots = ScanOptions::defaultProjectRoots(home.root()); });
        !asked.empty())
      return "the default roots asked the stuck mount: " + asked;
    if (roots != std::vector<std::string>{home.path("code")}) return "roots: " + std::to_string(roots.size());
    return "";
  });
  testing::expectOutcome(outcome);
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
