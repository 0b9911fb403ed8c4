#include "CleanKit/Browser/BrowserSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "Browser/ScopedTools.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "Platform/SystemPaths.h"
#include "TempTree.h"

namespace ostrel::BrowserSession {
namespace {

using ChromeInspector::Tab;
using testing::fakeTool;
using testing::ScopedVariable;
using testing::TempTree;

std::string contents(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(BrowserSession, RestoresOnlyWhenEveryLastUsedProfileRestores) {
  struct Case {
    const char* name;
    std::optional<std::string> localState;
    std::map<std::string, std::string> preferences;  // profile -> Preferences file
    bool restores;
  };
  const std::string yes = R"({"session": {"restore_on_startup": 1}})";
  const std::string no = R"({"session": {"restore_on_startup": 5}})";
  const std::vector<Case> cases = {
      {"two profiles, the second does not restore",
       R"({"profile": {"last_active_profiles": ["Default", "Profile 2"]}})",
       {{"Default", yes}, {"Profile 2", no}},
       false},
      {"two profiles that both restore",
       R"({"profile": {"last_active_profiles": ["Default", "Profile 2"]}})",
       {{"Default", yes}, {"Profile 2", yes}},
       true},
      {"empty list, last used profile", R"({"profile": {"last_active_profiles": [], "last_used": "Work"}})",
       {{"Work", yes}, {"Default", no}},
       true},
      {"no Local State: Default", std::nullopt, {{"Default", yes}}, true},
      {"malformed Local State: Default", "{not json", {{"Default", yes}}, true},
      {"key missing", std::nullopt, {{"Default", R"({"session": {}})"}}, false},
      {"1 written as 1.0", std::nullopt, {{"Default", R"({"session": {"restore_on_startup": 1.0}})"}}, true},
      {"Preferences missing", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree home;
    const std::string base = "Library/Application Support/Microsoft Edge/";
    if (c.localState) home.file(base + "Local State", *c.localState);
    for (const auto& [profile, text] : c.preferences) home.file(base + profile + "/Preferences", text);
    EXPECT_EQ(restoresSession("Microsoft Edge", home.root()), c.restores);
    EXPECT_EQ(windows("Microsoft Edge", home.root()),
              c.restores ? Windows::restoresItself : Windows::ostrelReopensTabs);
  }
  TempTree home;
  EXPECT_FALSE(restoresSession("Safari", home.root()));
  EXPECT_EQ(windows("Safari", home.root()), Windows::unknown);
}

TEST(BrowserSession, SettingsFilesAreReadAgainOnlyWhenTheyChange) {
  TempTree home;
  const std::string path = home.file("Preferences", "{broken");
  TempTree::setTime(path, 1765000000);
  EXPECT_FALSE(json(path));
  // Same modification time: the cached answer (none) stands even though the text is good now.
  home.file("Preferences", R"({"session": {"restore_on_startup": 1}})");
  TempTree::setTime(path, 1765000000);
  EXPECT_FALSE(json(path));
  TempTree::setTime(path, 1765000100);
  ASSERT_TRUE(json(path));
  EXPECT_EQ((*json(path))["session"]["restore_on_startup"], 1);
  EXPECT_FALSE(json(home.path("missing")));
  EXPECT_FALSE(json(home.file("list", "[1, 2]")));
}

TEST(BrowserSession, GroupsAddressesByWindowInFirstSeenOrder) {
  const std::vector<Tab> tabs = {Tab{7, 1, "a", ""}, Tab{7, 2, "b", ""}, Tab{3, 1, "c", ""},
                                 Tab{7, 3, "d", ""}, Tab{7, 4, "", ""},  Tab{5, 1, "", ""}};
  EXPECT_EQ(group(tabs), (std::vector<std::vector<std::string>>{{"a", "b", "d"}, {"c"}}));
}

TEST(BrowserSession, WindowsAndSavedTabsHaveTheirJsonForm) {
  EXPECT_EQ(nlohmann::json(Windows::ostrelReopensTabs), "ostrelReopensTabs");
  EXPECT_EQ(nlohmann::json("restoresItself").get<Windows>(), Windows::restoresItself);
  EXPECT_THROW(nlohmann::json("later").get<Windows>(), std::exception);
  const Saved saved{"Chromium", dateFromSeconds(1772357400), {{"https://a.test/"}, {"b", "c"}}};
  EXPECT_EQ(saved.tabCount(), 3);
  EXPECT_EQ(nlohmann::json(saved)["saved"], "2026-03-01T09:30:00Z");
  EXPECT_EQ(nlohmann::json(saved).get<Saved>(), saved);
}

// The browser's scripting is an osascript that answers from files the test writes, and logs the
// scripts it was given; `open` logs its arguments.
class SessionWithScripting : public ::testing::Test {
 protected:
  TempTree tree;
  TempTree home;
  SystemPaths::Scope scope{{.home = home.root(), .proc = tree.folder("proc")}};
  ScopedVariable osascript{"OSTREL_OSASCRIPT",
                           fakeTool(tree, "bin/osascript",
                                    "printf '%s\\n---\\n' \"$4\" >> '" + tree.path("scripts") +
                                        "'\ncase \"$4\" in\n"
                                        "  *'Window().make()'*) cat '" +
                                        tree.path("rebuild") + "' ;;\n  *'windows.length'*) cat '" + tree.path("probe") +
                                        "' ;;\n  *) cat '" + tree.path("listing") + "' || exit 1 ;;\nesac")};
  ScopedVariable open{"OSTREL_OPEN", fakeTool(tree, "bin/open",
                                              "echo \"$@\" >> '" + tree.path("opened") + "'\nexit $(cat '" +
                                                  tree.path("open-status") + "')")};
  double clock = 0;
  int sleeps = 0;
  Waiting waiting{[this] { return clock; }, [this](double seconds) {
                    ++sleeps;
                    clock += seconds;
                  }};

  int scriptsRun() {
    const auto log = contents(tree.path("scripts"));
    int count = 0;
    for (auto at = log.find("\n---\n"); at != std::string::npos; at = log.find("\n---\n", at + 1)) ++count;
    return count;
  }
};

TEST_F(SessionWithScripting, SavesTheTabsForTheOwnerOnly) {
  tree.file("listing", R"([[7, 1, [["https://a.test/x?token=1", "A", "1"], ["", "blank", "2"]]], [9, 1, [["https://b.test/", "B", "3"]]]])");
  const auto saved = save("Chromium", home.root());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->windows, (std::vector<std::vector<std::string>>{{"https://a.test/x?token=1"}, {"https://b.test/"}}));
  const auto file = backupURL(home.root());
  EXPECT_EQ(file, home.path("Library/Application Support/Ostrel/restart-tabs.json"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto text = contents(file);
  EXPECT_NE(text.find("\"https:\\/\\/a.test\\/x?token=1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"app\": \"Chromium\""), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text).get<Saved>().windows, saved->windows);
}

TEST_F(SessionWithScripting, ATabListThatCannotBeReadSavesNothing) {
  home.file("Library/Application Support/Ostrel/restart-tabs.json", "earlier");
  EXPECT_FALSE(save("Chromium", home.root()));  // the listing fails (no answer file)
  EXPECT_EQ(contents(home.path("Library/Application Support/Ostrel/restart-tabs.json")), "earlier");
}

TEST_F(SessionWithScripting, ReopensOnceTheBrowserAnswersAndForgetsTheBackup) {
  tree.file("listing", R"([[7, 1, [["https://a.test/", "A", "1"], ["https://b.test/", "B", "2"]]]])");
  const auto saved = save("Chromium", home.root());
  ASSERT_TRUE(saved);
  tree.file("probe", "0\n");
  tree.file("rebuild", " ok \n");

  EXPECT_TRUE(reopen(*saved, home.root(), waiting));

  EXPECT_EQ(sleeps, 0);
  EXPECT_FALSE(std::filesystem::exists(backupURL(home.root())));
  const auto scripts = contents(tree.path("scripts"));
  EXPECT_NE(scripts.find("const app = Application(\"Chromium\"); app.running() ? String(app.windows.length) : 'no'"),
            std::string::npos);
  EXPECT_NE(scripts.find("const wins = [[\"https://a.test/\",\"https://b.test/\"]];\nfor (const urls of wins) {\n"
                         "  app.Window().make();\n  const w = app.windows[0];\n  w.activeTab.url = urls[0];\n"
                         "  for (const u of urls.slice(1)) w.tabs.push(app.Tab({url: u}));\n}\n'ok'"),
            std::string::npos)
      << scripts;
  EXPECT_FALSE(std::filesystem::exists(tree.path("opened")));
}

TEST_F(SessionWithScripting, WaitsHalfAMinuteThenFallsBackToOpen) {
  const Saved saved{"Chromium", dateFromSeconds(1772357400), {{"a", "b"}, {"c"}}};
  tree.file("probe", "no");
  tree.file("rebuild", "error");
  tree.file("open-status", "0");
  home.file("Library/Application Support/Ostrel/restart-tabs.json", nlohmann::json(Saved{"Chromium", {}, {{"x"}}}).dump());

  EXPECT_TRUE(reopen(saved, home.root(), waiting));

  EXPECT_EQ(sleeps, 30);
  EXPECT_EQ(contents(tree.path("opened")), "-a Chromium a b c\n");
  // Another save's backup is not this one's to remove.
  EXPECT_TRUE(std::filesystem::exists(backupURL(home.root())));

  tree.file("open-status", "1");
  EXPECT_FALSE(reopen(saved, home.root(), waiting));
}

TEST_F(SessionWithScripting, NothingToReopenRunsNothing) {
  EXPECT_TRUE(reopen(Saved{"Chromium", {}, {}}, home.root(), waiting));
  EXPECT_EQ(scriptsRun(), 0);
}

}  // namespace
}  // namespace ostrel::BrowserSession
