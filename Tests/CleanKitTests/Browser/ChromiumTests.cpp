// The browser inspection against Debian's real headless Chromium: its DevTools endpoint found
// from its port file or its fixed port, its pages measured and diagnosed, and its tabs listed,
// closed, saved and reopened through the osascript stand-in, also beside a browser of the same
// user started from another home.
#include "CleanKit/Browser/BrowserCloseReading.h"
#include "CleanKit/Browser/BrowserCloseReview.h"
#include "CleanKit/Browser/BrowserSession.h"
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "Browser/HeadlessChromium.h"
#include "Support/LoopbackListener.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/ScriptingPatience.h"
#include "Platform/Workspace/Workspace.h"
#include "Support/BuildPaths.h"
#include "Support/ScopedVariable.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::HeadlessChromium;
using testing::ScopedVariable;
using testing::TempTree;

// Pages with a known way of growing: each defines grow(), which the test calls between the two
// measuring rounds in place of the minute a user would wait.
const std::map<std::string, std::string> pages = {
    {"leaky.html",
     "<title>Leaky listeners</title><div id=box>box</div><script>"
     "window.grow = () => { const box = document.getElementById('box');"
     " for (let i = 0; i < 400; i++) box.addEventListener('click', () => i); };</script>"},
    {"feed.html",
     "<title>Endless feed</title><main id=feed></main><script>"
     "window.grow = () => { const feed = document.getElementById('feed');"
     " for (let i = 0; i < 3000; i++) feed.appendChild(document.createElement('p')); };</script>"},
    {"heap.html",
     "<title>Growing heap</title><script>window.kept = [];"
     "window.grow = () => { window.kept.push(new Array(1 << 21).fill(0.5)); };</script>"},
    {"steady.html", "<title>Steady</title><p>nothing grows here</p>"},
    {"alpha.html", "<title>Alpha</title>"},
    {"beta.html", "<title>Beta</title>"},
    {"gamma.html", "<title>Gamma</title>"},
};

// The tests wait for the browser, never for a clock: before each step they check, the test's own
// connection waits until the browser answers and its pages have loaded (HeadlessChromium's
// patience). The scripting steps wait for the browser as long too (ScriptingPatience): a script
// that changes the browser runs once, and a sanitizer build on a busy machine can take longer
// than a user's bound to start the stand-in and reach the browser. The other steps keep the
// product's time-outs.
class RealChromium : public ::testing::Test {
 protected:
  static constexpr double patience = HeadlessChromium::patience;

  TempTree home;
  ScopedVariable homeVariable{"OSTREL_HOME", home.root()};
  ScopedVariable osascript{"OSTREL_OSASCRIPT", OSTREL_OSASCRIPT_TOOL};
  ScopedVariable scripting{ScriptingPatience::variable, std::to_string(patience)};
  ScopedVariable open{"OSTREL_OPEN", OSTREL_OPEN_TOOL};
  std::unique_ptr<HeadlessChromium> browser;

  void SetUp() override {
    if (!HeadlessChromium::installed())
      GTEST_SKIP() << "Chromium is not installed (Debian package \"chromium\")";
    for (const auto& [name, html] : pages) home.file("pages/" + name, html);
  }

  std::string page(const std::string& name) const { return "file://" + home.path("pages/" + name); }

  // The browser with the pages as tabs of its one window, in this order, loaded.
  void start(const std::vector<std::string>& names, HeadlessChromium::Options options = {}) {
    options.url = page(names.front());
    browser = std::make_unique<HeadlessChromium>(home.root(), options);
    ASSERT_TRUE(browser->started());
    std::vector<std::string> others;
    for (std::size_t i = 1; i < names.size(); ++i) others.push_back(page(names[i]));
    ASSERT_EQ(browser->openTabs(others), "");
    waitForTitles(names.size());
  }

  std::unique_ptr<CDP> connection() const { return browser->devtools(); }
  nlohmann::json pageTargets() const { return browser->pageTargets(); }
  void waitForTitles(std::size_t count) const { ASSERT_TRUE(browser->waitForTitles(count)) << "the pages did not load"; }
  void waitForAPage() const { ASSERT_TRUE(browser->waitForTitles(0)) << "the browser shows no page"; }

  // Runs a step of the product that reads from the browser until the browser answered it. On a
  // machine too busy for the browser to answer within the step's own time-out, the step comes back
  // without an answer; it is asked again once the browser answers the test, up to the patience
  // bound. A step that changes the browser runs once.
  template <class Step, class Answered>
  auto answered(Step step, Answered isAnswer) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    auto result = step();
    while (!isAnswer(result) && std::chrono::steady_clock::now() < until) {
      waitForAPage();
      result = step();
    }
    return result;
  }
  std::optional<std::vector<Tab>> listTabs() {
    return answered([] { return tabs("Chromium"); }, [](const auto& list) { return list.has_value(); });
  }
  std::optional<Url> lookUp() {
    return answered(
        [this]() -> std::optional<Url> {
          const auto found = endpoints("Chromium", home.root(), {});
          if (found.empty()) return std::nullopt;
          return found.front();
        },
        [](const auto& url) { return url.has_value(); });
  }
  // One measuring round of every page.
  Diagnosis measure() {
    return answered([this] { return diagnose("Chromium", true, 0, std::nullopt, std::nullopt, home.root(), {}); },
                    [](const Diagnosis& diagnosis) { return diagnosis.mode == Diagnosis::Mode::devtools; });
  }

  // Runs `expression` in every page of ours (or the one with `targetId`), over the test's own
  // DevTools connection.
  void evaluateEverywhere(const std::string& expression, const std::string& onlyTitle = "",
                          const std::string& onlyTarget = "") {
    auto devtools = connection();
    for (const auto& target : pageTargets()) {
      if (!target["url"].get<std::string>().starts_with("file://")) continue;
      if (!onlyTitle.empty() && target["title"] != onlyTitle) continue;
      if (!onlyTarget.empty() && target["targetId"] != onlyTarget) continue;
      const auto attached =
          devtools->call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
      ASSERT_TRUE(attached.result);
      const std::string session = (*attached.result)["sessionId"];
      EXPECT_TRUE(devtools->call("Runtime.evaluate", {{"expression", expression}}, session).result);
      devtools->call("Target.detachFromTarget", {{"sessionId", session}});
    }
    devtools->close();
  }

  static const Page* find(const std::vector<Page>& list, const std::string& title) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const Page& p) { return p.title == title; });
    return at == list.end() ? nullptr : &*at;
  }
};

TEST_F(RealChromium, FindsGrowingPagesBetweenTwoRounds) {
  start({"leaky.html", "feed.html", "heap.html", "steady.html"});

  // The one-second pause between the rounds is where the pages grow.
  auto steps = DiagnosisSteps::live();
  steps.sleep = [this](double, const CancelCheck&) { evaluateEverywhere("window.grow && window.grow()"); };
  std::vector<Phase> phases;
  std::mutex lock;
  const Diagnosis result = answered(
      [&] {
        {
          std::lock_guard guard(lock);
          phases.clear();
        }
        return diagnose(
            "Chromium", true, 1, 2097152, std::nullopt, home.root(),
            [&](const Phase& phase) {
              std::lock_guard guard(lock);
              phases.push_back(phase);
            },
            nullptr, steps);
      },
      [](const Diagnosis& diagnosis) { return diagnosis.mode == Diagnosis::Mode::devtools; });

  ASSERT_EQ(result.mode, Diagnosis::Mode::devtools) << result.hint.value_or("");
  ASSERT_TRUE(result.report);
  const Report& report = *result.report;
  EXPECT_EQ(report.comparedPages, 4);
  ASSERT_TRUE(report.seconds);
  const Page* leaky = find(report.leaking, "Leaky listeners");
  const Page* feed = find(report.leaking, "Endless feed");
  const Page* heap = find(report.leaking, "Growing heap");
  ASSERT_TRUE(leaky && feed && heap) << nlohmann::json(report).dump(2);
  EXPECT_EQ(leaky->leak, Leak::listeners);
  EXPECT_EQ(leaky->growth->listeners, 400);
  EXPECT_EQ(feed->leak, Leak::nodes);
  EXPECT_GE(feed->growth->nodes, 3000);
  EXPECT_EQ(heap->leak, Leak::heap);
  EXPECT_GE(heap->growth->heapMB, 15);
  EXPECT_EQ(report.leaking.front().title, "Leaky listeners");  // listener leaks first
  EXPECT_TRUE(find(report.largest, "Steady"));
  EXPECT_EQ(heap->advice, advice(Leak::heap, *heap->growth));
  EXPECT_TRUE(result.gap);

  EXPECT_EQ(phases.front(), Phase::measuring(1, 0, 4));
  EXPECT_NE(std::find(phases.begin(), phases.end(), Phase::waiting(1)), phases.end());
  EXPECT_NE(std::find(phases.begin(), phases.end(), Phase::measuring(2, 4, 4)), phases.end());
}

// The machine pulse sees the running browser as the application "Chromium": its main program,
// zygotes, GPU, services and pages (all /usr/lib/chromium/chromium) are one program, the
// browser's memory is read for a close review, and the running applications list its main
// program. Other Chromium instances of this user may run beside it, so only this browser's
// processes are checked by pid.
TEST_F(RealChromium, ThePulseGroupsTheBrowserWithItsPagesUnderItsApplicationName) {
  start({"alpha.html", "beta.html", "gamma.html"});
  const auto table = ProcessTable::current(ProcessTable::Options{realUserId(), false});
  std::set<std::int32_t> ours{browser->pid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : table.entries) {
      if (ours.contains(process.ppid) && ours.insert(process.pid).second) grew = true;
    }
  }
  // Of those, the ones running the browser's executable (a crash handler would be another).
  std::erase_if(ours, [&](std::int32_t pid) {
    return ProcessTable::pidPath(pid) != std::string(HeadlessChromium::binary);
  });
  std::map<std::string, int> roles;
  std::int64_t ourMemory = 0;
  for (const auto& process : table.entries) {
    if (!ours.contains(process.pid)) continue;
    ++roles[MachinePulse::role(process.argv)];
    ourMemory += process.footprintKB;
  }
  EXPECT_EQ(roles["main"], 1) << "only the browser itself has no --type=";
  EXPECT_GE(roles["renderer"], 3) << "a page process for each tab";

  const auto programs = MachinePulse::group(table.entries, true, ::getpid(), std::nullopt);
  const auto program = std::find_if(programs.begin(), programs.end(),
                                    [](const MachinePulse::Hog& hog) { return hog.name == "Chromium"; });
  ASSERT_NE(program, programs.end());
  EXPECT_EQ(program->app, "/usr/lib/chromium");
  for (const std::int32_t pid : ours) {
    EXPECT_NE(std::find(program->pids.begin(), program->pids.end(), pid), program->pids.end()) << pid;
  }
  EXPECT_TRUE(program->pagesOpened);
  EXPECT_TRUE(program->parts) << "the largest parts of a browser of many processes";

  const auto reading = BrowserCloseReading::sample("Chromium");
  ASSERT_TRUE(reading.browserMemoryKB);
  // Taken a moment later, so not to the KiB: half of it is more than the main program alone.
  EXPECT_GE(*reading.browserMemoryKB, ourMemory / 2) << "its helpers are counted with it";

  const auto applications = Workspace::shared().runningApplications();
  EXPECT_NE(std::find(applications.begin(), applications.end(),
                      Workspace::Application{browser->pid(), "/usr/lib/chromium"}),
            applications.end());
}

TEST_F(RealChromium, ListsClosesSavesAndReopensTabsThroughScripting) {
  start({"alpha.html", "beta.html", "beta.html", "gamma.html"});

  const auto identity = browserIdentity("Chromium");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, browser->pid());
  const auto listed = listTabs();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 4u);
  std::map<std::int64_t, int> activeInWindow;
  for (const auto& tab : *listed) {
    EXPECT_EQ(tab.browserProcess, identity);
    EXPECT_TRUE(tab.canSelect()) << tab.url;
    ASSERT_TRUE(tab.active);
    activeInWindow[tab.window] += *tab.active ? 1 : 0;
  }
  for (const auto& [window, active] : activeInWindow) EXPECT_EQ(active, 1) << window;

  // The copy of Beta that is not in use is offered; Gamma changes its title before the close.
  const auto choices = pageChoices(*listed, std::nullopt, false);
  std::vector<Tab> toClose;
  for (const auto& choice : choices) {
    if (choice.recommended()) toClose.push_back(choice.tab);
  }
  ASSERT_EQ(toClose.size(), 1u);
  EXPECT_EQ(toClose[0].title, "Beta");
  const auto gamma =
      std::find_if(listed->begin(), listed->end(), [](const Tab& t) { return t.title == "Gamma"; });
  toClose.push_back(*gamma);
  evaluateEverywhere("document.title = 'Gamma, changed'", "Gamma");

  const auto results = closeTabs(toClose, "Chromium");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].status, TabCloseResult::Status::closed);
  EXPECT_EQ(results[1].status, TabCloseResult::Status::changed);

  const auto remaining = listTabs();
  ASSERT_TRUE(remaining);
  EXPECT_EQ(remaining->size(), 3u);
  const BrowserCloseReview review{results, remaining, {}, {}};
  EXPECT_EQ(review.verified(), 1);

  // Saved for the owner only, then the browser restarts: the old keys reach nothing.
  const auto saved = answered([this] { return BrowserSession::save("Chromium", home.root()); },
                              [](const auto& session) { return session.has_value(); });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->tabCount(), 3);
  struct stat info {};
  ASSERT_EQ(::stat(BrowserSession::backupURL(home.root()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  browser->restart();
  ASSERT_TRUE(browser->started());
  waitForAPage();
  const auto afterRestart = listTabs();
  ASSERT_TRUE(afterRestart);
  EXPECT_NE(afterRestart->front().browserProcess, identity);
  for (const auto& result : closeTabs(*remaining, "Chromium")) {
    EXPECT_EQ(result.status, TabCloseResult::Status::unavailable);
  }
  EXPECT_FALSE((BrowserCloseReview{results, afterRestart, {}, {}}.verified()));

  ASSERT_TRUE(BrowserSession::reopen(*saved, home.root()));
  EXPECT_FALSE(std::filesystem::exists(BrowserSession::backupURL(home.root())));
  waitForTitles(saved->tabCount());
  const auto reopened = listTabs();
  ASSERT_TRUE(reopened);
  std::multiset<std::string> addresses;
  for (const auto& tab : *reopened) addresses.insert(tab.url);
  for (const auto& window : saved->windows) {
    for (const auto& url : window) EXPECT_TRUE(addresses.contains(url)) << url;
  }
  EXPECT_EQ(BrowserSession::group(*reopened).size(), saved->windows.size() + 1);  // and the start window

  // The fallback hands addresses to the running browser the same way.
  const auto opened = CommandRunner::run(OSTREL_OPEN_TOOL, {"-a", "Chromium", page("steady.html")},
                                         std::nullopt, std::nullopt, patience, 65536, true);
  EXPECT_EQ(opened.status, 0) << opened.output;
  waitForTitles(4);
  EXPECT_TRUE(close(page("steady.html"), "Steady", "Chromium"));
  EXPECT_FALSE(close(page("steady.html"), "Steady", "Chromium"));
}

// Started as its users start it, with "--remote-debugging-port=<port>", Chromium writes no port
// file and leaves an older one as it was: its address is asked on the port its command line
// names, and the page diagnosis, the tab listing and closing (through the osascript stand-in)
// reach it there.
TEST_F(RealChromium, ReachesABrowserStartedWithAFixedPortThatWritesNoPortFile) {
  start({"alpha.html", "beta.html"}, {.fixedPort = true});
  const std::string portFile = HeadlessChromium::dataFolder(home.root()) + "/DevToolsActivePort";
  ASSERT_FALSE(std::filesystem::exists(portFile)) << "this browser writes a port file for a fixed port too";
  EXPECT_TRUE(endpointKnown("Chromium", home.root(), {}));
  const auto found = lookUp();
  ASSERT_TRUE(found);
  EXPECT_TRUE(
      found->text.starts_with("ws://127.0.0.1:" + std::to_string(browser->port()) + "/devtools/browser/"))
      << found->text;

  // A port file of an earlier run leads elsewhere; the running browser's own port wins.
  home.file(".config/chromium/DevToolsActivePort", "1\n/devtools/browser/earlier\n");
  const auto again = lookUp();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, found->text);

  const Diagnosis measured = measure();
  ASSERT_EQ(measured.mode, Diagnosis::Mode::devtools) << measured.hint.value_or("");
  ASSERT_TRUE(measured.report);
  std::set<std::string> titles;
  for (const auto& measuredPage : measured.report->pages) titles.insert(measuredPage.title);
  EXPECT_TRUE(titles.contains("Alpha") && titles.contains("Beta"))
      << nlohmann::json(*measured.report).dump(2);

  waitForTitles(2);
  const auto listed = listTabs();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_TRUE(close(page("beta.html"), "Beta", "Chromium"));
  const auto remaining = listTabs();
  ASSERT_TRUE(remaining);
  ASSERT_EQ(remaining->size(), 1u);
  EXPECT_EQ(remaining->front().title, "Alpha");
}

// A person's own Chromium, started without --user-data-dir from another home (its profile in
// that home's ~/.config/chromium), runs beside the test's: each is told apart by where it keeps
// its profile, so the test's browser is the one found, listed and measured for the test's home.
TEST_F(RealChromium, TellsItsBrowserFromAnotherOfTheSameUserInAnotherHome) {
  TempTree otherHome;
  HeadlessChromium users(otherHome.root(), HeadlessChromium::Options{std::nullopt, false, true});
  ASSERT_TRUE(users.started());
  start({"alpha.html", "beta.html"});

  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()),
            std::vector<std::int32_t>{browser->pid()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", otherHome.root()),
            std::vector<std::int32_t>{users.pid()});
  const auto identity = browserIdentity("Chromium");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, browser->pid());
  const auto listed = listTabs();
  ASSERT_TRUE(listed);
  std::set<std::string> titles;
  for (const auto& tab : *listed) titles.insert(tab.title);
  EXPECT_EQ(titles, (std::set<std::string>{"Alpha", "Beta"}));
}

// Started as people type it, the address before or after "--remote-debugging-port=N", directly or
// through Debian's launcher (which moves the switches typed before the address after it), the
// browser is found on its port, measured and listed.
TEST_F(RealChromium, FindsABrowserStartedWithAnAddressWhereverItsPortStands) {
  struct Case {
    const char* name;
    bool throughWrapper;
    bool addressFirst;
    bool oneDash = false;
  };
  const std::vector<Case> cases = {
      {"chromium --remote-debugging-port=N <address>", true, false},
      {"chromium <address> --remote-debugging-port=N", true, true},
      {"the program itself, the port before the address", false, false},
      {"chromium -remote-debugging-port=N <address>", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({"alpha.html"}, {.fixedPort = true,
                           .throughWrapper = c.throughWrapper,
                           .addressFirst = c.addressFirst,
                           .oneDash = c.oneDash});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(endpointKnown("Chromium", home.root(), {}));
    const auto found = lookUp();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, browser->address());
    const Diagnosis measured = measure();
    ASSERT_EQ(measured.mode, Diagnosis::Mode::devtools) << measured.hint.value_or("");
    EXPECT_TRUE(find(measured.report->pages, "Alpha"));
    waitForTitles(1);
    const auto listed = listTabs();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().title, "Alpha");
    browser.reset();
  }
}

// Another program holds 127.0.0.1 on the browser's fixed port, so the browser listens on [::1]:
// its address is asked there, and it is measured and listed there.
TEST_F(RealChromium, ReachesTheBrowserOnIPv6WhenAnotherProgramHoldsItsIPv4Port) {
  start({"alpha.html", "beta.html"}, {.fixedPort = true, .squatIPv4 = true});
  const auto found = lookUp();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, browser->address());
  EXPECT_TRUE(found->text.starts_with("ws://[::1]:" + std::to_string(browser->port()) + "/")) << found->text;
  const Diagnosis measured = measure();
  ASSERT_EQ(measured.mode, Diagnosis::Mode::devtools) << measured.hint.value_or("");
  EXPECT_TRUE(find(measured.report->pages, "Alpha") && find(measured.report->pages, "Beta"));
  waitForTitles(2);
  const auto listed = listTabs();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

// A port file the running browser did not write (it runs without remote debugging; the file names
// a port another program holds) leads nowhere: measuring is not offered and the start hint says
// how to start it.
TEST_F(RealChromium, TakesNoPortFileTheRunningBrowserDidNotWrite) {
  HeadlessChromium::Options options;
  options.url = page("alpha.html");
  options.noDebugging = true;
  browser = std::make_unique<HeadlessChromium>(home.root(), options);
  ASSERT_TRUE(browser->started());
  ASSERT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser->pid()});
  testing::LoopbackListener other;
  home.file(".config/chromium/DevToolsActivePort",
            std::to_string(other.port) + "\n/devtools/browser/from-an-earlier-run\n");

  EXPECT_FALSE(endpointKnown("Chromium", home.root(), {}));
  EXPECT_TRUE(endpoints("Chromium", home.root(), {}).empty());
  const Diagnosis listing = diagnose("Chromium", false, std::nullopt, std::nullopt, std::nullopt, home.root(), {});
  ASSERT_TRUE(listing.hintReason);
  EXPECT_EQ(listing.hintReason->kind, HintReason::Kind::noEndpoint);
  EXPECT_NE(listing.hint.value_or("").find("chromium --remote-debugging-port=9222"), std::string::npos)
      << listing.hint.value_or("");
}

// Tabs come in the order of the browser's tab strip (new tabs go at its end), the current one
// marked, and each copy of a page open twice gets its own reading.
TEST_F(RealChromium, ListsTabsInTheStripsOrderAndEachCopyGetsItsReading) {
  start({"alpha.html", "beta.html", "gamma.html", "beta.html"});
  const auto listed = listTabs();
  ASSERT_TRUE(listed);
  std::vector<std::string> titles;
  for (const auto& tab : *listed) titles.push_back(tab.title);
  ASSERT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Beta"}));
  for (std::size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].index, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ((*listed)[i].active, i == 3) << "the tab made last is the current one";
  }

  // One copy of Beta takes 16 MiB more than the other.
  const std::string grown = *(*listed)[1].browserID;
  evaluateEverywhere("window.kept = new Array(1 << 21).fill(0.5); 1", "", grown);
  const Diagnosis measured = measure();
  ASSERT_EQ(measured.mode, Diagnosis::Mode::devtools) << measured.hint.value_or("");
  auto choices = pageChoices(*listed, measured.report, false);
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.tab.index < b.tab.index; });
  for (const auto& choice : choices) ASSERT_TRUE(choice.measured) << choice.tab.index;
  EXPECT_EQ(choices[1].measured->id, grown);
  EXPECT_EQ(choices[3].measured->id, *(*listed)[3].browserID);
  EXPECT_GT(choices[1].measured->heapMB, choices[3].measured->heapMB + 10);
}

}  // namespace
}  // namespace ostrel::ChromeInspector
