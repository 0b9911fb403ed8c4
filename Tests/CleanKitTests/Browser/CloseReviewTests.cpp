/*
 * Checks, without a real browser, how the outcome of closing tabs becomes counts and text, and how
 * much memory is attributed to a browser. The review cases build a BrowserCloseReview by hand from
 * the close results, the tab list taken afterwards (or none), and one reading from before and one
 * from after. Results and listed tabs are matched by a key tied to the browser process, which is
 * why the helpers take a process identity. The reading cases run the sampler over a fake process
 * tree with fixed machine figures, so exact amounts can be expected.
 */
#include "CleanKit/Browser/BrowserCloseReview.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using ChromeInspector::Tab;
using ChromeInspector::TabCloseResult;
using Status = TabCloseResult::Status;
using testing::FakeProcTree;
using testing::FixedMachine;

const ProcessIdentity browser{812, 501, dateFromSeconds(100.25),
                              "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
// Same user and executable as the first identity; only the pid and start time differ, as after a
// restart.
const ProcessIdentity restarted{815, 501, dateFromSeconds(900.5), browser.executable};

// The default load of 2.345 has more digits than the review prints, so the expected texts show
// 2.3.
BrowserCloseReading reading(double at, std::optional<std::int64_t> memoryKB, MachinePulse::Memory memory = {},
                            MachinePulse::Thermal thermal = {}, double load = 2.345) {
  BrowserCloseReading r;
  r.pulse.sampled = dateFromSeconds(at);
  r.pulse.memory = memory;
  r.pulse.thermal = thermal;
  r.pulse.load1 = load;
  r.browserMemoryKB = memoryKB;
  return r;
}

// Tabs made here differ only in id and process, so the same id under another process stands for
// the same page in a restarted browser.
Tab tab(const std::string& id, const ProcessIdentity& process = browser) {
  return Tab{1, 1, "https://" + id + ".test/", id, id, false, process};
}

// The key is taken from a tab of the default process, so a result refers to pid 812 even when the
// recheck lists tabs of another process.
TabCloseResult result(const std::string& id, Status status) {
  return {tab(id).selectionID(), status};
}

// Closed counts a and c, skipped counts b and d. The listed tab e was never selected, so it
// changes no count. 3145728 KiB and 2097152 KiB print as 3.0 and 2.0 GiB.
TEST(BrowserCloseReview, CountsClosedSkippedAndGonePages) {
  BrowserCloseReview review{{result("a", Status::closed), result("b", Status::missing),
                             result("c", Status::closed), result("d", Status::changed)},
                            std::vector<Tab>{tab("c"), tab("d"), tab("e")},
                            reading(1000, 3145728),
                            reading(1005, 2097152, MachinePulse::Memory::normal)};
  review.before.pulse.memory = MachinePulse::Memory::warning;
  EXPECT_EQ(review.closed(), 2);
  EXPECT_EQ(review.skipped(), 2);
  EXPECT_EQ(review.verified(), 2);  // a and b are gone; c was "closed" but is still listed
  EXPECT_EQ(review.summary(), "Closed 2 of 4 selected pages; 2 no longer appear in the tab list.");
  EXPECT_EQ(
      review.detail(),
      "2 pages were skipped or their close result is unconfirmed. Changed pages and newly active pages are "
      "kept.\n"
      "Browser memory use: 3.0 GiB → 2.0 GiB.\n"
      "Memory pressure: tight → normal. Thermal pressure: normal → normal. One-minute load: 2.3 → 2.3.\n"
      "This is a short follow-up; memory use and load averages may take longer to change.");
}

TEST(BrowserCloseReview, ClaimsNothingWithoutARecheckOrAfterARestart) {
  BrowserCloseReview unlisted{{result("a", Status::closed)}, std::nullopt, reading(0, 1), reading(5, 1)};
  EXPECT_FALSE(unlisted.verified());
  // The wording keeps an unknown outcome apart from a known count of zero, which would read "0 no
  // longer appear in the tab list".
  EXPECT_EQ(unlisted.summary(), "Closed 1 of 1 selected page; the tab list could not be rechecked.");

  // The browser restarted between the close and the recheck: the page is open under a new key.
  BrowserCloseReview afterRestart{
      {result("a", Status::failed)}, std::vector<Tab>{tab("a", restarted)}, reading(0, 1), reading(5, 1)};
  EXPECT_FALSE(afterRestart.verified());
  EXPECT_EQ(afterRestart.summary(), "Closed 0 of 1 selected page; the tab list could not be rechecked.");

  // An empty list is still a successful recheck, unlike std::nullopt: a is absent from it and
  // counts as gone.
  BrowserCloseReview browserQuit{
      {result("a", Status::closed)}, std::vector<Tab>{}, reading(0, 1), reading(5, 1)};
  EXPECT_EQ(browserQuit.verified(), 1);

  // With nothing selected the summary uses the plural and still gives a count, and the detail
  // leaves out its sentence on skipped pages.
  BrowserCloseReview nothing{{}, std::vector<Tab>{}, reading(0, 1), reading(5, 1)};
  EXPECT_EQ(nothing.summary(), "Closed 0 of 0 selected pages; 0 no longer appear in the tab list.");
  EXPECT_EQ(nothing.detail().find("skipped"), std::string::npos);
}

TEST(BrowserCloseReview, ComparesOnlyReadingsOneToThreeMinutesApart) {
  struct Case {
    double seconds;
    bool compared;
  };
  // The accepted gap runs from 1 to 180 seconds, both ends included. A negative gap means the
  // second reading is the older one. NaN makes every ordered comparison false, so a range check
  // has to be written so that it ends up rejected.
  for (const auto& c : std::vector<Case>{{1.0, true},
                                         {180.0, true},
                                         {0.5, false},
                                         {181, false},
                                         {-5, false},
                                         {std::numeric_limits<double>::quiet_NaN(), false}}) {
    SCOPED_TRACE(c.seconds);
    BrowserCloseReview review{
        {result("a", Status::changed)}, std::nullopt, reading(1000, 1), reading(1000 + c.seconds, 1)};
    const auto detail = review.detail();
    // A missing "cannot be compared" means the readings were compared, hence the test against
    // npos.
    EXPECT_EQ(detail.find("cannot be compared") == std::string::npos, c.compared) << detail;
    // The sentence on skipped pages comes first whether or not the readings can be compared, and
    // is singular for one page.
    EXPECT_EQ(detail.starts_with("1 page was skipped"), true);
  }
}

// An absent second figure must not be taken as zero, which would look like a drop of 2048 KiB. A
// NaN load prints as a dash, and with no results the text starts at the memory line.
TEST(BrowserCloseReview, MissingBrowserMemoryIsNoReduction) {
  BrowserCloseReview review{
      {},
      std::nullopt,
      reading(0, 2048),
      reading(5, std::nullopt, MachinePulse::Memory::critical, MachinePulse::Thermal::serious,
              std::numeric_limits<double>::quiet_NaN())};
  EXPECT_EQ(
      review.detail(),
      "Browser memory could not be compared; no reduction is claimed.\n"
      "Memory pressure: normal → running out. Thermal pressure: normal → hot, slowing down. One-minute load: "
      "2.3 → —.\n"
      "This is a short follow-up; memory use and load averages may take longer to change.");
}

// A reading of the fake tree's processes of this user, on a machine of fixed figures, without
// the sampler's pause.
PulseSampler::Sources readingSources(const FakeProcTree& proc, const FixedMachine& machine) {
  PulseSampler::Sources sources;
  sources.proc = proc.procFS();
  sources.sleep = [](std::chrono::microseconds) {};
  // The fake processes have to carry this same uid to count as the user's own.
  sources.uid = ::getuid();
  sources.me = 1;
  sources.figures = machine.figures();
  return sources;
}

TEST(BrowserCloseReading, TakesTheMemoryOfTheBrowsersProgram) {
  FakeProcTree proc;
  const std::uint32_t me = ::getuid();
  const std::string chrome = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  proc.add({.pid = 300,
            .uid = me,
            .name = "Google Chrome",
            .residentKB = 900000,
            .anonymousKB = 400000,
            .argv = {chrome},
            .exe = chrome});
  // The helper has its own executable and shares only the outer application folder with the main
  // program. Its name is cut to 15 characters, as Linux does with process names.
  proc.add({.pid = 301,
            .uid = me,
            .name = "Google Chrome H",
            .residentKB = 700000,
            .anonymousKB = 250000,
            .argv = {"helper", "--type=renderer"},
            .exe = "/Applications/Google Chrome.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper"});
  SystemPaths::Scope scope({.proc = proc.root()});
  FixedMachine machine;
  const PulseSampler::Sources sources = readingSources(proc, machine);

  const auto reading = BrowserCloseReading::sample("Google Chrome", sources);
  // The sum of the anonymous memory, 400000 + 250000; the resident figures would give 1600000.
  EXPECT_EQ(reading.browserMemoryKB, 650000);
  EXPECT_EQ(secondsSince1970(reading.pulse.sampled), machine.now);
  // A browser with no process in the tree yields no value, not zero.
  EXPECT_FALSE(BrowserCloseReading::sample("Chromium", sources).browserMemoryKB);
}

// Debian's Chromium, whose helpers run the browser's own executable, is read as one program.
TEST(BrowserCloseReading, TakesTheMemoryOfALinuxBrowserWithAllItsHelpers) {
  FakeProcTree proc;
  const std::uint32_t me = ::getuid();
  std::int64_t memory = 0;
  for (const auto& process : testing::debianChromium(400, me)) {
    proc.add(process);
    memory += process.anonymousKB;
  }
  FixedMachine machine;
  const PulseSampler::Sources sources = readingSources(proc, machine);

  EXPECT_EQ(BrowserCloseReading::sample("Chromium", sources).browserMemoryKB, memory);
  // The application name is matched with its capital letter, so the lower-case program name finds
  // nothing.
  EXPECT_FALSE(BrowserCloseReading::sample("chromium", sources).browserMemoryKB);
}

}  // namespace
}  // namespace ostrel
