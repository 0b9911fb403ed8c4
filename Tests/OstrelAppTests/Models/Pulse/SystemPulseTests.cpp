/*
 * Drives the live pulse model through a scripted world and checks when readings are taken, how
 * they are judged, and which processes a quit or a restart may touch. A test builds a PulseRig,
 * publishes a reading with read(), asks for an action, and then moves the clock so that the
 * follow-ups run. The model reaches processes through callbacks that look at the rig's maps at the
 * moment of the call, so editing those maps between two steps is how a process ends or a pid
 * changes hands. Actions queue work on the fake loop, so the order of changing the world, running
 * the loop and advancing the clock is part of what each test checks.
 */
#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include <gtest/gtest.h>

#include <map>

#include "Support/LanguageScope.h"
#include "Support/PulseFakes.h"

namespace ostrel {
namespace {

using testing::FakeLoop;
using Hog = MachinePulse::Hog;

// The account the rig's processes belong to; `user + 1` stands for somebody else's.
constexpr std::uint32_t user = 1000;
// A pid set apart from the others used here, because identityHolds must refuse it even when a
// matching process of this user is alive.
constexpr std::int32_t me = 99;

// Two calls with the same pid give equal identities, and a different `started` stands for a later
// process that got the same pid. The executable is the editor's for every pid, the tool's
// included, so pid, start and uid are what tell these identities apart.
ProcessIdentity identity(std::int32_t pid, double started = 100, std::uint32_t uid = user) {
  return ProcessIdentity{pid, uid, dateFromSeconds(started),
                         "/Applications/Editor.app/Contents/MacOS/Editor"};
}

// An application with a main process, 500, and a helper, 501. Its application identity is filled
// in here so that a test can hand it straight to quit or restart; when it goes through read(), the
// model works that identity out again and may leave it empty.
Hog editor() {
  Hog hog;
  hog.id = "/Applications/Editor.app";
  hog.name = "Editor";
  hog.app = "/Applications/Editor.app";
  hog.quittable = true;
  hog.pids = {500, 501};
  hog.memoryKB = 3'000'000;
  hog.processIdentities = std::vector{identity(500), identity(501)};
  hog.applicationIdentity = identity(500);
  return hog;
}

// A program without an application folder, so quitting it sends signals instead of asking the
// workspace. The id is the same whatever the pids, so a test that needs two such programs at once
// must change the id and name of one.
Hog tool(std::vector<std::int32_t> pids) {
  Hog hog;
  hog.id = "cmd:tool|/srv";
  hog.name = "tool";
  hog.quittable = true;
  hog.pids = pids;
  std::vector<ProcessIdentity> identities;
  for (const auto pid : pids) identities.push_back(identity(pid));
  hog.processIdentities = identities;
  return hog;
}

// The live pulse over a fake world: the test decides which processes exist (by identity), sees
// every signal and every request to the running applications, and moves the one clock.
struct PulseRig {
  FakeLoop loop;
  testing::ScriptedPulse pulse;
  testing::FakeWorkspace workspace;
  // What each pid names right now. Erasing an entry ends the process; overwriting it with another
  // start or executable is a reused pid.
  std::map<std::int32_t, ProcessIdentity> alive;
  std::map<std::int32_t, std::vector<std::string>> arguments;  // of the processes alive
  // Counts calls, including those that find no arguments, so a test can tell one lookup from a
  // repeated one.
  int argumentReads = 0;
  std::vector<std::pair<std::int32_t, int>> signals;
  // The inventory of the user's processes that the model is given. An empty one leaves the review
  // of an action with nothing to compare.
  ProcessTable table;
  // With `unknown` a restart goes ahead although `saved` is empty. With `ostrelReopensTabs` an
  // empty `saved` stops it before the application is asked to quit.
  BrowserSession::Windows windows = BrowserSession::Windows::unknown;
  std::optional<BrowserSession::Saved> saved;
  int saves = 0;
  // Empty until the reopening callback runs, so a test can tell "not called" from "called and
  // failed".
  std::optional<bool> reopened;
  // Declared after the loop, the fakes and the maps: members are destroyed in reverse order, so
  // the model goes while the things its callbacks read still exist.
  std::unique_ptr<SystemPulse> model;
  int published = 0;

  // The callbacks capture `this`, so a rig has to stay where it was built; a moved one would leave
  // the model reading the old object.
  PulseRig() {
    SystemPulse::Parts parts{loop, testing::FakeQueue::factory(loop), pulse.factory(), workspace};
    parts.processes.identity = [this](std::int32_t pid) {
      const auto found = alive.find(pid);
      return found == alive.end() ? std::nullopt : std::optional(found->second);
    };
    parts.processes.userTable = [this] { return table; };
    // Records the attempt before answering, with 0 or -1 as kill would. A signal changes nothing
    // in `alive`; the test itself decides whether and when the process ends.
    parts.processes.signal = [this](std::int32_t pid, int number) {
      signals.emplace_back(pid, number);
      return alive.contains(pid) ? 0 : -1;
    };
    parts.processes.uid = user;
    parts.processes.me = me;
    // For "/Applications/Editor.app" this gives "/Applications/Editor.app/Contents/MacOS/Editor",
    // the same path identity() records, so the editor's main process can be matched to its folder.
    parts.processes.applicationExecutable = [](const std::filesystem::path& bundle) {
      return bundle / "Contents/MacOS" / bundle.stem();
    };
    // Answers for the exact process asked about: if the pid now has another start or executable,
    // the result is empty rather than the newcomer's arguments.
    parts.processes.applicationArguments = [this](const ProcessIdentity& process) {
      ++argumentReads;
      const auto found = alive.find(process.pid);
      if (found == alive.end() || found->second != process || !arguments.contains(process.pid))
        return std::optional<std::vector<std::string>>();
      return std::optional(arguments.at(process.pid));
    };
    parts.browser.windows = [this](const std::string&, const std::filesystem::path&) { return windows; };
    parts.browser.save = [this](const std::string&, const std::filesystem::path&) {
      ++saves;
      return saved;
    };
    // Reopening fails in every test here, which leads the restart into its message about tabs that
    // could not be reopened.
    parts.browser.reopen = [this](const BrowserSession::Saved&) {
      reopened = false;
      return false;
    };
    // The path of the saved tabs in the restart messages starts with this folder.
    parts.home = "/home/u";
    model = std::make_unique<SystemPulse>(std::move(parts));
    model->subscribe([this] { ++published; });
    // Readings are stamped with the loop's time, so their dates and the model's timers move
    // together.
    pulse.clock = [this] { return now(); };
    pulse.next.cores = 8;
    // An unrelated process that keeps the inventory from being empty. Without it a review could
    // not tell "the program is gone" from "nothing could be listed".
    AgentProcess shell;
    shell.pid = 2000;
    shell.uid = user;
    shell.name = "zsh";
    shell.executable = "/bin/zsh";
    shell.argv = {"zsh"};
    shell.rssKB = 1000;
    table.entries = {shell};
  }

  Date now() { return Date(loop.now()); }

  // A reading holding these programs, published as the live model's current one.
  void read(std::vector<Hog> hogs) {
    pulse.next.hogs = std::move(hogs);
    model->sampleNow();
    // The reading is taken by work queued on the loop; until that runs, the model still shows the
    // previous reading.
    loop.run();
  }
  void advance(double seconds) { loop.advance(seconds); }
  // The workspace names 500 alone, while both processes are alive. That makes 501 a helper which
  // cannot stand for the application but still has to end before a restart reopens it.
  void runningEditor() {
    workspace.applications = {{500, "/Applications/Editor.app"}};
    alive[500] = identity(500);
    alive[501] = identity(501);
  }
};

// Holders are counted: the first starts the timer and the last one to let go stops it, while the
// last reading is kept.
TEST(SystemPulse, HoldersStartAndStopTheReadings) {
  PulseRig rig;
  EXPECT_FALSE(rig.model->sampled());
  EXPECT_EQ(rig.model->verdict(), "");
  EXPECT_EQ(rig.model->severity(), Palette::secondary);
  rig.model->hold();
  rig.model->hold();
  EXPECT_EQ(rig.model->holders, 2);
  rig.loop.run();
  EXPECT_EQ(rig.pulse.readings, 1) << "the first reading comes at once";
  // One reading at once, then one at 3 s and one at 6 s, makes three.
  rig.loop.advance(6);
  EXPECT_EQ(rig.pulse.readings, 3) << "then every 3 s";
  EXPECT_TRUE(rig.model->sampled());
  rig.model->release();
  EXPECT_TRUE(rig.model->running()) << "one holder is left";
  rig.model->release();
  EXPECT_FALSE(rig.model->running());
  rig.loop.advance(9);
  EXPECT_EQ(rig.pulse.readings, 3);
  EXPECT_TRUE(rig.model->sampled()) << "the last reading stays";

  // Starting by hand adds no holder, so the release that follows must stop the timer and still
  // leave the count at 0, not -1.
  rig.model->start();
  rig.model->start();
  rig.model->release();
  EXPECT_EQ(rig.model->holders, 0);
  EXPECT_FALSE(rig.model->running()) << "a release without holders stops a timer started without one";
}

// The reading that stayed while nobody held the pulse is older than the next run of readings until
// that run brings one; a second holder joining a run under way finds it current.
TEST(SystemPulse, TheReadingKeptFromAnEarlierRunIsOutdatedUntilTheNextOneComes) {
  PulseRig rig;
  rig.model->hold();
  EXPECT_FALSE(rig.model->outdated()) << "no reading yet";
  rig.loop.run();
  EXPECT_FALSE(rig.model->outdated());
  rig.model->release();
  rig.loop.advance(60);

  // The hold has only queued its first reading, so what the model shows is still the one from 60 s
  // ago.
  rig.model->hold();
  EXPECT_TRUE(rig.model->outdated());
  rig.model->hold();
  EXPECT_TRUE(rig.model->outdated()) << "still the reading of the earlier run";
  rig.loop.run();
  EXPECT_FALSE(rig.model->outdated());
  // Two holders go down to one and back to two. The timer does not stop in between, so no new run
  // begins and the reading stays current.
  rig.model->release();
  rig.model->hold();
  EXPECT_FALSE(rig.model->outdated()) << "the run went on with one holder";
  rig.model->release();
  rig.model->release();

  rig.model->start();
  EXPECT_TRUE(rig.model->outdated());
  rig.model->release();
  rig.read({editor()});
  EXPECT_FALSE(rig.model->outdated()) << "a reading asked for now is current";
}

// Heat, load per core and memory each suggest a colour, and the most serious one wins.
TEST(SystemPulse, SeverityByHeatLoadAndMemory) {
  using Thermal = MachinePulse::Thermal;
  using Memory = MachinePulse::Memory;
  struct Row {
    const char* name;
    Thermal thermal;
    double load;
    std::int64_t cores;
    Memory memory;
    Rgba color;
  };
  // Load is weighed against the cores. 1 on 8 cores is green; 16 on 8 is twice the cores and turns
  // red although serious heat alone gives orange. With 0 cores the count is taken as 1, so a load
  // of 1 is a full core and orange instead of a division by zero.
  const Row rows[] = {
      {"calm", Thermal::nominal, 1, 8, Memory::normal, Palette::green},
      {"serious heat", Thermal::serious, 4, 8, Memory::normal, Palette::orange},
      {"twice the cores", Thermal::serious, 16, 8, Memory::normal, Palette::red},
      {"critical heat", Thermal::critical, 0, 8, Memory::normal, Palette::red},
      {"no cores count one", Thermal::nominal, 1, 0, Memory::normal, Palette::orange},
      {"tight memory", Thermal::fair, 0, 8, Memory::warning, Palette::orange},
      {"memory running out", Thermal::nominal, 0, 8, Memory::critical, Palette::red},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MachinePulse reading;
    reading.thermal = row.thermal;
    reading.load1 = row.load;
    reading.cores = row.cores;
    reading.memory = row.memory;
    EXPECT_EQ(SystemPulse::severity(reading), row.color);
  }
}

TEST(SystemPulse, PublishesEachApplicationsMainProcessAsTheReadingIdentifiedIt) {
  PulseRig rig;
  rig.runningEditor();
  // The reading recorded a start of 100 and the pid now has 300. The published identity must be
  // the one with 100, so that a later check against the live process can notice the change.
  rig.alive[500] = identity(500, 300);  // what holds the pid now is no part of the reading
  // The copy brings along the editor's application identity, which the model has to drop because
  // no running application has this folder.
  Hog stopped = editor();
  stopped.id = stopped.name = "Gone";
  stopped.app = "/Applications/Gone.app";
  Hog unidentified = editor();
  unidentified.processIdentities.reset();
  rig.read({editor(), stopped});
  ASSERT_TRUE(rig.model->sampled());
  EXPECT_EQ(rig.model->current()->hogs[0].applicationIdentity, identity(500));
  EXPECT_FALSE(rig.model->current()->hogs[1].applicationIdentity) << "not among the running applications";
  rig.read({unidentified});
  EXPECT_FALSE(rig.model->current()->hogs[0].applicationIdentity) << "a reading that identified nothing";
}

// An application folder may hold other programs beside its own, a crash reporter started first
// among them: the one that stands for the application is the folder's executable, whatever its pid.
TEST(SystemPulse, TheMainProcessIsTheFoldersExecutableNotTheLowestPid) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  const std::string bundle = "/Applications/Fixture3.app";
  const ProcessIdentity reporter{2423, user, dateFromSeconds(100), bundle + "/Contents/MacOS/crash_reporter"};
  const ProcessIdentity main{2424, user, dateFromSeconds(100), bundle + "/Contents/MacOS/Fixture3"};
  // Both processes share the folder, the start time and a place among the running applications, so
  // neither the list nor the age can decide between them; the executable's path does.
  rig.alive = {{2423, reporter}, {2424, main}};
  rig.workspace.applications = {{2423, bundle}, {2424, bundle}};
  Hog fixture;
  fixture.id = bundle;
  fixture.app = bundle;
  fixture.name = "Fixture3";
  fixture.quittable = true;
  fixture.pids = {2423, 2424};
  fixture.processIdentities = std::vector{reporter, main};
  rig.read({fixture});
  const Hog shown = rig.model->current()->hogs.at(0);
  EXPECT_EQ(shown.applicationIdentity, main);
  rig.model->quit(shown);
  EXPECT_EQ(rig.workspace.terminated, (std::vector<Workspace::Application>{{2424, bundle}}));
  EXPECT_FALSE(rig.model->quitProblem());
}

// The application's main process ends and its pid goes to another program, too small to be
// listed, while the running applications still name that pid for the application (they read a
// pid's program once). Neither the reading the user saw nor any later one makes the newcomer the
// application's: nothing is signalled, nothing is opened, and the page says the app changed.
TEST(SystemPulse, APidHandedToAnotherProgramIsNeverTakenForTheApplication) {
  testing::LanguageScope english(Language::english);
  const std::string changed = "Editor changed or exited since the reading. Check again before stopping it.";
  const ProcessIdentity victim{500, user, dateFromSeconds(200), "/usr/bin/victim"};
  PulseRig rig;
  rig.runningEditor();
  rig.read({editor()});
  const Hog seen = rig.model->current()->hogs.at(0);
  ASSERT_EQ(seen.applicationIdentity, identity(500));
  // The workspace list is left as it was and still names 500 for the editor; only the identity
  // shows that the process is another one.
  rig.alive[500] = victim;

  rig.model->quit(seen);
  EXPECT_EQ(rig.model->quitProblem(), changed) << "the reading the user saw";
  rig.model->restart(seen);
  EXPECT_EQ(rig.model->restartProblem(), changed);

  // The next reading sees the helper alone. Its identity must not be promoted to the
  // application's, and pid 500 must not be taken from the workspace's outdated list.
  Hog helperOnly = editor();
  helperOnly.pids = {501};
  helperOnly.processIdentities = std::vector{identity(501)};
  rig.read({helperOnly});
  const Hog later = rig.model->current()->hogs.at(0);
  EXPECT_FALSE(later.applicationIdentity) << "the next reading";
  rig.model->quit(later);
  EXPECT_EQ(rig.model->quitProblem(), changed);
  rig.model->restart(later);
  EXPECT_EQ(rig.model->restartProblem(), changed);
  rig.loop.run();
  // Longer than the minute a restart waits for a program to end, so a request or an opening still
  // pending would have shown itself by now.
  rig.advance(61);
  EXPECT_TRUE(rig.workspace.terminated.empty());
  EXPECT_TRUE(rig.signals.empty());
  EXPECT_TRUE(rig.workspace.opened.empty());

  // Handed over between the click and the request, on the restart's worker.
  PulseRig late;
  late.runningEditor();
  late.read({editor()});
  late.model->restart(late.model->current()->hogs.at(0));
  // The restart passed its first check while 500 was still the editor, and its worker has not run
  // yet. The worker therefore has to check the identity again just before it asks the application
  // to quit.
  late.alive[500] = victim;
  late.loop.run();
  late.advance(61);
  EXPECT_TRUE(late.workspace.terminated.empty());
  EXPECT_TRUE(late.workspace.opened.empty());
  EXPECT_EQ(late.model->restartProblem(), changed);
  EXPECT_FALSE(late.model->restarting());
}

// Listing the running applications reads every process's executable: a reading lists them only
// when an application's process is not the one the last reading found, as the reading identifies
// its processes (pid, start and executable).
TEST(SystemPulse, ListsTheRunningApplicationsOnlyWhenAnApplicationsProcessChanged) {
  PulseRig rig;
  rig.runningEditor();
  Hog running = editor();
  running.processIdentities = std::vector{identity(500), identity(501)};
  rig.read({running});
  EXPECT_EQ(rig.workspace.listings, 1);
  rig.read({running});
  rig.read({running});
  EXPECT_EQ(rig.workspace.listings, 1) << "the same process";
  EXPECT_EQ(rig.model->current()->hogs[0].applicationIdentity, identity(500));

  // Opened again: pid 500 now names a later process.
  rig.workspace.applications = {{500, "/Applications/Editor.app"}};
  // The pid is the same and the start moves from 100 to 200. A cache keyed by pid alone would keep
  // the old process and skip the second listing.
  rig.alive[500] = identity(500, 200);
  running.processIdentities = std::vector{identity(500, 200), identity(501)};
  rig.read({running});
  EXPECT_EQ(rig.workspace.listings, 2);
  EXPECT_EQ(rig.model->current()->hogs[0].applicationIdentity, identity(500, 200));
}

// The recorded identity must equal the live one, and some pids are refused even then: 1, the rig's
// `me`, and those of another user.
TEST(SystemPulse, AnIdentityHoldsOnlyForTheSameProcessOfThisUser) {
  PulseRig rig;
  rig.alive[1] = identity(1);
  rig.alive[me] = identity(me);
  rig.alive[600] = identity(600, 100, user + 1);
  // The live process started at 200. An identity recorded at 100 fails for the same pid, and the
  // one recorded at 200 holds.
  rig.alive[700] = identity(700, 200);
  EXPECT_FALSE(rig.model->identityHolds(identity(1), 1));
  EXPECT_FALSE(rig.model->identityHolds(identity(me), me));
  EXPECT_FALSE(rig.model->identityHolds(identity(600, 100, user + 1), 600)) << "another user's";
  EXPECT_FALSE(rig.model->identityHolds(identity(700, 100), 700)) << "the pid now names a later process";
  EXPECT_FALSE(rig.model->identityHolds(identity(800), 800)) << "gone";
  EXPECT_TRUE(rig.model->identityHolds(identity(700, 200), 700));
}

TEST(SystemPulse, QuitOfAnApplicationChecksItsIdentityBeforeAsking) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.runningEditor();
  rig.read({editor()});
  Hog changed = editor();
  // One second off the live start of 100 is enough to count as another process, so nothing is
  // asked to quit.
  changed.applicationIdentity = identity(500, 99);
  rig.model->quit(changed);
  EXPECT_EQ(rig.model->quitProblem(),
            "Editor changed or exited since the reading. Check again before stopping it.");
  EXPECT_TRUE(rig.workspace.terminated.empty());
  EXPECT_TRUE(rig.model->quitting().empty());

  Hog unasked = editor();
  unasked.quittable = false;
  rig.model->quit(unasked);
  EXPECT_FALSE(rig.model->quitProblem()) << "clears the problem and does nothing else";
  EXPECT_TRUE(rig.workspace.terminated.empty());

  // The application turns the request down. The program is still marked as quitting and the review
  // still runs, since it may yet end after its dialogs are dealt with.
  rig.workspace.terminateAnswer = false;
  rig.model->quit(editor());
  ASSERT_EQ(rig.workspace.terminated.size(), 1u);
  EXPECT_EQ(rig.model->quitProblem(), "Editor did not accept the quit request. Check its dialogs.");
  EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…");
  EXPECT_TRUE(rig.model->quitting().contains(editor().id));
  rig.model->quit(editor());
  EXPECT_EQ(rig.workspace.terminated.size(), 1u) << "a second quit within 5 s only clears the problem";
  EXPECT_FALSE(rig.model->quitProblem());

  const int before = rig.pulse.readings;
  rig.advance(1);
  EXPECT_EQ(rig.pulse.readings, before + 1) << "a fresh reading 1 s after the action";
  // Five seconds after the first quit its mark is lifted, and as the processes are still alive the
  // problem returns, although the second quit had cleared it.
  rig.advance(4);
  EXPECT_FALSE(rig.model->quitting().contains(editor().id));
  EXPECT_EQ(rig.model->quitProblem(), "Editor is still running. Check any save dialogs before trying again.");
}

TEST(SystemPulse, QuitOfAProgramSignalsEachIdentifiedProcessAndReviewsTheEffect) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  for (const std::int32_t pid : {700, 701, 702}) rig.alive[pid] = identity(pid);
  Hog partly = tool({700, 701, 702});
  // Three pids and two identities: 700 and 701 can be checked and are signalled. 702 gets no
  // signal, because nothing shows that it is still the process the reading saw, and the quit
  // reports that.
  partly.processIdentities->pop_back();  // the reading could not identify 702
  rig.read({partly});
  rig.model->quit(partly);
  EXPECT_EQ(rig.signals, (std::vector<std::pair<std::int32_t, int>>{{700, SIGTERM}, {701, SIGTERM}}));
  EXPECT_EQ(rig.model->quitProblem(),
            "tool changed or exited since the reading. Check again before stopping it.");
  EXPECT_TRUE(rig.model->quitting().contains(partly.id));

  rig.alive.erase(700);
  rig.alive.erase(701);
  rig.advance(5.5);
  EXPECT_FALSE(rig.model->quitting().contains(partly.id));
  ASSERT_TRUE(rig.model->actionFeedback());
  EXPECT_TRUE(rig.model->actionFeedback()->starts_with("tool has stopped.")) << *rig.model->actionFeedback();
}

// The identities come with the program itself, so the signal can be sent. The review needs a
// reading from before the action, and without one it says so at once instead of after the wait.
TEST(SystemPulse, QuitWithoutAReadingStillSignalsAndSaysNothingCanBeCompared) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.alive[700] = identity(700);
  rig.model->quit(tool({700}));
  EXPECT_EQ(rig.signals.size(), 1u);
  EXPECT_EQ(rig.model->actionFeedback(), "The follow-up readings cannot be compared. Check again.");
}

TEST(SystemPulse, OnlyTheNewestReviewPublishes) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.alive[700] = identity(700);
  rig.alive[800] = identity(800);
  Hog other = tool({800});
  other.id = "cmd:other|/srv";
  other.name = "other";
  rig.read({tool({700}), other});
  rig.model->quit(tool({700}));
  rig.advance(2);
  rig.model->quit(other);
  // 5.5 s after the first quit its review would be due, but the second quit, 2 s in, has taken its
  // place. That one is due 2 s later, 5.5 s after its own quit.
  rig.advance(3.5);
  EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…")
      << "the first review was superseded";
  rig.advance(2);
  EXPECT_TRUE(rig.model->actionFeedback()->starts_with("other ")) << *rig.model->actionFeedback();
}

TEST(SystemPulse, RestartIsRefusedOrToldBeforeAnythingHappens) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  // Without an application folder there is nothing to open again, so the restart does nothing and
  // reports no problem.
  Hog plain = tool({700});
  rig.model->restart(plain);
  EXPECT_FALSE(rig.model->restarting()) << "not an application";
  EXPECT_FALSE(rig.model->restartProblem());

  rig.model->restart(editor());
  EXPECT_EQ(rig.model->restartProblem(),
            "Editor changed or exited since the reading. Check again before stopping it.")
      << "an application that is not running is told, as a quit tells it";
  EXPECT_FALSE(rig.model->restarting());

  rig.runningEditor();
  // The tabs would have to be saved first and `saved` is empty, so the restart must stop while the
  // browser is still running and its tabs still exist.
  rig.windows = BrowserSession::Windows::ostrelReopensTabs;
  rig.model->restart(editor());
  EXPECT_EQ(rig.model->restarting(), "Editor");
  // Asked before the worker of the first restart has run; the single save below shows that this
  // second request was dropped.
  rig.model->restart(editor());
  rig.loop.run();
  EXPECT_EQ(rig.saves, 1) << "one restart at a time";
  EXPECT_TRUE(rig.workspace.terminated.empty()) << "tabs that cannot be listed keep the browser running";
  EXPECT_FALSE(rig.model->restarting());
  EXPECT_EQ(
      rig.model->restartProblem(),
      "Ostrel could not list Editor's tabs, so it did not restart it (they would be lost). Start it with "
      "remote debugging so that Ostrel can read its tabs.");
}

TEST(SystemPulse, RestartWaitsForEveryProcessThenReopensAndReviews) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.runningEditor();
  rig.read({editor()});
  rig.model->restart(editor());
  rig.loop.run();
  ASSERT_EQ(rig.workspace.terminated.size(), 1u);
  EXPECT_TRUE(rig.workspace.opened.empty()) << "not while a process of it runs";
  // The main process is gone but 501 is alive. Opening now could run the new application beside
  // what is left of the old one.
  rig.alive.erase(500);
  rig.advance(1);
  EXPECT_TRUE(rig.workspace.opened.empty()) << "its helper still runs";
  rig.alive[501] = identity(501, 300);  // the helper ended and its pid now names another process
  rig.advance(0.5);
  ASSERT_EQ(rig.workspace.opened.size(), 1u) << "a reused pid does not count as the program";
  EXPECT_EQ(rig.workspace.opened[0], "/Applications/Editor.app");
  rig.workspace.pendingOpens[0](true);
  rig.loop.run();
  EXPECT_FALSE(rig.model->restarting());
  EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…");
  // The review gets an empty inventory. Taking that as "the program is gone" would claim an effect
  // nobody measured.
  rig.table = {};
  rig.advance(5.5);
  ASSERT_TRUE(rig.model->actionFeedback());
  EXPECT_TRUE(rig.model->actionFeedback()->starts_with("The follow-up readings cannot be compared."))
      << "no inventory, no claim";
}

// The options the main process ran with are read once, when the reading first identifies it, and
// the restart opens the application with them, whatever that pid's arguments read later.
TEST(SystemPulse, RestartOpensWithTheArgumentsTheMainProcessRanWith) {
  PulseRig rig;
  rig.runningEditor();
  rig.arguments[500] = {"Editor", "--user-data-dir=/home/u/p 2", "--remote-debugging-port=9333"};
  rig.read({editor()});
  // The process is the same, so the arguments from the first reading are kept and not read again;
  // the restart below must use those.
  rig.arguments[500] = {"Editor"};
  rig.read({editor()});
  EXPECT_EQ(rig.argumentReads, 1);
  const Hog shown = rig.model->current()->hogs.at(0);
  rig.model->restart(shown);
  rig.loop.run();
  rig.alive.clear();
  rig.advance(1);
  // The program's own name, first among its arguments, is left out, and the option with a space
  // stays one argument.
  ASSERT_EQ(rig.workspace.openedArguments.size(), 1u);
  EXPECT_EQ(rig.workspace.openedArguments[0],
            (std::vector<std::string>{"--user-data-dir=/home/u/p 2", "--remote-debugging-port=9333"}));
}

TEST(SystemPulse, RestartGivesUpOnAProgramThatKeepsRunning) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.runningEditor();
  rig.read({editor()});
  rig.model->restart(editor());
  // At 59.5 s the restart is still waiting; one second later, at 60.5 s, it has passed its minute
  // and gives up without opening anything.
  rig.advance(59.5);
  EXPECT_TRUE(rig.model->restarting());
  rig.advance(1);
  EXPECT_EQ(rig.model->restartProblem(), "Editor is still running. Finish any save dialogs, then try again.");
  EXPECT_FALSE(rig.model->restarting());
  EXPECT_TRUE(rig.workspace.opened.empty());
  const int readings = rig.pulse.readings;
  rig.advance(3);
  EXPECT_EQ(rig.pulse.readings, readings + 1) << "a fresh reading 3 s after the restart ends";
}

TEST(SystemPulse, ARelaunchThatFailsOrAnswersLateIsToldHonestly) {
  testing::LanguageScope english(Language::english);
  {
    PulseRig rig;
    rig.runningEditor();
    rig.windows = BrowserSession::Windows::ostrelReopensTabs;
    rig.saved = BrowserSession::Saved{"Editor", Date{}, {{"https://a.example"}}};
    rig.read({editor()});
    rig.model->restart(editor());
    rig.loop.run();
    rig.alive.clear();
    rig.advance(0.5);
    ASSERT_EQ(rig.workspace.pendingOpens.size(), 1u);
    // The system answers that the application did not open. As tabs were saved, the message also
    // has to say where they are.
    rig.workspace.pendingOpens[0](false);
    rig.loop.run();
    EXPECT_EQ(rig.model->restartProblem(),
              "Could not reopen Editor. Open it manually. Saved tabs are in "
              "/home/u/.local/state/ostrel/restart-tabs.json.");
  }
  PulseRig rig;
  rig.runningEditor();
  rig.read({editor()});
  rig.model->restart(editor());
  rig.loop.run();
  rig.alive.clear();
  rig.advance(0.5);
  // The opening gets no answer for 30 s, so the restart ends with a problem. The completion can
  // still arrive later and must be able to withdraw that message.
  rig.advance(30);
  EXPECT_EQ(rig.model->restartProblem(), "Could not reopen Editor. Open it manually.");
  EXPECT_FALSE(rig.model->restarting());
  // The application opens after all: the message was wrong, and the review follows late.
  rig.workspace.pendingOpens[0](true);
  rig.loop.run();
  EXPECT_FALSE(rig.model->restartProblem());
  EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…");
}

TEST(SystemPulse, ABrowsersTabsAreSavedAndReopenedAroundTheRestart) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.runningEditor();
  rig.windows = BrowserSession::Windows::ostrelReopensTabs;
  rig.saved = BrowserSession::Saved{"Editor", Date{}, {{"https://a.example", "https://b.example"}}};
  rig.read({editor()});
  rig.model->restart(editor());
  rig.loop.run();
  EXPECT_EQ(rig.saves, 1);
  rig.alive.clear();
  rig.advance(0.5);
  rig.workspace.pendingOpens.at(0)(true);
  rig.loop.run();
  // An empty optional does not equal false, so this also proves that reopening was tried after the
  // application had opened.
  EXPECT_EQ(rig.reopened, false);
  EXPECT_EQ(
      rig.model->restartProblem(),
      "Editor restarted, but its tabs could not be reopened. They are listed in "
      "/home/u/.local/state/ostrel/restart-tabs.json.");
}

TEST(SystemPulse, ARestartSupersedesAPendingQuitReview) {
  testing::LanguageScope english(Language::english);
  PulseRig rig;
  rig.runningEditor();
  rig.alive[700] = identity(700);
  rig.read({editor(), tool({700})});
  rig.model->quit(tool({700}));
  rig.advance(1);
  rig.model->restart(editor());
  EXPECT_FALSE(rig.model->actionFeedback()) << "a restart clears the feedback";
  // 1 s and 4.5 s make 5.5 s since the quit, when its review would have published. The editor is
  // still alive, so the restart is waiting and has no feedback of its own yet.
  rig.advance(4.5);
  EXPECT_FALSE(rig.model->actionFeedback()) << "the quit's review no longer publishes";
}

}  // namespace
}  // namespace ostrel
