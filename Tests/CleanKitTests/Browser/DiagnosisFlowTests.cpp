/*
 * Runs the diagnosis flow with steps made by the test, so no browser, network or real pause is
 * involved. World holds the answers, hands them to the flow through steps(), and records the
 * calls, phases and sampled addresses that the tests compare with the returned Diagnosis. The
 * answers must be arranged before run, because rounds are used up as they are sampled. The cases
 * go from refusals before any step, through one or two measured rounds, to the fallback on the tab
 * list with a hint, and to the tool that is tried first for Google Chrome.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

#include "OstrelL10n/L10n.h"

namespace ostrel::ChromeInspector {
namespace {

// These texts are compared word for word with the hints, so new wording in the flow has to be
// repeated here.
const char* stopMessage = "Check stopped. You can start again when ready.";
const char* intervalMessage = "Measurement interval must be finite and between 0 and 86400 seconds.";
const char* noAnswer = "The browser's DevTools connection did not answer.";
const char* automation =
    "Ostrel could not list the tabs either: it reads them over the browser’s DevTools connection, which is "
    "not available.";

// The address follows from the id, so pages made with the same id in two rounds can be compared.
// The node count is fixed, which leaves heap and listeners as the only things that can grow.
Target flowPage(const std::string& id, double heapMB, double listeners) {
  Target target{id, "page", "https://" + id + ".test/", id};
  target.heap = heapMB * 1048576;
  target.nodes = 100;
  target.listeners = listeners;
  return target;
}

// The flow's world as the test arranges it; it records what the flow asked for.
struct World {
  // The defaults describe a browser with one DevTools address, one open tab and no chrome-aide; a
  // test changes just what its case is about.
  std::shared_ptr<ScanCancellation> cancellation = std::make_shared<ScanCancellation>();
  std::optional<std::string> tool;
  std::optional<ChromeAideReport> toolReport;
  // One address per browser instance with remote debugging.
  std::vector<Url> addresses = {*Url::parse("ws://127.0.0.1:9222/devtools/browser/x")};
  std::optional<std::uint16_t> heldByOtherUser;  // without an address: the port is another user's
  DebuggingUnreached debugging = DebuggingUnreached::no;  // without an address: a browser runs all the same
  std::optional<std::uint16_t> otherHomePort;
  // One entry per call of sample, not per round: with two browser instances a round takes two. The
  // queue must hold an entry for every call the flow will make, because sample takes the front one
  // without checking for it.
  std::deque<std::optional<Snapshot>> rounds;  // none: the round fails
  // nullopt means the tabs could not be read and an empty list means there are none; the flow
  // answers the two differently.
  std::optional<std::vector<Tab>> tabs = std::vector<Tab>{Tab{1, 1, "https://a.test/", "A"}};
  // Runs inside sleep, which is how a test stops the check in the middle of the pause.
  std::function<void()> onSleep;

  // Covers additions to calls and phases only. rounds and sampled are changed without it, so
  // sample has to be called by one thread at a time.
  std::mutex lock;
  std::vector<Phase> phases;
  std::vector<std::string> calls;
  std::vector<std::string> sampled;  // the address of each round's sample, in order

  void note(const std::string& call) {
    std::lock_guard guard(lock);
    calls.push_back(call);
  }

  // The steps capture this, so the World must outlive the run. Each step notes its name before it
  // answers, which lets a test show that a step was not reached.
  DiagnosisSteps steps() {
    DiagnosisSteps steps;
    steps.environment = [this] {
      note("environment");
      return Environment{};
    };
    steps.findTool = [this](const Environment&, const std::string&, const CancelCheck&) {
      note("findTool");
      return tool;
    };
    steps.runTool = [this](const std::string&, bool, std::optional<double>, const CancelCheck&) {
      note("runTool");
      return toolReport;
    };
    steps.endpoint = [this](const std::string&, const std::string&, const Environment&) {
      note("endpoint");
      // The second value follows from the list, so clearing addresses is all a test needs to do to
      // take the endpoint away. The other values are passed on as arranged.
      return EndpointLookup{addresses, !addresses.empty(), heldByOtherUser, debugging, otherHomePort};
    };
    steps.sample = [this](const Url& url, const std::function<void(std::int64_t, std::int64_t)>& progress) {
      note("sample");
      // Recorded before the round can fail, so an instance that does not answer still appears
      // among the sampled addresses.
      sampled.push_back(url.text);
      // Copied before the pop, which destroys the entry at the front.
      auto round = rounds.front();
      rounds.pop_front();
      if (!round) throw Failure();
      // Each sample reports 0 of 1 and then 1 of 1; with two instances the flow has to add these
      // up to 2 of 2.
      progress(0, 1);
      progress(1, 1);
      return *round;
    };
    steps.tabs = [this](const std::string&, const CancelCheck&) {
      note("tabs");
      return tabs;
    };
    steps.sleep = [this](double seconds, const CancelCheck&) {
      // The flow has to wait in pieces of exactly one second, so that a stop can take effect
      // between them. The step returns at once, so a long watch costs the test no real time.
      EXPECT_EQ(seconds, 1);
      note("sleep");
      if (onSleep) onSleep();
    };
    return steps;
  }

  Diagnosis run(const std::string& app, bool measure, std::optional<double> watch) {
    // The two sizes are repeated in the countdown test's gapText call, and /home/u appears in the
    // expected hints, so a change here has to be made there too.
    return diagnose(
        app, measure, watch, 4194304, 102400, "/home/u",
        [this](const Phase& phase) {
          std::lock_guard guard(lock);
          phases.push_back(phase);
        },
        cancellation, steps());
  }

  // Picks out the countdown in the order it was shown, leaving out the measuring and tab listing
  // phases.
  std::vector<Phase> waits() {
    std::vector<Phase> list;
    for (const auto& p : phases) {
      if (std::holds_alternative<Phase::Waiting>(p.value)) list.push_back(p);
    }
    return list;
  }
  int count(const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

TEST(DiagnosisFlow, AStoppedCheckReadsNothing) {
  World world;
  world.cancellation->cancel();
  // The interval of -5 is invalid too, but the hint still speaks of stopping: cancellation is
  // looked at before the interval.
  const auto result = world.run("Chromium", true, -5);
  Diagnosis stopped("Chromium", Diagnosis::Mode::unavailable, std::nullopt, std::nullopt, {}, std::nullopt,
                    std::nullopt, stopMessage);
  stopped.hintReason = HintReason{HintReason::Kind::stopped};
  EXPECT_EQ(result, stopped);
  EXPECT_TRUE(world.calls.empty());
  EXPECT_TRUE(world.phases.empty());
}

TEST(DiagnosisFlow, RefusesAnIntervalItCannotWaitOut) {
  // 86400.001 is one millisecond too long. NaN makes every ordered comparison false, so a check
  // that only asks for below 0 or above 86400 would let it through.
  for (double watch :
       {86400.001, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(watch);
    World world;
    const auto result = world.run("Chromium", true, watch);
    EXPECT_EQ(result.mode, Diagnosis::Mode::unavailable);
    EXPECT_EQ(result.hint, intervalMessage);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(world.phases.empty());
  }
  World edge;
  edge.rounds = {Snapshot(1000.0, {flowPage("a", 10, 5)}), Snapshot(2000.0, {flowPage("a", 10, 5)})};
  // Stops in the first pause; without it the fake would go through 86400 sleeps of one second.
  edge.onSleep = [&] { edge.cancellation->cancel(); };
  EXPECT_EQ(edge.run("Chromium", true, 86400).hint, stopMessage);  // accepted, then stopped in the pause
}

TEST(DiagnosisFlow, MeasuresOnceOrTwiceWithACountdownBetween) {
  struct Case {
    std::optional<double> watch;
    int rounds;
    std::vector<std::int64_t> countdown;
  };
  // An interval of 0 measures once, as if none were given. 0.4 s still measures twice but rounds
  // to no whole second, so no countdown is shown, while 0.5 rounds up to 1.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, 1, {}}, {0.0, 1, {}}, {0.4, 2, {}}, {0.5, 2, {1}}, {3.0, 2, {3, 2, 1}}}) {
    // The -1 only labels the case without an interval in a failure message; run still gets the
    // nullopt.
    SCOPED_TRACE(c.watch ? *c.watch : -1);
    World world;
    // Both rounds are offered in every case, and the second stays unused where one is enough. The
    // snapshots lie 60 s apart whatever the interval is, and the listeners go from 5 to 400, so a
    // leak shows exactly where two rounds were taken.
    world.rounds = {Snapshot(1000.0, {flowPage("a", 10, 5)}), Snapshot(61000.0, {flowPage("a", 10, 400)})};
    const auto result = world.run("Chromium", true, c.watch);
    EXPECT_EQ(result.mode, Diagnosis::Mode::devtools);
    ASSERT_TRUE(result.report);
    EXPECT_EQ(world.count("sample"), c.rounds);
    // The tab list is a fallback, so a successful measurement must not ask for it.
    EXPECT_EQ(world.count("tabs"), 0);
    std::vector<std::int64_t> countdown;
    for (const auto& p : world.waits()) countdown.push_back(std::get<Phase::Waiting>(p.value).secondsLeft);
    EXPECT_EQ(countdown, c.countdown);
    EXPECT_EQ(world.phases.front(), Phase::measuring(1, 0, 1));
    EXPECT_EQ(world.phases.back(), Phase::measuring(c.rounds, 1, 1));
    EXPECT_EQ(result.report->leaking.size(), c.rounds == 2 ? 1u : 0u);
    EXPECT_FALSE(result.hint);
    EXPECT_EQ(result.gap, gapText(*result.report, 4194304, 102400));
  }
}

// Two instances of the browser (another --user-data-dir), each with remote debugging: every
// round measures both and shows the pages of both; one that fails leaves the other's pages.
TEST(DiagnosisFlow, MeasuresEveryInstanceOfTheBrowser) {
  const std::string first = "ws://127.0.0.1:9222/devtools/browser/x";
  const std::string second = "ws://127.0.0.1:9333/devtools/browser/y";
  const auto pageIds = [](const Diagnosis& result) {
    std::vector<std::string> ids;
    for (const auto& page : result.report->pages) ids.push_back(page.id);
    // Sorted so that the checks do not depend on how the report orders its pages.
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  World both;
  both.addresses.push_back(*Url::parse(second));
  // The queue follows the flow's order: a and b for the first round, then a and b again for the
  // second. Only b changes, from 5 to 400 listeners.
  both.rounds = {Snapshot(1000.0, {flowPage("a", 10, 5)}), Snapshot(1500.0, {flowPage("b", 20, 5)}),
                 Snapshot(61000.0, {flowPage("a", 10, 5)}), Snapshot(61500.0, {flowPage("b", 20, 400)})};
  auto result = both.run("Chromium", true, 1.0);
  EXPECT_EQ(result.mode, Diagnosis::Mode::devtools);
  ASSERT_TRUE(result.report);
  EXPECT_EQ(pageIds(result), (std::vector<std::string>{"a", "b"}));
  // Both instances finish the first round before either starts the second, so one pause serves
  // them both.
  EXPECT_EQ(both.sampled, (std::vector<std::string>{first, second, first, second}));
  ASSERT_EQ(result.report->leaking.size(), 1u);
  EXPECT_EQ(result.report->leaking.front().id, "b") << "the second instance's page grew between its rounds";
  EXPECT_EQ(both.phases.back(), Phase::measuring(2, 2, 2)) << "the progress counts over both instances";

  World oneFails;
  oneFails.addresses.push_back(*Url::parse(second));
  // The empty entry fails the first instance. The round still counts, because the second instance
  // delivered a page.
  oneFails.rounds = {std::nullopt, Snapshot(1500.0, {flowPage("b", 20, 5)})};
  result = oneFails.run("Chromium", true, std::nullopt);
  EXPECT_EQ(result.mode, Diagnosis::Mode::devtools);
  ASSERT_TRUE(result.report);
  EXPECT_EQ(pageIds(result), std::vector<std::string>{"b"});
}

TEST(DiagnosisFlow, FallsBackToTheTabListWithAHintSayingWhy) {
  // The last three fields have defaults, so a case names them only when its hint depends on what
  // the endpoint lookup found.
  struct Case {
    const char* name;
    std::string app;
    bool measure;
    bool address;
    std::deque<std::optional<Snapshot>> rounds;
    Diagnosis::Mode mode;
    std::optional<std::string> hint;
    std::optional<std::uint16_t> heldByOtherUser = std::nullopt;
    DebuggingUnreached debugging = DebuggingUnreached::no;
    std::optional<std::uint16_t> otherHomePort = std::nullopt;
  };
  const std::string port =
      "To see memory per page, quit Chromium and start it again from a terminal with remote debugging:\n"
      "chromium --remote-debugging-port=9222";
  // Built with tr and chromeAideInstall, so the test keeps holding when the install command
  // changes but not when the sentence around it does.
  const std::string install =
      tr("To see memory per page (which one leaks), install chrome-aide, which connects Ostrel to your own "
         "Chrome: %1$@",
         chromeAideInstall);
  const std::string notConnected =
      "chrome-aide is not connected yet (after Chrome reopens, its extension takes a few seconds to "
      "reconnect). Try "
      "again shortly; if it stays like this, run `chrome-aide reconnect`.";
  // The port proposed in a command is 9222 unless that one is in use. Held by another user or
  // taken by another home's browser, 9222 gives way to 9223, while a held 9333 leaves 9222 to be
  // proposed. Where the home is the problem, the command also names the profile folder, since the
  // port alone would not settle which home the browser runs for.
  const std::vector<Case> cases = {
      {"listing only, endpoint known", "Chromium", false, true, {}, Diagnosis::Mode::tabs, std::nullopt},
      {"listing only, no endpoint", "Chromium", false, false, {}, Diagnosis::Mode::tabs, port},
      {"Chrome without a tool or endpoint", "Google Chrome", true, false, {}, Diagnosis::Mode::tabs, install},
      {"first round fails", "Chromium", true, true, {std::nullopt}, Diagnosis::Mode::tabs, noAnswer},
      {"first round fails for Chrome",
       "Google Chrome",
       true,
       true,
       {std::nullopt},
       Diagnosis::Mode::tabs,
       notConnected},
      {"second round fails",
       "Chromium",
       true,
       true,
       {Snapshot(1.0, {flowPage("a", 1, 1)}), std::nullopt},
       Diagnosis::Mode::tabs,
       noAnswer},
      {"no page measured while tabs are listed",
       "Chromium",
       true,
       true,
       {Snapshot(1.0, {})},
       Diagnosis::Mode::tabs,
       noAnswer},
      {"the browser's port held by another user's program",
       "Chromium",
       true,
       false,
       {},
       Diagnosis::Mode::tabs,
       "Port 9222 of this computer is held by another user's program, so Chromium cannot be reached there. "
       "Start Chromium with another port:\nchromium --remote-debugging-port=9223",
       9222},
      {"Chrome's port held by another user's program",
       "Google Chrome",
       false,
       false,
       {},
       Diagnosis::Mode::tabs,
       "Port 9333 of this computer is held by another user's program, so Google Chrome cannot be reached "
       "there. Start Google Chrome with another port:\ngoogle-chrome --remote-debugging-port=9222",
       9333},
      // Started with remote debugging already: not told to do it again.
      {"the browser with remote debugging did not answer",
       "Chromium",
       true,
       false,
       {},
       Diagnosis::Mode::tabs,
       "Chromium runs with remote debugging, but did not answer on its DevTools port.",
       std::nullopt,
       DebuggingUnreached::unanswered},
      {"the browser with remote debugging runs for another home",
       "Chromium",
       true,
       false,
       {},
       Diagnosis::Mode::tabs,
       "Chromium runs with remote debugging for another home folder, not for /home/u, the one Ostrel works on. "
       "Start Chromium for this home:\nchromium --user-data-dir='/home/u/.config/chromium' "
       "--remote-debugging-port=9223",
       std::nullopt,
       DebuggingUnreached::otherHome,
       9222},
      {"Brave with remote debugging on another port for another home",
       "Brave Browser",
       false,
       false,
       {},
       Diagnosis::Mode::tabs,
       "Brave Browser runs with remote debugging for another home folder, not for /home/u, the one Ostrel works "
       "on. Start Brave Browser for this home:\nbrave-browser "
       "--user-data-dir='/home/u/.config/BraveSoftware/Brave-Browser' --remote-debugging-port=9222",
       std::nullopt,
       DebuggingUnreached::otherHome,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    if (!c.address) world.addresses.clear();
    world.heldByOtherUser = c.heldByOtherUser;
    world.debugging = c.debugging;
    world.otherHomePort = c.otherHomePort;
    world.rounds = c.rounds;
    // The interval of 2 makes a second round due, which the case with a failing second round
    // needs.
    const auto result = world.run(c.app, c.measure, 2);
    EXPECT_EQ(result.mode, c.mode);
    EXPECT_EQ(result.hint, c.hint);
    EXPECT_EQ(result.tabs, world.tabs);
    // There is no report even where the first round had measured a page: when the second round
    // fails, the first one's pages are dropped with it.
    EXPECT_FALSE(result.report);
    EXPECT_EQ(world.phases.back(), Phase::listingTabs());
  }
  // Install advice never hands the user a downloaded script to pipe into a shell.
  EXPECT_EQ(std::string(chromeAideInstall).find("| sh"), std::string::npos);
  EXPECT_EQ(std::string(chromeAideInstall).find("|sh"), std::string::npos);
}

TEST(DiagnosisFlow, AnEmptyRoundWithNoTabsEitherIsAnEmptyReport) {
  World world;
  world.rounds = {Snapshot(1.0, {})};
  // With a tab in this list the same empty round would fall back to the tabs and a hint. With
  // none, the browser simply has no pages, and an empty report is the right answer.
  world.tabs = std::vector<Tab>{};
  const auto result = world.run("Chromium", true, 0);
  EXPECT_EQ(result.mode, Diagnosis::Mode::devtools);
  ASSERT_TRUE(result.report);
  EXPECT_TRUE(result.report->pages.empty());
}

TEST(DiagnosisFlow, WhenScriptingIsRefusedTooTheHintsJoin) {
  World world;
  world.addresses.clear();
  // Reading the tabs fails here, which is not the same as an empty list. With no address either,
  // nothing is left to show and the mode is unavailable.
  world.tabs.reset();
  auto result = world.run("Chromium", true, 0);
  EXPECT_EQ(result.mode, Diagnosis::Mode::unavailable);
  // The command keeps its line: what follows it starts on the next.
  EXPECT_EQ(
      result.hint,
      std::string("To see memory per page, quit Chromium and start it again from a terminal with remote "
                  "debugging:\nchromium --remote-debugging-port=9222\n") +
          automation);
  EXPECT_TRUE(result.duplicates.empty());

  World listing;
  listing.tabs.reset();
  // Nothing was to be measured and an address is known, so there is no first hint and the second
  // stands alone.
  EXPECT_EQ(listing.run("Chromium", false, std::nullopt).hint, automation);

  // The override outlasts the World, so it is lifted right after the run and before the checks: a
  // failing ASSERT leaves the test at once and would carry Chinese into the tests after it.
  L10n::setOverride(Language::simplifiedChinese);
  World chinese;
  chinese.rounds = {std::nullopt};
  chinese.tabs.reset();
  result = chinese.run("Chromium", true, 0);
  L10n::setOverride(std::nullopt);
  ASSERT_TRUE(result.hint);
  // A Chinese sentence ends in its own full stop and the next one follows without a space.
  EXPECT_NE(result.hint->find("。Ostrel"), std::string::npos) << *result.hint;

  L10n::setOverride(Language::simplifiedChinese);
  World noAddress;
  noAddress.addresses.clear();
  noAddress.tabs.reset();
  result = noAddress.run("Chromium", true, 0);
  L10n::setOverride(std::nullopt);
  ASSERT_TRUE(result.hint);
  // Here the first hint ends in a command, so in Chinese too a line break follows it and keeps the
  // next sentence out of what the user copies.
  EXPECT_NE(result.hint->find("\nchromium --remote-debugging-port=9222\nOstrel "), std::string::npos)
      << *result.hint;
}

// A hint keeps its reason, so that a hint made in one language can be said again in another, word
// for word as the flow says it there.
TEST(DiagnosisFlow, AHintIsSaidAgainInAnotherLanguageFromItsReason) {
  // Each run gets a new World with the same arrangement, so two results for one app differ by
  // language alone.
  const auto run = [](Language language, const std::string& app) {
    L10n::setOverride(language);
    World world;
    world.addresses.clear();
    world.tabs.reset();
    auto result = world.run(app, true, 0);
    L10n::setOverride(std::nullopt);
    return result;
  };
  // The same reason leads to different texts for these two: a command with a port for Chromium and
  // the advice to install chrome-aide for Google Chrome.
  for (const std::string app : {"Chromium", "Google Chrome"}) {
    SCOPED_TRACE(app);
    const Diagnosis chinese = run(Language::simplifiedChinese, app);
    const Diagnosis english = run(Language::english, app);
    ASSERT_TRUE(chinese.hintReason);
    EXPECT_EQ(chinese.hintReason, (HintReason{HintReason::Kind::noEndpoint, true, std::nullopt}));
    // Without this difference the next comparison would prove nothing, as the Chinese run's own
    // hint would already match.
    EXPECT_NE(chinese.hint, english.hint);
    L10n::setOverride(Language::english);
    // The app's name is not part of the reason and has to be passed again, and the text comes out
    // in the language set at the time of this call.
    EXPECT_EQ(hintText(*chinese.hintReason, app), english.hint);
    L10n::setOverride(std::nullopt);
  }
}

TEST(DiagnosisFlow, StoppingInThePauseDropsTheFirstRound) {
  World world;
  world.rounds = {Snapshot(1000.0, {flowPage("a", 10, 5)}), Snapshot(2000.0, {flowPage("a", 10, 5)})};
  world.onSleep = [&] {
    // Cancels during the second of five sleeps. The countdown shows a number before it sleeps, so
    // 5 and 4 are seen, 3 is not, and the second round stays unmeasured.
    if (world.count("sleep") == 2) world.cancellation->cancel();
  };
  const auto result = world.run("Chromium", true, 5);
  EXPECT_EQ(result.hint, stopMessage);
  EXPECT_EQ(world.count("sample"), 1);
  EXPECT_EQ(world.waits(), (std::vector<Phase>{Phase::waiting(5), Phase::waiting(4)}));
}

TEST(DiagnosisFlow, ChromesSiblingToolAnswersFirstAndAlone) {
  World world;
  world.tool = "/home/u/.local/bin/chrome-aide";
  ChromeAideReport report;
  report.schema = 1;
  report.generatedAt = 1765550000000.0;
  // 5242880 bytes are 5 MiB; with its metrics present the page counts as measured and lands in the
  // report.
  report.pages = {ChromeAideReport::Page{"p1", 1, 0, "A", "https://a.test/", std::nullopt,
                                         ChromeAideReport::Metrics{5242880, 10, 2}, std::nullopt,
                                         std::nullopt, std::nullopt}};
  world.toolReport = report;
  const auto result = world.run("Google Chrome", true, 0);
  EXPECT_EQ(result.mode, Diagnosis::Mode::devtools);
  ASSERT_TRUE(result.report);
  EXPECT_EQ(result.report->pages.size(), 1u);
  // The tool's report takes the place of the DevTools path, so no endpoint is looked up and no
  // round is needed in the queue.
  EXPECT_EQ(world.count("endpoint"), 0);
  EXPECT_EQ(world.count("sample"), 0);

  World notChrome;
  notChrome.tool = "/home/u/.local/bin/chrome-aide";
  notChrome.rounds = {Snapshot(1.0, {flowPage("a", 1, 1)})};
  // The tool is on offer but must not even be looked for: Google Chrome Beta merely starts with
  // the name that chrome-aide is tried for.
  notChrome.run("Google Chrome Beta", true, 0);
  EXPECT_EQ(notChrome.count("findTool"), 0);

  World unusable;  // the tool gives no report: the DevTools path follows
  unusable.tool = "/home/u/.local/bin/chrome-aide";
  unusable.rounds = {Snapshot(1.0, {flowPage("a", 1, 1)})};
  EXPECT_EQ(unusable.run("Google Chrome", true, 0).mode, Diagnosis::Mode::devtools);
  // The tool was found and run once, and a single sample then supplied the report, so its failure
  // costs the user no result and is not retried.
  EXPECT_EQ(unusable.count("runTool"), 1);
  EXPECT_EQ(unusable.count("sample"), 1);
}

}  // namespace
}  // namespace ostrel::ChromeInspector
