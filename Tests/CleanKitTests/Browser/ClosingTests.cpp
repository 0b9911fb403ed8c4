/*
 * Checks closeTabs and browserIdentity in a world made by the test, so no browser is started or
 * scripted. CloseRun gives closeTabs two callbacks, one saying which process the browser is and
 * one taking the script and returning the browser's printed answer, and it records what both were
 * asked. The closing tests arrange those answers first and then compare the statuses with the tabs
 * they sent. The BrowserProcesses tests write processes into a fake proc tree, and a scope points
 * the system paths there before browserIdentity looks.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::TempTree;
using Status = TabCloseResult::Status;

// The start time has a fraction because it becomes part of the selection id: browser tab 11 is
// 812:100.25:11, so rounding the time would show in the ids compared below.
const ProcessIdentity closingChrome{812, 501, dateFromSeconds(100.25),
                                    "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
// Differs from closingChrome in the start time alone, so a case using it shows that an equal pid
// and executable do not make the same browser run.
const ProcessIdentity restarted{812, 501, dateFromSeconds(900.5), closingChrome.executable};

Tab closingTab(std::int64_t index, std::string id, std::optional<bool> active = false,
               std::optional<ProcessIdentity> browser = closingChrome) {
  return Tab{1,
             index,
             "https://site" + std::to_string(index) + ".test/",
             "Page " + std::to_string(index),
             std::move(id),
             active,
             std::move(browser)};
}

// The answer a browser would print for the given tabs and statuses, in the given order.
std::string printed(const std::vector<std::pair<Tab, std::string>>& results) {
  // Results are keyed by the selection id, the same value the script receives as key, not by the
  // shorter browser id.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [t, status] : results) list.push_back({{"id", t.selectionID()}, {"status", status}});
  return list.dump();
}

// By default the browser stays the same process and the script gives no output, so a test that
// expects success must set output. The callbacks capture this and identityAsked is not reset, so
// use a new CloseRun for each close.
struct CloseRun {
  int identityAsked = 0;
  std::vector<std::string> scripts;
  std::optional<ProcessIdentity> browser = closingChrome;
  std::optional<ProcessIdentity> secondAnswer = closingChrome;
  std::optional<std::string> output;

  std::vector<TabCloseResult> close(const std::vector<Tab>& tabs) {
    return closeTabs(
        tabs, "Google Chrome",
        [this](const std::string& app) {
          EXPECT_EQ(app, "Google Chrome");
          // The first question gets browser and later ones secondAnswer, which lets a case swap
          // the process between the two checks.
          return ++identityAsked == 1 ? browser : secondAnswer;
        },
        [this](const std::string& script) {
          // Kept even when output is empty, so that a script without an answer can be told from
          // one that did not run.
          scripts.push_back(script);
          return output;
        });
  }
};

std::vector<Status> statuses(const std::vector<TabCloseResult>& results) {
  std::vector<Status> list;
  for (const auto& r : results) list.push_back(r.status);
  return list;
}

TEST(CloseTabs, ReturnsWhatTheBrowserAnsweredForEachTab) {
  const std::vector<Tab> tabs = {closingTab(1, "11"), closingTab(2, "12", true), closingTab(3, "13")};
  CloseRun run;
  run.output = printed({{tabs[0], "closed"}, {tabs[1], "becameActive"}, {tabs[2], "changed"}});

  const auto results = run.close(tabs);

  EXPECT_EQ(statuses(results), (std::vector<Status>{Status::closed, Status::becameActive, Status::changed}));
  EXPECT_EQ(results[0].id, "812:100.25:11");
  // The process is asked for twice even when all goes well; the second answer is what reveals a
  // restart just before the script.
  EXPECT_EQ(run.identityAsked, 2);
  ASSERT_EQ(run.scripts.size(), 1u);
  const auto& script = run.scripts[0];
  EXPECT_EQ(script.substr(0, script.find('\n')), "const app = Application(\"Google Chrome\");");
  const auto line = script.substr(script.find('\n') + 1);
  // The JSON array starts 17 characters into the second line and ends before the first semicolon
  // that is followed by a newline. If the text before the array changes length, both 17s must
  // change with it.
  const auto requests = nlohmann::json::parse(line.substr(17, line.find(";\n") - 17));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (nlohmann::json{{"key", "812:100.25:11"},
                                         {"id", "11"},
                                         {"url", "https://site1.test/"},
                                         {"title", "Page 1"},
                                         {"protectActive", true}}));
  EXPECT_EQ(requests[1]["protectActive"], false);  // the tab that was active when listed
  // The script is not executed here, so the guard is checked by its text: a tab that has become
  // active since it was listed is reported and left open.
  EXPECT_NE(script.find("    if (r.protectActive && h.window.activeTabIndex() === h.index) return "
                        "{id:r.key,status:'becameActive'};"),
            std::string::npos);
  EXPECT_TRUE(script.ends_with("\nJSON.stringify(results);"));
}

// One bad tab or answer makes the whole batch unavailable, the good tabs included. Faults in the
// tabs or the process are found before the script runs, but a faulty answer is found after it, so
// unavailable does not prove that the tabs are still open.
TEST(CloseTabs, RefusesTheWholeBatchWhenAnythingIsNotAsListed) {
  struct Case {
    const char* name;
    std::vector<Tab> tabs;
    std::function<void(CloseRun&)> arrange;
    bool scriptRuns;
  };
  Tab noId = closingTab(2, "");
  Tab noAddress = closingTab(2, "12");
  noAddress.url = "";
  const std::vector<Tab> good = {closingTab(1, "11"), closingTab(2, "12")};
  // A full answer of success for both good tabs, so that the tab without an address is refused by
  // the check on the tab and not for want of an answer.
  const auto answerFor = [&](CloseRun& run) {
    run.output = printed({{good[0], "closed"}, {good[1], "closed"}});
  };
  const std::vector<Case> cases = {
      {"a tab without a browser id", {closingTab(1, "11"), noId}, answerFor, false},
      {"a tab without an address", {closingTab(1, "11"), noAddress}, answerFor, false},
      {"a tab without a browser process",
       {closingTab(1, "11"), closingTab(2, "12", false, std::nullopt)},
       answerFor,
       false},
      {"the same tab twice", {closingTab(1, "11"), closingTab(1, "11")}, answerFor, false},
      {"tabs of two browser runs",
       {closingTab(1, "11"), closingTab(2, "12", false, restarted)},
       answerFor,
       false},
      {"the browser restarted before the close", good,
       [&](CloseRun& run) {
         answerFor(run);
         run.browser = restarted;
       },
       false},
      {"the browser quit", good,
       [&](CloseRun& run) {
         answerFor(run);
         run.browser.reset();
       },
       false},
      {"the browser restarted just before the script", good,
       [&](CloseRun& run) {
         answerFor(run);
         // The first question still gets closingChrome, so the second check alone can refuse this
         // case.
         run.secondAnswer = restarted;
       },
       false},
      {"no output", good, [](CloseRun& run) { run.output.reset(); }, true},
      {"output that is not JSON", good, [](CloseRun& run) { run.output = "execution error"; }, true},
      {"a result missing", good,
       [&](CloseRun& run) {
         run.output = printed({{good[0], "closed"}});
       },
       true},
      {"a result too many", good,
       [&](CloseRun& run) {
         run.output = printed({{good[0], "closed"}, {good[1], "closed"}, {good[1], "closed"}});
       },
       true},
      {"an id repeated", good,
       [&](CloseRun& run) {
         // The number of results is right here. The second tab's id is missing and the first tab's
         // is there twice, which shows only when the ids themselves are compared.
         run.output = printed({{good[0], "closed"}, {good[0], "closed"}});
       },
       true},
      {"a status outside the six", good,
       [&](CloseRun& run) {
         // Both ids match; the unknown word alone also costs the first tab its closed status.
         run.output = printed({{good[0], "closed"}, {good[1], "gone"}});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseRun run;
    c.arrange(run);
    const auto results = run.close(c.tabs);
    ASSERT_EQ(results.size(), c.tabs.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].id, c.tabs[i].selectionID());
      EXPECT_EQ(results[i].status, Status::unavailable);
    }
    EXPECT_EQ(run.scripts.size(), c.scriptRuns ? 1u : 0u);
  }
}

TEST(CloseTabs, NothingToCloseAsksNothing) {
  CloseRun run;
  EXPECT_TRUE(run.close({}).empty());
  EXPECT_EQ(run.identityAsked, 0);
  EXPECT_TRUE(run.scripts.empty());
}

// A process file system made by the test: each process runs `exe` with `arguments` as this user.
class BrowserProcesses : public ::testing::Test {
 protected:
  testing::FakeProcTree proc;
  TempTree home;
  // Declared after home and proc because its initialiser reads their roots; it is also destroyed
  // before them.
  SystemPaths::Scope scope{{.home = home.root(), .proc = proc.root()}};

  void process(int pid, const std::string& exe, const std::vector<std::string>& arguments,
               std::uint64_t startTicks = 500) {
    proc.add({.pid = pid,
              .uid = ::getuid(),
              .name = "browser",
              .startTicks = startTicks,
              .argv = arguments,
              .exe = exe});
  }
};

TEST_F(BrowserProcesses, FindsTheOneMainProgramOfTheBrowser) {
  const std::string bundle = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  process(100, bundle, {bundle});
  // This path starts with the same words as the stable browser's, so matching by prefix would find
  // two programs for Google Chrome.
  process(101, "/Applications/Google Chrome Beta.app/Contents/MacOS/Google Chrome Beta", {"beta"});
  process(102,
          "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/Helpers/"
          "Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper",
          {"helper", "--type=renderer"});
  const std::string chromium = "/usr/lib/chromium/chromium";
  process(200, chromium, {chromium, "--headless", "--user-data-dir=" + home.path("profile")}, 700);
  process(201, chromium, {chromium, "--type=renderer", "--user-data-dir=" + home.path("profile")});
  // The whole command line sits in one argument, so --type has to be found inside it and not just
  // at the start of an argument.
  process(202, chromium, {chromium + " --type=zygote --no-sandbox"});
  // A main program as well, but its profile lies outside the test's home. Counting it would give
  // Chromium two candidates and so no answer.
  process(203, chromium, {chromium, "--user-data-dir=/tmp/somebody-elses-profile"});

  const auto found = browserIdentity("Google Chrome");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, 100);
  EXPECT_EQ(found->executable, bundle);
  const auto linux = browserIdentity("Chromium");
  ASSERT_TRUE(linux);
  EXPECT_EQ(linux->pid, 200);
  // Process 200 started at 700 ticks, which at 100 ticks a second is 7 seconds after 1765000000.
  EXPECT_DOUBLE_EQ(secondsSince1970(linux->started), 1765000007.0);
  ASSERT_TRUE(browserIdentity("Google Chrome Beta"));
  EXPECT_EQ(browserIdentity("Google Chrome Beta")->pid, 101);
  EXPECT_FALSE(browserIdentity("Microsoft Edge"));
}

// The copies differ in nothing but the pid, so there is no ground for choosing one. The empty
// answer is the one closeTabs refuses as a browser that quit.
TEST_F(BrowserProcesses, TwoCopiesOfTheBrowserAreNoAnswer) {
  const std::string bundle = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  process(100, bundle, {bundle});
  process(110, bundle, {bundle});
  EXPECT_FALSE(browserIdentity("Google Chrome"));
}

}  // namespace
}  // namespace ostrel::ChromeInspector
