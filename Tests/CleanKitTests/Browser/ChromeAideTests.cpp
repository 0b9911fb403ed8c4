/*
 * Covers the path that gets its readings from the chrome-aide command line tool: finding an
 * acceptable executable, running it, parsing its JSON, converting that into a Report or tabs, and
 * building a Diagnosis with hints. The early tests run small shell scripts that print recorded
 * reports, so search, file modes and arguments are exercised with real processes. The conversion
 * tests work on parsed or hand-built reports without a process. The diagnosis tests mostly replace
 * the tool's run, the tab listing and the sleep through DiagnosisSteps, while the cancellation
 * test keeps the real run to see a process stopped.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <latch>
#include <thread>

#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"
#include "Scanners/FakeTool.h"
#include "Support/BuildPaths.h"
#include "Support/ScopedVariable.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::contents;
using testing::FakeTools;
using testing::TempTree;

std::string fixture(const std::string& name) {
  return std::string(OSTREL_FIXTURES) + "/browser/chrome-aide/" + name;
}

// A missing or malformed fixture makes the parse throw, which fails the test rather than handing
// it an empty report.
ChromeAideReport reportFrom(const std::string& name) {
  std::ifstream file(fixture(name));
  return nlohmann::json::parse(file).get<ChromeAideReport>();
}

// A chrome-aide that answers "--version" with `version` and prints the recorded report `report`
// (with exit status `status`) for anything else, noting its arguments in "<folder>/args".
std::string sibling(const TempTree& tree, const std::string& folder, const std::string& version,
                    const std::string& report = "watch.json", int status = 0) {
  // The version answer exits before the arguments are noted, so an "args" file exists only if the
  // tool was run for a report. The paths stand inside single quotes in the script and so must not
  // contain one.
  return FakeTools::script(tree.path(folder + "/chrome-aide"),
                           "if [ \"$1\" = --version ]; then echo 'chrome-aide " + version +
                               "'; exit 0; fi\necho \"$@\" > '" + tree.path(folder + "/args") + "'\ncat '" +
                               fixture(report) + "'\nexit " + std::to_string(status));
}

TEST(ChromeAideVersion, ReadsTheToolsVersionLine) {
  struct Case {
    const char* output;
    std::optional<std::string> version;
  };
  // A version is digits and dots with at least one dot, so "2" and "v1.5.186" do not count while
  // "1.5." does. A line that does not fit is passed over and the search goes on, which is how
  // 1.6.0 is found after "stable".
  const std::vector<Case> cases = {
      {"chrome-aide 1.5.186\n", "1.5.186"},
      {"chrome-aide \t 1.5.186  \n", "1.5.186"},
      {"chrome-aide v1.5.186", std::nullopt},
      {"chrome-aide 2", std::nullopt},
      {"chrome-aide 1.5.186-beta", std::nullopt},
      {"1.5.186", std::nullopt},
      {"chrome-aide stable\nchrome-aide 1.6.0\n", "1.6.0"},
      {"\n\nchrome-aide 1.5.", "1.5."},
  };
  for (const auto& c : cases) EXPECT_EQ(versionFromOutput(c.output), c.version) << c.output;

  // Parts compare as numbers, not text: 1.10.0 is ahead of 1.5.186 because 10 is more than 5. A
  // version that ends early is behind one that goes on, as with 1.5, and 2.x.0 is already ahead at
  // its first part.
  EXPECT_TRUE(versionAtLeast("1.5.186", "1.5.186"));
  EXPECT_TRUE(versionAtLeast("1.5.186.0", "1.5.186"));
  EXPECT_TRUE(versionAtLeast("1.10.0", "1.5.186"));
  EXPECT_FALSE(versionAtLeast("1.5.185", "1.5.186"));
  EXPECT_FALSE(versionAtLeast("1.5", "1.5.186"));
  EXPECT_TRUE(versionAtLeast("2.x.0", "1.99"));
}

TEST(ChromeAideTool, FindsTheFirstExecutableInTheSearchFolders) {
  TempTree tree;
  sibling(tree, "b", "1.5.186");
  tree.file("a/chrome-aide", "not executable");
  // The doubled colon leaves an empty entry in the path, which must not end the search before "b"
  // is reached.
  const Environment env{{"PATH", tree.path("a") + "::" + tree.path("b")}};
  EXPECT_EQ(chromeAideDiagTool(env, tree.path("home")), tree.path("b/chrome-aide"));

  // Without a search path: the home folder's .local/bin, then the system's folders.
  TempTree root;
  // Moves the system's folders under a temporary root for the rest of the test, so a chrome-aide
  // installed on the machine running it cannot be found instead.
  SystemPaths::Scope system({.root = root.root()});
  sibling(root, "usr/local/bin", "1.6.0");
  EXPECT_EQ(chromeAideDiagTool({}, tree.path("home")), root.path("usr/local/bin/chrome-aide"));
  // Added only after the system folder was found, so the changed answer shows that the home folder
  // is looked at first.
  sibling(tree, "home/.local/bin", "1.6.0");
  EXPECT_EQ(chromeAideDiagTool({}, tree.path("home")), tree.path("home/.local/bin/chrome-aide"));
}

TEST(ChromeAideTool, TheFirstOneFoundDecidesEvenWhenItIsNotUsable) {
  TempTree tree;
  sibling(tree, "old", "1.4.0");
  sibling(tree, "new", "1.6.0");
  // The older version is too low, yet the search does not go on to the newer one behind it. The
  // caller gets no tool rather than a different one than the search path names first.
  EXPECT_FALSE(chromeAideDiagTool({{"PATH", tree.path("old") + ":" + tree.path("new")}}, tree.path("home")));
  // Exits without printing a version line, which counts the same as a version that is too old.
  FakeTools::script(tree.path("broken/chrome-aide"), "exit 3");
  EXPECT_FALSE(
      chromeAideDiagTool({{"PATH", tree.path("broken") + ":" + tree.path("new")}}, tree.path("home")));
}

TEST(ChromeAideTool, RunsOnlyAToolNobodyElseCouldHaveReplaced) {
  TempTree tree;
  const auto path = tree.path("bin");
  const std::string tool = sibling(tree, "bin", "1.6.0");
  // The baseline with nothing changed. Each step below alters one thing and then restores it, so a
  // refusal has a single cause.
  ASSERT_TRUE(chromeAideDiagTool({{"PATH", path}}, tree.path("home")));

  ::chmod(tool.c_str(), 0775);
  EXPECT_FALSE(chromeAideDiagTool({{"PATH", path}}, tree.path("home"))) << "group-writable tool";
  ::chmod(tool.c_str(), 0755);
  ::chmod(path.c_str(), 0777);
  EXPECT_FALSE(chromeAideDiagTool({{"PATH", path}}, tree.path("home"))) << "folder anyone may write";
  ::chmod(path.c_str(), 0755);
  // A link in a safe folder to a tool in a folder anyone may write is not safe either.
  const std::string elsewhere = sibling(tree, "open", "1.6.0");
  ::chmod(tree.path("open").c_str(), 0777);
  // The name has to be free before the link can take its place.
  std::filesystem::remove(tool);
  tree.link("bin/chrome-aide", elsewhere);
  EXPECT_FALSE(chromeAideDiagTool({{"PATH", path}}, tree.path("home"))) << "link to an unsafe folder";
  ::chmod(tree.path("open").c_str(), 0755);
  // The same link is accepted once the target's folder is closed again, so it was the folder's
  // mode and not the link that was refused.
  EXPECT_TRUE(chromeAideDiagTool({{"PATH", path}}, tree.path("home")));

  // Only root may give a file to another user, so this part is left out in an ordinary run. The
  // tool is still reached through the link, so the owner checked is the target's.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(chromeAideDiagTool({{"PATH", path}}, tree.path("home"))) << "another user's tool";
  }
}

TEST(ChromeAideRun, PassesItsArgumentsAndReadsTheReport) {
  struct Case {
    const char* name;
    bool measure;
    std::optional<double> watch;
    const char* arguments;  // none: the tool does not run
  };
  // A watch above zero sets "--watch" in whole seconds whatever `measure` says, and 2.5 becomes 3.
  // Zero with `measure` takes one reading, and no watch without `measure` only lists, which needs
  // no "--force". A day is the longest watch accepted; 86400.5, a negative number and NaN are
  // turned down before anything starts.
  const std::vector<Case> cases = {
      {"watch of a minute", false, 60, "diag pages --json --limit 1000 --watch 60 --force"},
      {"watch rounded", true, 2.5, "diag pages --json --limit 1000 --watch 3 --force"},
      {"measure once", true, 0, "diag pages --json --limit 1000 --measure --force"},
      {"list only", false, std::nullopt, "diag pages --json --limit 1000"},
      {"a day", false, 86400, "diag pages --json --limit 1000 --watch 86400 --force"},
      {"more than a day", true, 86400.5, nullptr},
      {"negative", true, -1, nullptr},
      {"not a number", true, std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const auto tool = sibling(tree, "bin", "1.6.0");
    const auto report = chromeAideDiag(tool, c.measure, c.watch, [] { return false; });
    EXPECT_EQ(report.has_value(), c.arguments != nullptr);
    if (c.arguments) {
      EXPECT_EQ(contents(tree.path("bin/args")), std::string(c.arguments) + "\n");
    } else {
      // The script notes its arguments on each run for a report, so a missing file means it was
      // never started.
      EXPECT_FALSE(std::filesystem::exists(tree.path("bin/args")));
    }
  }
}

TEST(ChromeAideRun, UsesAReportWhateverTheExitStatusButOnlySchemaOne) {
  TempTree tree;
  // Exit status 1 does not matter as long as the output is a readable report; the output decides,
  // not the status.
  EXPECT_TRUE(chromeAideDiag(sibling(tree, "a", "1.6.0", "watch.json", 1), true, 0, {}));
  EXPECT_FALSE(chromeAideDiag(sibling(tree, "b", "1.6.0", "schema-2.json"), true, 0, {}));
  EXPECT_FALSE(chromeAideDiag(FakeTools::script(tree.path("c/chrome-aide"), "echo 'not json'"), true, 0, {}));
  EXPECT_FALSE(chromeAideDiag(FakeTools::script(tree.path("d/chrome-aide"), "echo '{\"schema\": 1}'"), true,
                              0, {}));  // no pages
  // A tool that cannot be started gives an empty result like unusable output does, not an
  // exception.
  EXPECT_FALSE(chromeAideDiag(tree.path("missing/chrome-aide"), true, 0, {}));
}

TEST(ChromeAideReport, ReadsOnlyReportsOfTheExpectedShape) {
  // Tells only whether parsing and conversion went through; both report trouble by throwing, so
  // either kind counts as refused.
  const auto read = [](const char* text) {
    try {
      nlohmann::json::parse(text).get<ChromeAideReport>();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // Unknown keys are passed over, and a null counts as a value that is not there.
  EXPECT_TRUE(read(R"({"schema": 1, "pages": [], "extra": {"anything": true}, "exitReason": null})"));
  // From here on, each text lacks a required key or has a value of the wrong type. Even an
  // optional key of the wrong type, such as "exitCode" as text, refuses the whole report instead
  // of being dropped.
  EXPECT_FALSE(read(R"({"pages": []})"));
  EXPECT_FALSE(read(R"({"schema": 1})"));
  EXPECT_FALSE(read(R"({"schema": 1, "pages": [{"title": "no handle"}]})"));
  EXPECT_FALSE(read(R"({"schema": 1, "pages": [], "exitCode": "2"})"));
  EXPECT_FALSE(read(R"({"schema": 1, "pages": [], "connection": {"state": 3}})"));
  EXPECT_FALSE(read(R"({"schema": 1, "pages": [], "workers": {"sites": [{"site": "x"}]}})"));
  EXPECT_FALSE(read(R"({"schema": 1, "pages": [{"handle": "h", "discarded": "yes"}]})"));
}

TEST(ChromeAideConversion, TurnsTheToolsNumbersIntoTheSystemsReport) {
  const Report report = ChromeInspector::report(reportFrom("watch.json"));

  std::vector<std::string> pages;
  for (const auto& page : report.pages) pages.push_back(page.id);
  EXPECT_EQ(pages, (std::vector<std::string>{"h-feed", "h-chat", "h-docs"}));
  const auto& feed = report.pages[0];
  EXPECT_DOUBLE_EQ(feed.heapMB, 80);
  EXPECT_EQ(feed.growth, (Growth{60, 1, 12000, 20}));
  EXPECT_EQ(feed.leak, Leak::nodes);
  // Compared with the function's own result, so the wording of the advice is not repeated here;
  // what is checked is that the leak and growth passed to it are the page's own.
  EXPECT_EQ(feed.advice, advice(Leak::nodes, *feed.growth));
  EXPECT_EQ(report.pages[1].nodes, 3000);
  EXPECT_EQ(report.pages[2].growth, (Growth{60, 0, 0, 0}));
  EXPECT_FALSE(report.pages[2].leak);  // a class the system does not know
  ASSERT_EQ(report.leaking.size(), 2u);
  EXPECT_EQ(report.leaking[0].id, "h-chat");  // the listener leak first despite its smaller score
  EXPECT_EQ(report.largest.size(), 1u);
  EXPECT_EQ(report.seconds, 60);
  EXPECT_EQ(report.unmeasured, 2);
  EXPECT_EQ(report.stale, 2);
  EXPECT_EQ(report.hidden, 0);
  EXPECT_DOUBLE_EQ(report.pagesHeapMB, 140);
  EXPECT_EQ(report.comparedPages, 3);
  EXPECT_EQ(report.comparisonSkipped, 0);
  EXPECT_FALSE(report.invalidTimestamp);
  EXPECT_EQ(secondsSince1970(report.sampled), 1765550060);
  EXPECT_EQ(report.duplicates, (std::vector<Duplicate>{{"https://feed.test/", "Feed", 2}}));
  EXPECT_EQ(report.workers, (std::vector<SiteWorkers>{{"beta.test", 10, 0}, {"alpha.test", 10, 10}}));
  EXPECT_DOUBLE_EQ(report.workersHeapMB, 12);
  EXPECT_EQ(report.workerCount, 31);

  const auto tabs = ChromeInspector::tabs(reportFrom("watch.json"));
  // The report above lists three pages and counts two as unmeasured, while the tab list has five
  // entries: a page without a reading is still a tab.
  ASSERT_EQ(tabs.size(), 5u);
  // Comparing with a bare Tab shows that position, address and title are all that is filled in.
  // Without a browser process behind it, such a tab cannot be selected.
  EXPECT_EQ(tabs[1], (Tab{7, 2, "https://chat.test/", "Chat"}));
  EXPECT_EQ(tabs[4], (Tab{0, 1, "https://odd.test/", "Odd"}));
  EXPECT_FALSE(tabs[0].canSelect());
}

TEST(ChromeAideConversion, AnUnusableTimeKeepsEveryPageWithoutGrowth) {
  // A missing, a negative and a too large time are treated alike: the sample time falls back to 0
  // and the report is marked, instead of the report being refused.
  for (std::optional<double> at : std::vector<std::optional<double>>{std::nullopt, -1.0, 253402300800000.0}) {
    auto aide = reportFrom("watch.json");
    aide.generatedAt = at;
    const Report report = ChromeInspector::report(aide);
    EXPECT_EQ(secondsSince1970(report.sampled), 0);
    EXPECT_EQ(report.invalidTimestamp, true);
    EXPECT_TRUE(report.leaking.empty());
    EXPECT_EQ(report.comparedPages, 0);
    // The three pages that were compared with the recorded time are now counted as skipped, so the
    // total stays the same.
    EXPECT_EQ(report.comparisonSkipped, 3);
    EXPECT_FALSE(report.seconds);
  }
}

TEST(ChromeAideConversion, EdgesOfTheNumbers) {
  ChromeAideReport aide;
  aide.schema = 1;
  aide.generatedAt = 1000;
  // The heap is 1048576 bytes, which is 1 MB, and its change of 1e19 is more than a 64-bit signed
  // integer can hold. The index is counted from 0 here and from 1 in a Tab.
  const auto page = [](std::optional<double> seconds, std::optional<std::int64_t> index) {
    ChromeAideReport::Page p;
    p.handle = "h";
    p.index = index;
    p.metrics = ChromeAideReport::Metrics{1048576, std::nullopt, std::nullopt};
    p.delta = ChromeAideReport::Delta{seconds, 1e19, std::nullopt, std::nullopt};
    return p;
  };
  // The two durations are the ends of the range: 0 seconds gives no growth, while a full day is
  // still accepted.
  aide.pages = {page(0, 0), page(86400, std::numeric_limits<std::int64_t>::max())};
  // Replaces the oversized change with one that fits: -2097152 / 1048576 gives the -2 MB expected
  // below, so a shrinking heap keeps its sign. The changes left out are read as 0.
  aide.pages[1].delta->JSHeapUsedSize = -2097152;
  // Counts below zero make no sense to a reader, so this and the worker count below come out as 0.
  aide.staleRelayRecords = -2;
  aide.workers = ChromeAideReport::Workers{-1, std::nullopt};
  const Report report = ChromeInspector::report(aide);
  EXPECT_FALSE(report.pages[0].growth);  // 0 s, and a change of 2^63 or more
  EXPECT_EQ(report.pages[1].growth, (Growth{86400, -2, 0, 0}));
  EXPECT_EQ(report.stale, 0);
  EXPECT_EQ(report.workerCount, 0);
  const auto tabs = ChromeInspector::tabs(aide);
  EXPECT_EQ(tabs[0].index, 1);
  EXPECT_EQ(tabs[1].index, 1);  // the largest index cannot be counted from 1

  // Only the schema is given. With no pages to compare, the compared count stays empty, unlike the
  // 0 that an unusable time gives when there are pages.
  const Report empty = ChromeInspector::report(ChromeAideReport{1, {}, {}, {}, {}, {}, {}, {}, {}});
  EXPECT_TRUE(empty.pages.empty());
  EXPECT_FALSE(empty.comparedPages);
  EXPECT_FALSE(empty.seconds);
}

TEST(ExtensionHint, AnUpdateWaitingWinsOverOutOfDate) {
  ChromeAideReport report;
  // Neither a report without an extension section nor a section with nothing filled in gives a
  // hint.
  EXPECT_FALSE(extensionHint(report));
  report.extension = ChromeAideReport::Extension{};
  EXPECT_FALSE(extensionHint(report));
  // The verdict alone is enough for the hint, and versions that are not known show as "?".
  report.extension->verdict = "behind_published";
  EXPECT_EQ(extensionHint(report),
            "chrome-aide's Chrome extension is out of date (?, latest ?): click Update at "
            "chrome://extensions (Developer "
            "mode on), or restart Chrome.");
  report.extension->behindPublished = true;
  report.extension->version = "2.0";
  report.extension->published = "2.1";
  // An update that is pending but not blocked leaves the out-of-date text as it is.
  report.extension->pendingUpdate = ChromeAideReport::Extension::Pending{false};
  EXPECT_EQ(
      extensionHint(report),
      "chrome-aide's Chrome extension is out of date (2.0, latest 2.1): click Update at chrome://extensions "
      "(Developer mode on), or restart Chrome.");
  // The extension is still marked as behind, so the changed text shows that a blocked update is
  // considered first.
  report.extension->pendingUpdate->blocked = true;
  EXPECT_EQ(
      extensionHint(report),
      "chrome-aide's Chrome extension has an update (2.1) waiting until no tab is attached: click Update at "
      "chrome://extensions (Developer mode on), or restart Chrome.");
}

// The sibling tool path with the tool's run and the clock in the test's hands.
struct Sibling {
  // What the replaced tool run returns. Left empty, it stands for a run that gave no usable
  // report.
  std::optional<ChromeAideReport> report;
  // The tab listing used when the tool's report cannot serve; an empty optional stands for tabs
  // that could not be read.
  std::optional<std::vector<Tab>> tabs =
      std::vector<Tab>{Tab{1, 1, "https://a.test/", "A"}, Tab{1, 2, "https://a.test/", "A2"}};
  // Called inside the tool's run, which lets a test hold the run open until something else has
  // happened.
  std::function<void()> whileRunning;
  // Guards `phases` and `sleeps`: the countdown reports while the tool's run is still going on, so
  // the callbacks can come from different threads.
  std::mutex lock;
  std::vector<Phase> phases;
  int sleeps = 0;

  // Starts from the live steps and replaces three of them. The lambdas keep a pointer to this
  // object, so it must stay in place until the diagnosis is over.
  DiagnosisSteps steps() {
    auto steps = DiagnosisSteps::live();
    steps.runTool = [this](const std::string&, bool, std::optional<double>, const CancelCheck&) {
      if (whileRunning) whileRunning();
      return report;
    };
    steps.tabs = [this](const std::string&, const CancelCheck&) { return tabs; };
    // Returns at once, so a countdown of seconds takes no real time.
    steps.sleep = [this](double, const CancelCheck&) {
      std::lock_guard guard(lock);
      ++sleeps;
    };
    return steps;
  }

  std::optional<Diagnosis> run(bool measure, std::optional<double> watch,
                               std::shared_ptr<ScanCancellation> cancellation = nullptr) {
    return diagnoseWithChromeAide(
        "/bin/chrome-aide", "Google Chrome", measure, watch, 4194304, std::nullopt,
        [this](const Phase& phase) {
          std::lock_guard guard(lock);
          phases.push_back(phase);
        },
        cancellation, steps());
  }
};

TEST(ChromeAidePath, ReportsProgressOnItsOwnClock) {
  struct Case {
    bool measure;
    std::optional<double> watch;
    std::vector<Phase> phases;
  };
  // A watch of zero without `measure` only lists, the same as no watch at all. Three seconds count
  // down 3, 2, 1 before the second reading is announced, while 0.4 has no whole second to count
  // and goes straight to it.
  const std::vector<Case> cases = {
      {false, std::nullopt, {Phase::listingTabs()}},
      {false, 0, {Phase::listingTabs()}},
      {true, 0, {Phase::measuring(1, 0, 0)}},
      {false, 0.4, {Phase::measuring(2, 0, 0)}},
      {false, 3, {Phase::waiting(3), Phase::waiting(2), Phase::waiting(1), Phase::measuring(2, 0, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watch ? *c.watch : -1);
    Sibling sibling;
    sibling.report = reportFrom("listing.json");
    // The tool ends only once the countdown has had its say, so the whole sequence is seen.
    sibling.whileRunning = [&] {
      // The lock is taken in an inner block so that it is free again before yielding; holding it
      // would keep the progress callback from adding the phase being waited for.
      for (;;) {
        {
          std::lock_guard guard(sibling.lock);
          if (sibling.phases.size() == c.phases.size()) return;
        }
        std::this_thread::yield();
      }
    };
    ASSERT_TRUE(sibling.run(c.measure, c.watch));
    EXPECT_EQ(sibling.phases, c.phases);
  }
}

TEST(ChromeAidePath, MeasuredAndListedReportsBecomeDiagnoses) {
  Sibling measured;
  measured.report = reportFrom("watch.json");
  // A watch is enough to get a measured diagnosis even though `measure` is false.
  const auto devtools = measured.run(false, 60);
  ASSERT_TRUE(devtools);
  EXPECT_EQ(devtools->mode, Diagnosis::Mode::devtools);
  EXPECT_EQ(devtools->report, ChromeInspector::report(*measured.report));
  EXPECT_EQ(devtools->duplicates, devtools->report->duplicates);
  EXPECT_EQ(devtools->hiddenText, hiddenText(*devtools->report, "Google Chrome"));  // carries the stale count
  // Uses the same memory figure that run() passes in, so the two numbers have to be changed
  // together.
  EXPECT_EQ(devtools->gap, gapText(*devtools->report, 4194304, std::nullopt));
  EXPECT_FALSE(devtools->hint);

  Sibling listed;
  listed.report = reportFrom("listing.json");
  // Neither measuring nor watching, so the result is a list of tabs with no report attached.
  const auto tabs = listed.run(false, std::nullopt);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->mode, Diagnosis::Mode::tabs);
  EXPECT_EQ(tabs->tabs->size(), 2u);
  EXPECT_EQ(tabs->duplicates, (std::vector<Duplicate>{{"https://a.test/", "A", 2}}));
  EXPECT_EQ(tabs->hiddenText,
            "3 stale chrome-aide records (not real pages, no memory): reload or update the chrome-aide "
            "extension to "
            "clear them.");
  EXPECT_FALSE(tabs->report);

  Sibling busy;
  busy.report = reportFrom("held.json");
  // Two hints apply here, the extension's and the one about pages in use, and they are joined by a
  // space with the extension's first.
  EXPECT_EQ(busy.run(true, 0)->hint,
            "chrome-aide's Chrome extension is out of date (2.0.0, latest 2.1.0): click Update at "
            "chrome://extensions "
            "(Developer mode on), or restart Chrome. Every page is in use by another chrome-aide session "
            "right now; "
            "try again when it is done.");
}

TEST(ChromeAidePath, NotConnectedListsTheTabsInstead) {
  const std::string hint =
      "chrome-aide is not connected yet (after Chrome reopens, its extension takes a few seconds to "
      "reconnect). Try "
      "again shortly; if it stays like this, run `chrome-aide reconnect`.";
  // Either sign is enough by itself: exit code 2 with another reason or none, or the reason
  // "not_connected" with another code.
  for (const auto& [code, reason] :
       std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>>{
           {2, "other"}, {7, "not_connected"}, {2, std::nullopt}}) {
    Sibling sibling;
    sibling.report = reportFrom("not-connected.json");
    sibling.report->exitCode = code;
    sibling.report->exitReason = reason;
    const auto result = sibling.run(true, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mode, Diagnosis::Mode::tabs);
    EXPECT_EQ(result->hint, hint);
    // The tool is tried first and the tabs are listed only after its answer, so the listing is the
    // last phase reported.
    EXPECT_EQ(sibling.phases.back(), Phase::listingTabs());

    // With the tab listing gone as well there is nothing left to show, but the hint still tells
    // the user what to do.
    sibling.tabs.reset();
    const auto unavailable = sibling.run(true, 0);
    EXPECT_EQ(unavailable->mode, Diagnosis::Mode::unavailable);
    EXPECT_TRUE(unavailable->duplicates.empty());
    EXPECT_EQ(unavailable->hint, hint);
  }
}

TEST(ChromeAidePath, CancellingStopsTheToolAndGivesNothing) {
  TempTree tree;
  const auto started = tree.path("started");
  // The file marks that the script is running. With exec the sleep takes the shell's place, so
  // stopping the process stops the sleep too and leaves no child behind.
  const auto tool = FakeTools::script(tree.path("bin/chrome-aide"), "touch '" + started + "'\nexec sleep 60");
  auto cancellation = std::make_shared<ScanCancellation>();
  // Waits for the file so that the cancel arrives during the run and not before it. The thread
  // uses the test's locals by reference and therefore has to be joined before they go away.
  std::thread stopper([&] {
    while (!std::filesystem::exists(started)) std::this_thread::yield();
    cancellation->cancel();
  });
  auto steps = DiagnosisSteps::live();
  steps.sleep = [](double, const CancelCheck&) {};
  std::vector<Phase> phases;
  const auto result = diagnoseWithChromeAide(
      tool, "Google Chrome", true, 0, std::nullopt, std::nullopt,
      [&](const Phase& p) { phases.push_back(p); }, cancellation, steps);
  stopper.join();
  EXPECT_FALSE(result);
  // Measuring is the only phase reported: a cancelled run does not go on to list the tabs as a
  // missing connection would.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::measuring(1, 0, 0)}));

  // A cancellation stays cancelled, so a new one is made and cancelled before the call. This time
  // the request is already there when the diagnosis begins, and the progress callback is left
  // empty.
  cancellation = std::make_shared<ScanCancellation>();
  cancellation->cancel();
  EXPECT_FALSE(diagnoseWithChromeAide(tool, "Google Chrome", true, 0, std::nullopt, std::nullopt, {},
                                      cancellation, steps));
}

}  // namespace
}  // namespace ostrel::ChromeInspector
