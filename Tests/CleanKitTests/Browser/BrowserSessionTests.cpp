/*
 * Covers how a browser's windows come back after a restart: whether the browser restores them
 * itself, judged from its settings files, and otherwise how its tabs are saved to a backup and
 * reopened. The first tests work on settings and JSON in temporary home folders. The later ones
 * replace osascript and open with scripts that log their input and answer from files, and time
 * with a fake clock. A save writes the backup, and a reopen probes the browser, rebuilds its
 * windows or falls back to open.
 */
#include "CleanKit/Browser/BrowserSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Model/CleanKitError.h"
#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"
#include "Scanners/FakeTool.h"
#include "Support/FifoInPlace.h"
#include "Support/ScopedVariable.h"
#include "TempTree.h"

namespace ostrel {
namespace {

using Windows = BrowserSession::Windows;

// The two texts differ only in this number, so a row's outcome rests on it alone.
const std::string restores = R"({"session": {"restore_on_startup": 1}})";
const std::string opensNewTab = R"({"session": {"restore_on_startup": 5}})";

TEST(ChromeInspector, SupportsTheChromiumFamilyByExactName) {
  EXPECT_TRUE(ChromeInspector::isBrowser("Google Chrome"));
  EXPECT_TRUE(ChromeInspector::isBrowser("Brave Browser"));
  // Near misses in case and trailing space are refused too, since the match is on the exact name.
  for (const char* name : {"google chrome", "Safari", "Arc", "", "Google Chrome "})
    EXPECT_FALSE(ChromeInspector::isBrowser(name)) << name;
}

TEST(BrowserSession, RestoresOnlyWhenEveryLastActiveProfileDoes) {
  struct Row {
    const char* name;
    // Empty means that no Local State file is written, which is a different case from a malformed
    // one.
    std::optional<std::string> localState;
    std::map<std::string, std::string> preferences;
    Windows windows;
  };
  // The profiles that count are the last active ones, or the last used one if that list is empty,
  // or Default if neither is known. All of them must restore, so one that does not is enough to
  // have the tabs reopened. Where Default is not meant to count, it holds the opposite setting, so
  // wrongly consulting it would turn the row's result around.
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
    // A new home for each row, so no profile written for one row can decide another.
    testing::TempTree home;
    const std::string base = ".config/BraveSoftware/Brave-Browser/";
    if (row.localState) home.file(base + "Local State", *row.localState);
    for (const auto& [profile, text] : row.preferences) home.file(base + profile + "/Preferences", text);
    EXPECT_EQ(BrowserSession::windows("Brave Browser", home.root()), row.windows);
    EXPECT_EQ(BrowserSession::restoresSession("Brave Browser", home.root()),
              row.windows == Windows::restoresItself);
  }
  testing::TempTree home;
  // These settings would restore if they were read, so the unknown below comes from the browser's
  // name and not from a missing file.
  home.file(".config/Safari/Default/Preferences", restores);
  EXPECT_EQ(BrowserSession::windows("Safari", home.root()), Windows::unknown);
  EXPECT_FALSE(BrowserSession::restoresSession("Safari", home.root()));
}

TEST(BrowserSession, SettingsAreParsedAgainOnlyWhenTheirTimeMoves) {
  testing::TempTree home;
  const std::string file = home.file("settings.json", restores);
  testing::TempTree::setTime(file, 1'700'000'000);
  EXPECT_TRUE(BrowserSession::json(file));
  // The new text also has another length, so the next check shows that time alone decides whether
  // the file is read again.
  home.file("settings.json", "{broken");
  testing::TempTree::setTime(file, 1'700'000'000);
  EXPECT_TRUE(BrowserSession::json(file)) << "same time: answered from the cache";
  testing::TempTree::setTime(file, 1'700'000'100);
  EXPECT_FALSE(BrowserSession::json(file)) << "a new time: read again";
  home.file("settings.json", restores);
  // Writing the file moved its time, so it is set back to the one the failed parse was remembered
  // under.
  testing::TempTree::setTime(file, 1'700'000'100);
  EXPECT_FALSE(BrowserSession::json(file)) << "the cached nothing of a malformed file";
  EXPECT_FALSE(BrowserSession::json(home.path("missing.json")));
  home.file("list.json", "[1, 2]");
  EXPECT_FALSE(BrowserSession::json(home.path("list.json"))) << "only an object counts";
}

// A browser's settings file that is a FIFO or a link to a device is not waited on nor read.
TEST(BrowserSession, SettingsThatAreNoRegularFileAreNotWaitedOnNorRead) {
  testing::TempTree home;
  // Starts as an object, so finding it empty afterwards proves that the call returned and gave
  // nothing.
  std::optional<nlohmann::json> fromFifo = nlohmann::json::object();
  // Opening a FIFO for reading normally blocks until a writer appears, so the helper checks that
  // the call comes back at all.
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(
      home.path("Preferences"), [&] { fromFifo = BrowserSession::json(home.path("Preferences")); }));
  EXPECT_FALSE(fromFifo);
  // Reading this device never reaches an end, so the file type has to be checked through the link
  // before any read.
  std::filesystem::create_symlink("/dev/zero", home.path("Local State"));
  EXPECT_FALSE(BrowserSession::json(home.path("Local State")));
}

TEST(BrowserSession, WindowsTravelAsTheirCaseNames) {
  EXPECT_EQ(nlohmann::json(Windows::ostrelReopensTabs), "ostrelReopensTabs");
  EXPECT_EQ(nlohmann::json("restoresItself").get<Windows>(), Windows::restoresItself);
  // An unknown name is an error and does not fall back to one of the cases.
  EXPECT_THROW(nlohmann::json("restores").get<Windows>(), CleanKitError);
}

TEST(BrowserSession, SavedTabsTravelWithAnIsoDateAndNeedEveryKey) {
  BrowserSession::Saved saved;
  saved.app = "Google Chrome";
  saved.saved = dateFromSeconds(1'772'357'400);
  // The second window has no tabs and must survive the round trip as an empty list.
  saved.windows = {{"https://example.com/", "https://example.org/a"}, {}};
  const nlohmann::json json = saved;
  EXPECT_EQ(json, nlohmann::json::parse(R"({"app": "Google Chrome", "saved": "2026-03-01T09:30:00Z",
                                            "windows": [["https://example.com/", "https://example.org/a"], []]})"));
  const auto back = json.get<BrowserSession::Saved>();
  EXPECT_EQ(back.app, saved.app);
  EXPECT_EQ(secondsSince1970(back.saved), 1'772'357'400);
  EXPECT_EQ(back.windows, saved.windows);

  // Each text breaks one rule: no app, a date that is not ISO, a window that is not a list, and an
  // address that is not a string.
  for (const char* bad : {R"({"saved": "2026-03-01T09:30:00Z", "windows": []})",
                          R"({"app": "Chrome", "saved": "yesterday", "windows": []})",
                          R"({"app": "Chrome", "saved": "2026-03-01T09:30:00Z", "windows": ["one"]})",
                          R"({"app": "Chrome", "saved": "2026-03-01T09:30:00Z", "windows": [[1]]})"}) {
    EXPECT_THROW(nlohmann::json::parse(bad).get<BrowserSession::Saved>(), CleanKitError) << bad;
  }
  EXPECT_EQ(BrowserSession::backupURL("/home/u"),
            "/home/u/.local/state/ostrel/restart-tabs.json");
}
}  // namespace
}  // namespace ostrel

namespace ostrel::BrowserSession {
namespace {

using ChromeInspector::Tab;
using testing::contents;
using testing::FakeTools;
using testing::ScopedVariable;
using testing::TempTree;

TEST(BrowserSession, GroupsAddressesByWindowInFirstSeenOrder) {
  // Window 7 is seen first and collects d even though window 3 came in between. Empty addresses
  // are dropped, and window 5 has nothing else, so it yields no group.
  const std::vector<Tab> tabs = {Tab{7, 1, "a", ""}, Tab{7, 2, "b", ""}, Tab{3, 1, "c", ""},
                                 Tab{7, 3, "d", ""}, Tab{7, 4, "", ""},  Tab{5, 1, "", ""}};
  EXPECT_EQ(group(tabs), (std::vector<std::vector<std::string>>{{"a", "b", "d"}, {"c"}}));
}

// The browser's scripting is an osascript that answers from files the test writes, and logs the
// scripts it was given; `open` logs its arguments.
class SessionWithScripting : public ::testing::Test {
 protected:
  TempTree tree;
  TempTree home;
  SystemPaths::Scope scope{{.home = home.root(), .proc = tree.folder("proc")}};
  // The fourth argument is the script text. It is logged with a separator line and then matched: a
  // script that makes windows gets the rebuild file, one that asks for the window count gets the
  // probe file, and any other gets the listing. Without a listing file the tool exits with 1,
  // which is how a test plays a browser that cannot be read.
  ScopedVariable osascript{
      "OSTREL_OSASCRIPT",
      FakeTools::script(tree.path("bin/osascript"),
                        "printf '%s\\n---\\n' \"$4\" >> '" + tree.path("scripts") +
                            "'\ncase \"$4\" in\n"
                            "  *'Window().make()'*) cat '" +
                            tree.path("rebuild") + "' ;;\n  *'windows.length'*) cat '" + tree.path("probe") +
                            "' ;;\n  *) cat '" + tree.path("listing") + "' || exit 1 ;;\nesac")};
  // Its exit status comes from a file, so a test decides whether the fallback succeeds.
  ScopedVariable open{
      "OSTREL_OPEN",
      FakeTools::script(tree.path("bin/open"), "echo \"$@\" >> '" + tree.path("opened") + "'\nexit $(cat '" +
                                                   tree.path("open-status") + "')")};
  double clock = 0;
  int sleeps = 0;
  // Sleeping only counts the call and moves the fake clock forward, so a full time-out passes
  // without real waiting.
  Waiting waiting{[this] { return clock; },
                  [this](double seconds) {
                    ++sleeps;
                    clock += seconds;
                  }};

  // Every logged script ends with one separator line, so counting separators counts the runs.
  int scriptsRun() {
    const auto log = contents(tree.path("scripts"));
    int count = 0;
    for (auto at = log.find("\n---\n"); at != std::string::npos; at = log.find("\n---\n", at + 1)) ++count;
    return count;
  }
};

TEST_F(SessionWithScripting, SavesTheTabsForTheOwnerOnly) {
  // Each window carries its tabs as address, title and id. The blank tab has an empty address and
  // must not reach the backup.
  tree.file(
      "listing",
      R"([[7, 1, [["https://a.test/x?token=1", "A", "1"], ["", "blank", "2"]]], [9, 1, [["https://b.test/", "B", "3"]]]])");
  const auto saved = save("Chromium", home.root());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->windows,
            (std::vector<std::vector<std::string>>{{"https://a.test/x?token=1"}, {"https://b.test/"}}));
  const auto file = backupURL(home.root());
  EXPECT_EQ(file, home.path(".local/state/ostrel/restart-tabs.json"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Addresses can carry secrets, like the token in the listing above, so nobody but the owner may
  // read the file. The mask leaves out the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto text = contents(file);
  // The raw text is compared as well, because parsing would hide a change in the escaped slashes
  // or the two-space indentation.
  EXPECT_NE(text.find("\"https:\\/\\/a.test\\/x?token=1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"app\": \"Chromium\""), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text).get<Saved>().windows, saved->windows);
}

TEST_F(SessionWithScripting, ATabListThatCannotBeReadSavesNothing) {
  // An earlier backup is in place, to show that a failed listing neither overwrites nor removes
  // it.
  home.file(".local/state/ostrel/restart-tabs.json", "earlier");
  EXPECT_FALSE(save("Chromium", home.root()));  // the listing fails (no answer file)
  EXPECT_EQ(contents(home.path(".local/state/ostrel/restart-tabs.json")), "earlier");
}

TEST_F(SessionWithScripting, ReopensOnceTheBrowserAnswersAndForgetsTheBackup) {
  tree.file("listing", R"([[7, 1, [["https://a.test/", "A", "1"], ["https://b.test/", "B", "2"]]]])");
  const auto saved = save("Chromium", home.root());
  ASSERT_TRUE(saved);
  // Zero windows still means the browser is running and answering; only "no" keeps the wait going.
  tree.file("probe", "0\n");
  // The spaces and the line break around the answer must not stop it from counting as success.
  tree.file("rebuild", " ok \n");

  EXPECT_TRUE(reopen(*saved, home.root(), waiting));

  EXPECT_EQ(sleeps, 0);
  // The tabs are back and the backup is the one this save wrote, so it has served its purpose.
  EXPECT_FALSE(std::filesystem::exists(backupURL(home.root())));
  const auto scripts = contents(tree.path("scripts"));
  EXPECT_NE(scripts.find(
                "const app = Application(\"Chromium\"); app.running() ? String(app.windows.length) : 'no'"),
            std::string::npos);
  // A new window already has one tab, so the first address is loaded there and only the others are
  // added. Adding them all would leave an empty tab behind.
  EXPECT_NE(
      scripts.find("const wins = [[\"https://a.test/\",\"https://b.test/\"]];\nfor (const urls of wins) {\n"
                   "  app.Window().make();\n  const w = app.windows[0];\n  w.activeTab.url = urls[0];\n"
                   "  for (const u of urls.slice(1)) w.tabs.push(app.Tab({url: u}));\n}\n'ok'"),
      std::string::npos)
      << scripts;
  // The rebuild succeeded, so the fallback was never started.
  EXPECT_FALSE(std::filesystem::exists(tree.path("opened")));
}

TEST_F(SessionWithScripting, WaitsHalfAMinuteThenFallsBackToOpen) {
  const Saved saved{"Chromium", dateFromSeconds(1772357400), {{"a", "b"}, {"c"}}};
  tree.file("probe", "no");
  tree.file("rebuild", "error");
  tree.file("open-status", "0");
  // A backup whose windows differ from those being reopened, so it belongs to another save.
  home.file(".local/state/ostrel/restart-tabs.json",
            nlohmann::json(Saved{"Chromium", {}, {{"x"}}}).dump());

  EXPECT_TRUE(reopen(saved, home.root(), waiting));

  // The probe keeps answering "no", so the wait runs out its whole time on the fake clock.
  EXPECT_EQ(sleeps, 30);
  // The fallback passes all addresses in one command, so the order is kept but the split into two
  // windows is lost.
  EXPECT_EQ(contents(tree.path("opened")), "-a Chromium a b c\n");
  // Another save's backup is not this one's to remove.
  EXPECT_TRUE(std::filesystem::exists(backupURL(home.root())));

  // With scripting and the fallback both failing, no way is left to reopen the tabs, and the
  // caller is told so.
  tree.file("open-status", "1");
  EXPECT_FALSE(reopen(saved, home.root(), waiting));
}

TEST_F(SessionWithScripting, NothingToReopenRunsNothing) {
  // With no windows saved the work counts as done, so the browser is not even probed.
  EXPECT_TRUE(reopen(Saved{"Chromium", {}, {}}, home.root(), waiting));
  EXPECT_EQ(scriptsRun(), 0);
}

}  // namespace
}  // namespace ostrel::BrowserSession
