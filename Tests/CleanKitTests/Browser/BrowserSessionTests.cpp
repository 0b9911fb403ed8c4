#include "CleanKit/Browser/BrowserSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Model/CleanKitError.h"
#include "TempTree.h"

namespace ostrel {
namespace {

using Windows = BrowserSession::Windows;

const std::string restores = R"({"session": {"restore_on_startup": 1}})";
const std::string opensNewTab = R"({"session": {"restore_on_startup": 5}})";

TEST(ChromeInspector, SupportsTheChromiumFamilyByExactName) {
  EXPECT_TRUE(ChromeInspector::isBrowser("Google Chrome"));
  EXPECT_TRUE(ChromeInspector::isBrowser("Brave Browser"));
  for (const char* name : {"google chrome", "Safari", "Arc", "", "Google Chrome "})
    EXPECT_FALSE(ChromeInspector::isBrowser(name)) << name;
  EXPECT_EQ(ChromeInspector::profileDirs.size(), 7u);
}

TEST(BrowserSession, RestoresOnlyWhenEveryLastActiveProfileDoes) {
  struct Row {
    const char* name;
    std::optional<std::string> localState;
    std::map<std::string, std::string> preferences;
    Windows windows;
  };
  const Row rows[] = {
      {"no Local State: Default decides", std::nullopt, {{"Default", restores}}, Windows::restoresItself},
      {"no settings at all", std::nullopt, {}, Windows::ostrelReopensTabs},
      {"two active, the second does not restore",
       R"({"profile": {"last_active_profiles": ["Profile 1", "Profile 2"], "last_used": "Profile 1"}})",
       {{"Profile 1", restores}, {"Profile 2", opensNewTab}},
       Windows::ostrelReopensTabs},
      {"two active, both restore",
       R"({"profile": {"last_active_profiles": ["Profile 1", "Profile 2"]}})",
       {{"Profile 1", restores}, {"Profile 2", restores}, {"Default", opensNewTab}},
       Windows::restoresItself},
      {"empty active list: the last used one",
       R"({"profile": {"last_active_profiles": [], "last_used": "Work"}})",
       {{"Work", restores}, {"Default", opensNewTab}},
       Windows::restoresItself},
      {"a setting without its key",
       std::nullopt,
       {{"Default", R"({"session": {}})"}},
       Windows::ostrelReopensTabs},
      {"malformed Local State: Default", "{not json", {{"Default", restores}}, Windows::restoresItself},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempTree home;
    const std::string base = "Library/Application Support/BraveSoftware/Brave-Browser/";
    if (row.localState) home.file(base + "Local State", *row.localState);
    for (const auto& [profile, text] : row.preferences) home.file(base + profile + "/Preferences", text);
    EXPECT_EQ(BrowserSession::windows("Brave Browser", home.root()), row.windows);
    EXPECT_EQ(BrowserSession::restoresSession("Brave Browser", home.root()),
              row.windows == Windows::restoresItself);
  }
  testing::TempTree home;
  home.file("Library/Application Support/Safari/Default/Preferences", restores);
  EXPECT_EQ(BrowserSession::windows("Safari", home.root()), Windows::unknown);
  EXPECT_FALSE(BrowserSession::restoresSession("Safari", home.root()));
}

TEST(BrowserSession, SettingsAreParsedAgainOnlyWhenTheirTimeMoves) {
  testing::TempTree home;
  const std::string file = home.file("settings.json", restores);
  testing::TempTree::setTime(file, 1'700'000'000);
  EXPECT_TRUE(BrowserSession::json(file));
  home.file("settings.json", "{broken");
  testing::TempTree::setTime(file, 1'700'000'000);
  EXPECT_TRUE(BrowserSession::json(file)) << "same time: answered from the cache";
  testing::TempTree::setTime(file, 1'700'000'100);
  EXPECT_FALSE(BrowserSession::json(file)) << "a new time: read again";
  home.file("settings.json", restores);
  testing::TempTree::setTime(file, 1'700'000'100);
  EXPECT_FALSE(BrowserSession::json(file)) << "the cached nothing of a malformed file";
  EXPECT_FALSE(BrowserSession::json(home.path("missing.json")));
  home.file("list.json", "[1, 2]");
  EXPECT_FALSE(BrowserSession::json(home.path("list.json"))) << "only an object counts";
}

TEST(BrowserSession, WindowsTravelAsTheirCaseNames) {
  EXPECT_EQ(nlohmann::json(Windows::ostrelReopensTabs), "ostrelReopensTabs");
  EXPECT_EQ(nlohmann::json("restoresItself").get<Windows>(), Windows::restoresItself);
  EXPECT_THROW(nlohmann::json("restores").get<Windows>(), CleanKitError);
}

TEST(BrowserSession, SavedTabsTravelWithAnIsoDateAndNeedEveryKey) {
  BrowserSession::Saved saved;
  saved.app = "Google Chrome";
  saved.saved = dateFromSeconds(1'772'357'400);
  saved.windows = {{"https://example.com/", "https://example.org/a"}, {}};
  const nlohmann::json json = saved;
  EXPECT_EQ(json, nlohmann::json::parse(R"({"app": "Google Chrome", "saved": "2026-03-01T09:30:00Z",
                                            "windows": [["https://example.com/", "https://example.org/a"], []]})"));
  const auto back = json.get<BrowserSession::Saved>();
  EXPECT_EQ(back.app, saved.app);
  EXPECT_EQ(secondsSince1970(back.saved), 1'772'357'400);
  EXPECT_EQ(back.windows, saved.windows);

  for (const char* bad : {R"({"saved": "2026-03-01T09:30:00Z", "windows": []})",
                          R"({"app": "Chrome", "saved": "yesterday", "windows": []})",
                          R"({"app": "Chrome", "saved": "2026-03-01T09:30:00Z", "windows": ["one"]})",
                          R"({"app": "Chrome", "saved": "2026-03-01T09:30:00Z", "windows": [[1]]})"}) {
    EXPECT_THROW(nlohmann::json::parse(bad).get<BrowserSession::Saved>(), CleanKitError) << bad;
  }
  EXPECT_EQ(BrowserSession::backupURL("/home/u"),
            "/home/u/Library/Application Support/Ostrel/restart-tabs.json");
}
}  // namespace
}  // namespace ostrel
