#include "Platform/Bundle/OstrelInstall.h"

#include "Platform/SystemPaths.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace ostrel {
namespace {

// A system root and a home of their own, in which applications are laid out as an install or a
// build leaves them.
class OstrelInstallTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder world;
  std::filesystem::path root = world.mkdir("root");
  std::filesystem::path home = world.mkdir("home");
  SystemPaths::Scope scope{{.root = root, .home = home}};

  // An application folder with its program at `app`.
  static std::filesystem::path placeApp(const std::filesystem::path& app) {
    const auto program = app / "Contents/MacOS/Ostrel";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file("/bin/true", program);
    return app;
  }
};

TEST_F(OstrelInstallTest, FindsTheRunningInstallFirstThenTheUsersOwnThenTheSystems) {
  const auto build = placeApp(world.path() / "clone/build-run/Ostrel.app");
  EXPECT_EQ(OstrelInstall::installed(build), std::nullopt) << "a build folder is no install";
  EXPECT_EQ(OstrelInstall::installed(std::nullopt), std::nullopt);

  // In the order the desktop's menu prefers their entries; each one found only once it has its
  // program.
  const std::vector<std::filesystem::path> places = {
      home / ".local/lib/ostrel/Ostrel.app", root / "usr/local/lib/ostrel/Ostrel.app",
      root / "usr/lib/ostrel/Ostrel.app", root / "Applications/Ostrel.app", home / "Applications/Ostrel.app"};
  EXPECT_EQ(OstrelInstall::places(), places);
  std::filesystem::create_directories(places[0] / "Contents/MacOS");  // without its program
  for (auto place = places.rbegin(); place + 1 != places.rend(); ++place) {
    placeApp(*place);
    EXPECT_EQ(OstrelInstall::installed(build), *place) << place->string();
  }
  EXPECT_EQ(OstrelInstall::installed(build), places[1]) << "a folder without its program is no install";
  std::filesystem::copy_file("/bin/true", places[0] / "Contents/MacOS/Ostrel");
  EXPECT_EQ(OstrelInstall::installed(build), places[0]);

  // The running application is the one used when it is an install itself, whatever else is.
  EXPECT_EQ(OstrelInstall::installed(places[3]), places[3]);
}

TEST_F(OstrelInstallTest, AnInstallElsewhereIsKnownByItsMenuEntry) {
  const auto app = placeApp(world.path() / "opt/tools/lib/ostrel/Ostrel.app");
  EXPECT_FALSE(OstrelInstall::isInstalled(app));
  world.write("opt/tools/share/applications/dev.ostrel.app.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(OstrelInstall::isInstalled(app));
  EXPECT_EQ(OstrelInstall::installed(app), app);

  // The same layout under another name, or with a folder in place of the entry, is not one.
  const auto renamed = placeApp(world.path() / "opt/tools/lib/ostrel/Other.app");
  EXPECT_FALSE(OstrelInstall::isInstalled(renamed));
  const auto build = placeApp(world.path() / "build/lib/ostrel/Ostrel.app");
  world.mkdir("build/share/applications/dev.ostrel.app.desktop");
  EXPECT_FALSE(OstrelInstall::isInstalled(build));
}

TEST_F(OstrelInstallTest, InstallFoldersOfEveryUserAndOfTheSystem) {
  const std::string r = root.string();
  struct Case {
    std::string path;
    bool inInstall;
  };
  const std::vector<Case> cases = {
      {r + "/Applications/Ostrel.app/Contents/Helpers/ostrel-helper", true},
      {r + "/usr/local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", true},
      {r + "/usr/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", true},
      {r + "/home/ana/.local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", true},
      {r + "/home/ana/Applications/Ostrel.app/h", true},
      {r + "/Users/ana/Applications/Ostrel.app/h", true},
      {r + "/root/.local/lib/ostrel/Ostrel.app/h", true},
      {r + "/home/ana/src/ostrel/build-run/Ostrel.app/Contents/Helpers/ostrel-helper", false},
      {r + "/home/ana/.local/lib/other/h", false},
      {r + "/home/.local/lib/ostrel/h", false},
      {r + "/Users/Applications/h", false},
      {r + "/usr/local/lib/h", false},
      {r + "/opt/tools/lib/ostrel/Ostrel.app/h", false},
      {r + "/Volumes/Ostrel/Ostrel.app/h", false},
      {r + "/Applications/AppTranslocation/x/h", false},
      {"/usr/local/lib/ostrel/Ostrel.app/h", false},  // outside the system root
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OstrelInstall::inInstallFolder(c.path), c.inInstall) << c.path;
  }
}

}  // namespace
}  // namespace ostrel
