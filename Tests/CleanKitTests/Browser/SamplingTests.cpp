/*
 * Exercises a measuring round over a browser's targets, and the measuring of a single target,
 * against a scripted DevTools endpoint instead of a real browser. A test fills a FakeBrowser with
 * targets and behaviours, hands its answer() to a FakeDevTools, runs sample() or measureOne()
 * against that address, and then checks the rows, the progress and the requests seen. Metric and
 * heap requests pass one shared gate in answer(), so a test that expects such requests sets
 * `measurable` to the number of targets that will attach. The fake's counters and method list are
 * read after the connection has ended, because they change while it answers.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "Browser/FakeDevTools.h"
#include "Platform/SystemPaths.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::FakeDevTools;
using testing::resultFor;
using Action = FakeDevTools::Action;

// Tests whose outcome depends on a wait choose their own value: 0.3 where nobody answers, 120
// where the time-out must not be what ends the wait.
CDP::Options admitTheFake(double timeout = 8) {
  return testing::admitting(timeout);
}

// A browser's DevTools side as the test describes it: its target list, and per target how it
// answers attaching, the probe of a page without an address, the metrics and the worker heap.
// Metric and heap answers are held back until as many measurements run at once as the round
// may run (six, or fewer when fewer remain), which also shows that it never runs more.
struct FakeBrowser {
  // The defaults describe a healthy page: it attaches, answers the probe with the number 1 and has
  // an empty metrics list.
  struct Behaviour {
    bool refuseAttach = false;
    // Without a value the probe gets no reply at all, which differs from probeError, where an
    // error reply is sent. probeError is looked at first and wins over this field.
    std::optional<nlohmann::json> probe = nlohmann::json{{"result", {{"type", "number"}, {"value", 1}}}};
    bool probeError = false;
    nlohmann::json metrics = nlohmann::json::array();
    // Without a value the heap request is answered with an error, so a worker that should succeed
    // needs this set.
    std::optional<nlohmann::json> heapUsage;
  };

  nlohmann::json targets = nlohmann::json::array();
  std::map<std::string, Behaviour> behaviour;
  std::optional<nlohmann::json> listingReply;  // replaces the normal target-list answer

  // Bookkeeping of the fake's own thread.
  std::map<std::string, std::string> targetOfSession;
  // Holds requests of several sessions, and both kinds together, until the gate in answer() opens
  // for all of them.
  std::vector<nlohmann::json> held;
  // Counts successful attaches; a refused one returns before the increment. attached - finished is
  // therefore the number of targets being measured at the moment.
  int attached = 0;
  int finished = 0;
  int mostAtOnce = 0;
  // The number of targets expected to attach, set by the test. Set too high, the gate waits for
  // measurements that never start and the held requests get no answer.
  int measurable = 0;
  std::vector<std::string> methods;

  // Turns one request into the replies to send now. An empty list means silence, and one request
  // can also release replies to several earlier ones.
  std::vector<Action> answer(const nlohmann::json& request) {
    const std::string method = request["method"];
    methods.push_back(method);
    const auto& params = request["params"];
    if (method == "Target.getTargets") {
      if (listingReply) {
        // The scripted reply is copied and given the request's own id, since the client matches
        // replies to calls by id.
        nlohmann::json reply = *listingReply;
        reply["id"] = request["id"];
        return {Action::reply(reply)};
      }
      return {resultFor(request, {{"targetInfos", targets}})};
    }
    if (method == "Target.attachToTarget") {
      const std::string target = params["targetId"];
      // Looking up an id the test did not describe creates a default Behaviour, so plain targets
      // need no entry.
      if (behaviour[target].refuseAttach) {
        return {Action::reply({{"id", request["id"]}, {"error", {{"message", "No target with given id"}}}})};
      }
      const std::string session = "S-" + target;
      targetOfSession[session] = target;
      // The peak is taken at the attach, the one moment the number can rise. With six attached and
      // one finished, the seventh attach gives 7 - 1 = 6, not 7.
      mostAtOnce = std::max(mostAtOnce, ++attached - finished);
      return {resultFor(request, {{"sessionId", session}})};
    }
    if (method == "Target.detachFromTarget") {
      ++finished;
      return {resultFor(request, {})};
    }
    // A request without a session id maps to the empty target name and gets default behaviour. The
    // reference stays valid because std::map does not move its elements on insertion.
    const auto& b = behaviour[targetOfSession[request.value("sessionId", "")]];
    if (method == "Runtime.evaluate") {
      if (b.probeError)
        return {Action::reply(
            {{"id", request["id"]}, {"error", {{"message", "Execution context was destroyed."}}}})};
      if (!b.probe) return {};  // never answers
      return {resultFor(request, *b.probe)};
    }
    if (method == "Performance.getMetrics" || method == "Runtime.getHeapUsage") {
      held.push_back(request);
      const int running = attached - finished;
      // With eight measurable pages the first five requests can find fewer than six running and
      // are held; once six are attached, the next request releases all that wait. Near the end the
      // threshold shrinks: with five finished, three remain and min(6, 3) = 3 are enough. Without
      // that shrinking the last ones would wait for partners that do not exist.
      if (running < std::min(6, measurable - finished)) return {};
      std::vector<Action> release;
      for (const auto& waiting : held) {
        // Each held request is answered from its own session's behaviour and with its own id, not
        // from the request that opened the gate.
        const auto& behaviourOf = behaviour[targetOfSession[waiting["sessionId"]]];
        if (waiting["method"] == "Performance.getMetrics") {
          release.push_back(resultFor(waiting, {{"metrics", behaviourOf.metrics}}));
        } else if (behaviourOf.heapUsage) {
          release.push_back(resultFor(waiting, *behaviourOf.heapUsage));
        } else {
          release.push_back(Action::reply({{"id", waiting["id"]}, {"error", {{"message", "no heap"}}}}));
        }
      }
      held.clear();
      return release;
    }
    return {resultFor(request, {})};  // enable, disable
  }
};

// A missing `url` leaves the key out of the entry altogether, which is a different input from an
// empty address.
nlohmann::json target(const std::string& id, const std::string& type, const std::optional<std::string>& url,
                      const std::string& title = "T") {
  nlohmann::json entry{{"targetId", id}, {"type", type}, {"title", title}, {"attached", false}};
  if (url) entry["url"] = *url;
  return entry;
}

// Documents and NavigationStart are fixed at 3 and 1234.5, the values the first test expects back
// in the row.
nlohmann::json metrics(double heap, double nodes, double listeners) {
  return nlohmann::json::array({{{"name", "JSHeapUsedSize"}, {"value", heap}},
                                {{"name", "Nodes"}, {"value", nodes}},
                                {{"name", "JSEventListeners"}, {"value", listeners}},
                                {{"name", "Documents"}, {"value", 3}},
                                {{"name", "NavigationStart"}, {"value", 1234.5}}});
}

// Records progress calls under a lock, so that the callback may be called from more than one
// thread. The callback holds a pointer to this object, which must outlive the round using it.
struct Progress {
  std::mutex lock;
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  std::function<void(std::int64_t, std::int64_t)> callback() {
    return [this](std::int64_t done, std::int64_t total) {
      std::lock_guard guard(lock);
      calls.emplace_back(done, total);
    };
  }
};

TEST(Sampling, KeepsPagesAndWorkersMeasuresAllButInternalPages) {
  FakeBrowser fake;
  // Eight entries lead to five rows: P, W, C, SW and N. The iframe, the shared worker and the page
  // without a targetId are left out.
  fake.targets = nlohmann::json::array(
      {target("P", "page", "https://news.test/"), target("W", "worker", "https://news.test/w.js"),
       target("F", "iframe", "https://ads.test/"), target("C", "page", "chrome://settings/"),
       target("SW", "service_worker", "chrome-extension://abc/sw.js"),
       target("SH", "shared_worker", "https://news.test/s.js"), target("N", "page", std::nullopt, "untitled"),
       nlohmann::json{{"type", "page"}, {"url", "https://no-id.test/"}}});
  // P, W, SW and N are measured; C gets a row but is never attached to, so it must not be counted
  // here.
  fake.measurable = 4;
  fake.behaviour["P"].metrics = metrics(50 * 1048576.0, 900, 40);
  fake.behaviour["N"].metrics = metrics(1048576.0, 10, 1);
  fake.behaviour["W"].heapUsage = nlohmann::json{{"usedSize", 2097152}, {"totalSize", 4194304}};
  fake.behaviour["SW"].heapUsage = nlohmann::json{{"totalSize", 1}};  // no usedSize
  FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
  Progress progress;

  const Snapshot snapshot = sample(browser.url(), progress.callback(), admitTheFake());

  ASSERT_EQ(snapshot.rows.size(), 5u);
  EXPECT_EQ(snapshot.rows[0].targetId, "C");  // internal first, unmeasured
  EXPECT_FALSE(snapshot.rows[0].heap);
  EXPECT_FALSE(snapshot.rows[0].error);
  EXPECT_FALSE(snapshot.rows[0].ghost);
  // The measured rows are looked up by id, so the test depends on no order among them. The size
  // check after the loop would notice an id that came twice.
  std::map<std::string, Target> measured;
  for (std::size_t i = 1; i < snapshot.rows.size(); ++i)
    measured[snapshot.rows[i].targetId] = snapshot.rows[i];
  ASSERT_EQ(measured.size(), 4u);
  EXPECT_EQ(measured["P"].heap, 50 * 1048576.0);
  EXPECT_EQ(measured["P"].nodes, 900);
  EXPECT_EQ(measured["P"].listeners, 40);
  EXPECT_EQ(measured["P"].documents, 3);
  EXPECT_EQ(measured["P"].navigationStart, 1234.5);
  EXPECT_EQ(measured["P"].attached, false);
  // Here the optional is empty: a page with an address is not probed, so nothing is known. For N
  // below it holds false, meaning the probe was sent and answered.
  EXPECT_FALSE(measured["P"].ghost);
  EXPECT_EQ(measured["W"].heap, 2097152);
  EXPECT_FALSE(measured["W"].nodes);
  // A heap reply without usedSize leaves the figure empty but is no error, unlike a call that
  // fails.
  EXPECT_FALSE(measured["SW"].heap);
  EXPECT_FALSE(measured["SW"].error);
  EXPECT_EQ(measured["N"].url, "");
  EXPECT_EQ(measured["N"].ghost, false);  // answered the probe
  EXPECT_EQ(measured["N"].heap, 1048576.0);

  // The first call must be {0, 4}, made before any measurement ends. The later ones may arrive in
  // any order, so they alone are sorted.
  std::sort(progress.calls.begin() + 1, progress.calls.end());
  EXPECT_EQ(progress.calls,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_GT(snapshot.at, 1.7e12);  // milliseconds since 1970
  // 1000 is the WebSocket code for a normal closure, so the round said goodbye rather than
  // dropping the connection.
  EXPECT_EQ(browser.closeCodeAfterEnd(), 1000);
}

// Eight pages exceed the limit by two. Since the fake answers no metrics before six run together,
// the peak must be exactly six: a seventh attach would raise it, and a round running fewer would
// get stuck at the gate.
TEST(Sampling, NeverMeasuresMoreThanSixAtOnceAndReportsEachCountOnce) {
  FakeBrowser fake;
  for (int i = 0; i < 8; ++i) {
    const std::string id = "P" + std::to_string(i);
    fake.targets.push_back(target(id, "page", "https://site" + std::to_string(i) + ".test/"));
    fake.behaviour[id].metrics = metrics(1e6 * (i + 1), 100, 10);
  }
  fake.measurable = 8;
  FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
  Progress progress;

  const Snapshot snapshot = sample(browser.url(), progress.callback(), admitTheFake());

  ASSERT_EQ(snapshot.rows.size(), 8u);
  for (const auto& row : snapshot.rows) EXPECT_TRUE(row.heap) << row.targetId;
  // Called for its place in the order, not its value: mostAtOnce is read once the connection is
  // over.
  browser.closeCodeAfterEnd();
  EXPECT_EQ(fake.mostAtOnce, 6);
  ASSERT_EQ(progress.calls.front(), (std::pair<std::int64_t, std::int64_t>{0, 8}));
  std::vector<std::int64_t> done;
  for (std::size_t i = 1; i < progress.calls.size(); ++i) done.push_back(progress.calls[i].first);
  // Completion order is free, but after sorting each count from 1 to 8 must appear once, so
  // neither a lost nor a repeated report passes.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Sampling, AnUnreadableTargetListFailsAfterClosingTheConnection) {
  // The bad replies go wrong at different depths: no result, a result without the list, and a list
  // whose entries are numbers instead of objects.
  const std::vector<std::pair<const char*, nlohmann::json>> cases = {
      {"error reply", {{"error", {{"message", "Not allowed"}}}}},
      {"empty result", {{"result", nlohmann::json::object()}}},
      {"no targetInfos", {{"result", {{"other", 1}}}}},
      {"targetInfos not a list of objects", {{"result", {{"targetInfos", {1, 2}}}}}},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    FakeBrowser fake;
    fake.listingReply = reply;
    FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
    bool progressed = false;
    EXPECT_THROW(sample(
                     browser.url(), [&](auto, auto) { progressed = true; }, admitTheFake()),
                 Failure);
    // Not even the opening report with a count of 0 may come, because the total is unknown until
    // the list has been read.
    EXPECT_FALSE(progressed);
    EXPECT_EQ(browser.closeCodeAfterEnd(), 1000);
  }
}

TEST(Sampling, NoTargetsGiveAnEmptyRound) {
  FakeBrowser fake;
  FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
  Progress progress;
  const auto snapshot = sample(browser.url(), progress.callback(), admitTheFake());
  EXPECT_TRUE(snapshot.rows.empty());
  // An empty list is a success, unlike an unreadable one: the opening report still comes, with a
  // total of 0.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
}

TEST(Sampling, NobodyAnsweringIsUnreachable) {
  auto options = admitTheFake();
  options.timeout = 0.3;
  // The connection itself succeeds, but no command is ever answered, so the short time-out ends
  // the round. The empty progress callback is accepted too.
  FakeDevTools browser([](const nlohmann::json&) { return std::vector<Action>{}; });
  EXPECT_THROW(sample(browser.url(), {}, options), Failure);
}

TEST(Sampling, APortFileLeftOverForAnotherProgramReachesNothing) {
  // The port file says a browser listens; the program holding that port now is this test.
  FakeDevTools stranger([](const nlohmann::json& request) { return std::vector{resultFor(request, {})}; });
  testing::TempTree home;
  // The first line of this file is the port and the second the path of the browser's endpoint. The
  // port is the live one of `stranger`, so a connection would find a listener.
  home.file(".config/chromium/DevToolsActivePort",
            std::to_string(*stranger.url().port) + "\n/devtools/browser/gone\n");
  SystemPaths::Scope scope({.home = home.root()});
  // No browser of this home runs, so the file is no browser's now: no address is taken from it.
  EXPECT_TRUE(endpoints("Chromium", home.root(), {}).empty());
  // And a connection to the port it names is refused before anything is sent.
  EXPECT_THROW(sample(*Url::loopback("ws", *stranger.url().port, "/devtools/browser/gone"), {}), Failure);
  // The call above uses the default options rather than admitTheFake(), and it failed without a
  // single request reaching the listener.
  EXPECT_TRUE(stranger.requests().empty());
}

// One target measured over a fake connection: which requests go out and what the row carries.
TEST(MeasureOne, FillsWhatItCanAndRecordsWhyNot) {
  // `ghost` has three states: true, false, and empty where the question does not arise. Comparing
  // the optionals keeps empty apart from false.
  struct Case {
    const char* name;
    nlohmann::json entry;
    FakeBrowser::Behaviour behaviour;
    std::vector<std::string> requests;  // after the attach
    std::optional<std::string> error;
    std::optional<bool> ghost;
    std::optional<double> heap;
  };
  FakeBrowser::Behaviour refuses;
  refuses.refuseAttach = true;
  FakeBrowser::Behaviour probeFails;
  probeFails.probeError = true;
  FakeBrowser::Behaviour twice;
  // The later valid value wins, so Nodes becomes 7, not 5. The text "big" and the entry without a
  // name are passed over, and the heap comes from the last entry, 4096.
  twice.metrics = nlohmann::json::array({{{"name", "Nodes"}, {"value", 5}},
                                         {{"name", "Nodes"}, {"value", 7}},
                                         {{"name", "JSHeapUsedSize"}, {"value", "big"}},
                                         {{"value", 9}},
                                         {{"name", "JSHeapUsedSize"}, {"value", 4096}}});
  // A refused attach makes a ghost of a page with an empty address, but not of a page with one,
  // nor of a worker. After a refusal there is no session, hence no detach; after a failed probe
  // the detach still follows and no metrics are asked for.
  const std::vector<Case> cases = {
      {"page refused",
       target("A", "page", "https://a.test/"),
       refuses,
       {},
       "attach refused",
       std::nullopt,
       std::nullopt},
      {"blank page refused", target("A", "page", ""), refuses, {}, "attach refused", true, std::nullopt},
      {"worker refused",
       target("A", "worker", ""),
       refuses,
       {},
       "attach refused",
       std::nullopt,
       std::nullopt},
      {"blank page whose probe fails",
       target("A", "page", ""),
       probeFails,
       {"Runtime.evaluate", "Target.detachFromTarget"},
       "Execution context was destroyed.",
       true,
       std::nullopt},
      {"metrics named twice, bad values skipped",
       target("A", "page", "https://a.test/"),
       twice,
       {"Performance.enable", "Performance.getMetrics", "Performance.disable", "Target.detachFromTarget"},
       std::nullopt,
       std::nullopt,
       4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowser fake;
    fake.behaviour["A"] = c.behaviour;
    // With one target the gate opens at its first metrics request, since 1 < min(6, 1) is false.
    fake.measurable = 1;
    FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
    CDP client(browser.url(), admitTheFake());
    const Target measured = measureOne(c.entry.get<Target>(), client);
    client.close();
    browser.closeCodeAfterEnd();
    EXPECT_EQ(measured.error, c.error);
    EXPECT_EQ(measured.ghost, c.ghost);
    EXPECT_EQ(measured.heap, c.heap);
    // Guards the begin() + 1 below, which needs at least the attach in the list.
    ASSERT_FALSE(fake.methods.empty());
    EXPECT_EQ(fake.methods.front(), "Target.attachToTarget");
    // Compares the exact sequence, so an extra, missing or reordered request fails, including the
    // disable before the detach.
    EXPECT_EQ(std::vector<std::string>(fake.methods.begin() + 1, fake.methods.end()), c.requests);
    if (std::string(c.name) == "metrics named twice, bad values skipped") {
      EXPECT_EQ(measured.nodes, 7);
    }
  }
}

// The probe's wait ends as a call's time-out ends it, with "timeout". A time-out short enough for
// the test to wait on would also end the attach on a loaded machine, so the calls have a long one
// (a hang guard) and the client is closed once the probe was sent, which ends the wait the same
// way.
TEST(MeasureOne, ABlankPageThatNeverAnswersIsAGhostThatTimedOut) {
  FakeBrowser fake;
  fake.behaviour["A"].probe.reset();
  FakeDevTools browser([&](const nlohmann::json& request) { return fake.answer(request); });
  CDP client(browser.url(), admitTheFake(120));
  // measureOne() blocks on the probe, so it runs on its own thread while this one closes the
  // client.
  auto measuring = std::async(std::launch::async, [&] { return measureOne(target("A", "page", "").get<Target>(), client); });
  // The two requests are the attach and the probe. Closing before the second was sent could end
  // the attach instead, giving another error.
  browser.awaitRequests(2);
  // Copied before the close, so the list shows what was sent while the page was still being waited
  // for.
  const auto requests = browser.requests();
  client.close();
  const Target measured = measuring.get();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1]["method"], "Runtime.evaluate");
  EXPECT_EQ(measured.error, "timeout");
  EXPECT_EQ(measured.ghost, true);
  EXPECT_FALSE(measured.heap);
}

}  // namespace
}  // namespace ostrel::ChromeInspector
