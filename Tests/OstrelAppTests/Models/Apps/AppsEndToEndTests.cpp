#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"

#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "CleanKitTests/Scanners/FakeTool.h"
#include "CleanKitTests/Uninstaller/LinuxAppWorld.h"
#include "Support/AppsFakes.h"
#include "Support/FakeTasks.h"
#include "Support/LanguageScope.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel::testing {
namespace {

// The page model over the real uninstaller, in a fixture system with a fake Trash: what a person
// sees when they uninstall an app or remove the data of an app that is gone.
class AppsEndToEnd : public ::testing::Test {
 protected:
  ~AppsEndToEnd() override { tasks->discard(); }
  AppsModel& model() {
    if (!model_)
      model_ = std::make_unique<AppsModel>(
          AppsModel::Parts{tasks, AppsActions::live(), world.home, [this] { return world.now; }});
    return *model_;
  }
  const InstalledApp& app(const std::string& name) {
    const auto& apps = model().apps();
    auto found =
        std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& a) { return a.name == name; });
    if (found == apps.end()) throw std::runtime_error(name + " is not listed");
    return *found;
  }

  LinuxAppWorld world;
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  // The metadata search finds no application: what our stand-in finds in a fixture system is tested
  // with the uninstaller, and a sanitizer build of it cannot promise to answer within the page's
  // 5 s on a loaded machine, where a script does.
  ScopedVariable tool{"OSTREL_MDFIND", FakeTools::script(world.tree.path("bin/mdfind"), "exit 0")};
  ScopedVariable root{"OSTREL_SYSTEM_ROOT", world.root};
  ScopedVariable home{"OSTREL_HOME", world.home};

 private:
  std::unique_ptr<AppsModel> model_;
};

TEST_F(AppsEndToEnd, UninstallingAnAppMovesItAndItsLeftoversToTheTrash) {
  const std::string bundle = world.application("Sketchpad.app", "com.sketchpad.mac");
  world.application("Other.app", "com.other.mac");
  const std::string support = world.folder("Library/Application Support/Sketchpad");
  world.file("Library/Application Support/Sketchpad/brushes.db", 50'000);
  const std::string cache = world.file("Library/Caches/com.sketchpad.mac", 7'000);

  model().load(false);
  tasks->run();
  ASSERT_EQ(model().apps().size(), 2u);
  EXPECT_FALSE(model().loading());
  EXPECT_EQ(model().measured(), 2);
  const InstalledApp sketchpad = app("Sketchpad");
  EXPECT_GT(sketchpad.bytes, 0);
  ASSERT_EQ(sketchpad.leftovers.size(), 2u);

  model().review(sketchpad);
  tasks->run();
  ASSERT_TRUE(model().plan());
  EXPECT_FALSE(model().plan()->blocked);
  EXPECT_EQ(model().plan()->paths, (std::vector<std::string>{bundle, support, cache}));

  model().uninstall(*model().plan());
  tasks->run();
  EXPECT_EQ(world.trash.moved(), (std::vector<std::string>{bundle, support, cache}));
  EXPECT_FALSE(FS::exists(bundle));
  ASSERT_TRUE(model().outcome());
  EXPECT_TRUE(model().outcome()->starts_with("Moved ")) << *model().outcome();
  EXPECT_EQ(model().outcome()->find("Not moved"), std::string::npos) << *model().outcome();
  ASSERT_EQ(model().apps().size(), 1u);
  EXPECT_EQ(model().apps()[0].name, "Other");
  EXPECT_EQ(world.logged().size(), 3u) << "each move is in the removal log";
}

TEST_F(AppsEndToEnd, TheDataOfAnAppThatIsGoneIsFoundAndMovedOnceTicked) {
  world.application("Present.app", "com.present.mac");
  const std::string gone = world.folder("Library/Application Support/com.gone.mac");
  world.file("Library/Application Support/com.gone.mac/store", 2'000'000);
  world.age(gone, 90 * ScanHome::day);
  const std::string present = world.file("Library/Caches/com.present.mac", 2'000'000);
  world.age(present, 90 * ScanHome::day);

  model().scanOrphans();
  tasks->run();
  ASSERT_TRUE(model().orphans());
  EXPECT_FALSE(model().orphansFailure());
  ASSERT_EQ(model().orphans()->size(), 1u) << "the installed app's data is not offered";
  EXPECT_EQ(model().orphans()->at(0).bundleID, "com.gone.mac");

  model().setSelectedOrphans({"com.gone.mac"});
  model().removeOrphans();
  tasks->run();
  EXPECT_EQ(world.trash.moved(), std::vector<std::string>{gone});
  EXPECT_TRUE(model().orphans()->empty());
  EXPECT_TRUE(model().selectedOrphans().empty());
  EXPECT_TRUE(FS::exists(present));
}

// A Linux user's home: the page lists what they installed, knows which Flatpak runs, and
// uninstalls an AppImage with its files, leaving what is only named like it.
TEST_F(AppsEndToEnd, ALinuxUsersAppsAreListedRunningAndUninstalled) {
  const std::string notes = world.flatpak("user", "com.example.Notes", "Notes", "2.1");
  const std::string viewer = world.flatpak("system", "org.example.Viewer", "Viewer");
  const std::string tool = world.appImage("Applications/Tool-1.0-x86_64.AppImage");
  const std::string config = world.folder(".config/Tool");
  world.file(".config/Tool/settings.json", 3'000);
  world.packageApp("chromium", "Name=Chromium\nExec=/usr/bin/chromium\n", "chromium");
  world.sandbox("org.example.Viewer");

  model().load(false);
  tasks->run();
  std::vector<std::string> names;
  for (const InstalledApp& listed : model().apps()) names.push_back(listed.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Chromium", "Notes", "Tool", "Viewer"}));
  EXPECT_EQ(model().running(), (std::set<std::string>{viewer}));
  EXPECT_FALSE(app("Notes").protection);
  EXPECT_TRUE(app("Chromium").protection);

  model().review(app("Tool"));
  tasks->run();
  ASSERT_TRUE(model().plan());
  EXPECT_EQ(model().plan()->paths, (std::vector<std::string>{tool}));
  ASSERT_TRUE(model().plan()->kept);
  EXPECT_EQ(model().plan()->kept->front().path, config);
  EXPECT_EQ(model().plan()->kept->front().namedBecause(), NamedBecause::nameAlike);
  model().uninstall(*model().plan());
  tasks->run();
  EXPECT_EQ(world.trash.moved(), (std::vector<std::string>{tool}));
  EXPECT_TRUE(std::filesystem::exists(config));
  EXPECT_THROW(app("Tool"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::exists(notes));
}

// An uninstall that leaves part of an app in place (its folder, what a record of the install does
// not list, written there after the app was installed) takes its entries: the app is no longer
// installed, and its card goes at once.
TEST_F(AppsEndToEnd, AnAppWhoseUninstallLeavesNamedPartsLeavesTheListAtOnce) {
  const std::string server = world.folder("opt/mc-server");
  world.file("opt/mc-server/server.jar", 40'000);
  const std::string start = world.program("opt/mc-server/start.sh");
  const std::string level = world.file("opt/mc-server/world/level.dat", 900);
  world.age(server + "/world", -2 * 3600.0);  // played after it was unpacked
  world.entry("mc-server", "Type=Application\nName=MC Server\nExec=" + start + "\n");
  world.application("Other.app", "com.other.mac");

  model().load(false);
  tasks->run();
  model().review(app("MC Server"));
  tasks->run();
  ASSERT_TRUE(model().plan());
  EXPECT_FALSE(model().plan()->blocked);
  model().uninstall(*model().plan());
  tasks->run();
  EXPECT_TRUE(std::filesystem::exists(level));
  EXPECT_FALSE(std::filesystem::exists(world.home + "/.local/share/applications/mc-server.desktop"));
  EXPECT_THROW(app("MC Server"), std::runtime_error) << "its entry is gone: it is no longer installed";
  ASSERT_EQ(model().apps().size(), 1u);
}

// A program installed in the data folder of a home, as the home is given and through a link to it:
// its card's file list names the folder once, spelled as the home is, at the size the program has;
// what the card lists as taken adds up to its total, and the confirmation gives the folder that
// size too.
TEST_F(AppsEndToEnd, AProgramsFolderIsOnePlaceOfOneSizeOnItsCard) {
  world.file(".local/share/zeta/lib.so", 40'000);
  world.file(".local/share/zeta/saves/one.dat", 900);
  world.program(".local/share/zeta/zeta");
  const std::string link = world.tree.path("home-link");
  std::filesystem::create_directory_symlink(world.home, link);
  for (const std::string& home : {world.home, link}) {
    SCOPED_TRACE(home);
    world.entry("zeta", "Type=Application\nName=Zeta\nExec=" + home + "/.local/share/zeta/zeta\n");
    ScopedVariable given{"OSTREL_HOME", home};
    auto work = std::make_shared<FakeTasks>();
    AppsModel apps(AppsModel::Parts{work, AppsActions::live(), home, [this] { return world.now; }});
    apps.load(false);
    work->run();
    ASSERT_EQ(apps.apps().size(), 1u);
    const InstalledApp zeta = apps.apps().front();
    const std::string folder = home + "/.local/share/zeta";
    EXPECT_EQ(zeta.path, folder);
    ASSERT_GT(zeta.bytes, 40'000);

    const AppsPageRules::FileList files = AppsPageRules::fileList(zeta);
    std::vector<AppsPageRules::FileLine> all = files.taken;
    all.insert(all.end(), files.personal.begin(), files.personal.end());
    all.insert(all.end(), files.named.begin(), files.named.end());
    std::int64_t taken = 0;
    for (const auto& line : files.taken) taken += line.bytes;
    EXPECT_EQ(taken, AppsOrder::total(zeta));
    ASSERT_EQ(files.taken.size(), 1u);
    EXPECT_EQ(files.taken.front().path, home + "/.local/share/applications/zeta.desktop");
    EXPECT_EQ(files.named, (std::vector<AppsPageRules::FileLine>{{folder, zeta.bytes}}));
    for (const auto& line : all) EXPECT_TRUE(line.path.starts_with(home + "/")) << line.path;

    apps.review(zeta);
    work->run();
    ASSERT_TRUE(apps.plan());
    ASSERT_TRUE(apps.plan()->kept);
    ASSERT_EQ(apps.plan()->kept->size(), 1u);
    EXPECT_EQ(apps.plan()->kept->front().path, folder);
    EXPECT_EQ(apps.plan()->kept->front().bytes, apps.plan()->app.bytes);
    work->discard();
  }
}

// The language changed in the settings: the list shown is worded again as the page asks for it
// (localized names, why an app cannot be uninstalled here), with its measurements kept.
TEST_F(AppsEndToEnd, AListShownInAnotherLanguageIsWordedAgainWithoutMeasuringIt) {
  LanguageScope english(Language::english);
  world.flatpak("user", "org.gnome.TextEditor", "Text Editor", "", "文本编辑器");
  world.packageApp("chromium", "Name=Chromium Web Browser\nName[zh_CN]=Chromium 网页浏览器\nExec=/usr/bin/chromium\n",
                   "chromium");
  model().load(false);
  tasks->run();
  const std::int64_t editorBytes = app("Text Editor").bytes;
  ASSERT_GT(editorBytes, 0);
  EXPECT_EQ(app("Chromium Web Browser").protection, "from a system package: remove it with sudo apt remove chromium");

  LanguageScope chinese(Language::simplifiedChinese);
  model().load(true);  // the page, made again in the new language, is shown
  tasks->run();
  EXPECT_EQ(app("文本编辑器").bytes, editorBytes);
  EXPECT_EQ(app("Chromium 网页浏览器").protection, "来自系统软件包：请用 sudo apt remove chromium 移除");
  EXPECT_EQ(model().measured(), 2);
}

TEST_F(AppsEndToEnd, WithoutTheMetadataSearchNothingIsOfferedAndThePageIsToldWhy) {
  const std::string gone = world.folder("Library/Application Support/com.gone.mac");
  world.file("Library/Application Support/com.gone.mac/store", 2'000'000);
  world.age(gone, 90 * ScanHome::day);
  ScopedVariable missing("OSTREL_MDFIND", world.tree.path("no-such-mdfind"));
  model().scanOrphans();
  tasks->run();
  ASSERT_TRUE(model().orphans());
  EXPECT_TRUE(model().orphans()->empty());
  ASSERT_TRUE(model().orphansFailure());
  EXPECT_TRUE(model().orphansFailure()->starts_with("Installed apps could not be searched: "))
      << *model().orphansFailure();
}

TEST(AppsModelRunning, AnAppCountsAsRunningWhenAProcessRunsFromItsBundle) {
  AppWorld world;
  const std::string busy = world.application("Busy.app", "com.busy.mac");
  world.application("Idle.app", "com.idle.mac");
  RunningProgram program(busy + "/Contents/MacOS/Busy");
  auto apps = AppUninstaller::installed(world.home);
  EXPECT_EQ(AppsModel::runningPaths(apps), std::set<std::string>{busy});
  EXPECT_EQ(AppsModel::runningPaths(apps, ProcessTable{}), std::set<std::string>{});
}

}  // namespace
}  // namespace ostrel::testing
