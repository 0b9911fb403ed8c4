/*
 * Checks the records of the browser inspection as values: the key a tab is selected by, the JSON
 * each record is written to and read from, and equality. Most tests write a record, compare the
 * exact JSON or read it back, then feed in damaged input that has to be refused. Absent optional
 * values are left out of the JSON, and unknown keys are ignored on reading, but a missing required
 * key or a wrong type throws. The two helpers below supply tabs and processes with fixed values
 * that the expected keys rely on.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

namespace ostrel::ChromeInspector {
namespace {

// Only the process id and the start time vary, as these are the parts of a process that go into a
// tab's key.
ProcessIdentity process(std::int32_t pid, double started) {
  return ProcessIdentity{pid, 501, dateFromSeconds(started),
                         "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
}

// Window 3 and index 2 are fixed here and show up in the fallback key "window-3-index-2". The
// address is not empty by default, since a tab without one cannot be selected.
Tab recordTab(std::optional<std::string> id, std::optional<ProcessIdentity> browser,
              std::string url = "https://a.test/") {
  return Tab{3, 2, std::move(url), "A", std::move(id), false, std::move(browser)};
}

// The key is process id, start time in seconds and browser tab id, joined by colons. The start
// time tells two runs apart when the system reuses a process id. Without a process the key begins
// "0:0.0", and without a tab id the window and index stand in. An empty id is kept as it is, so
// that key ends in a colon. Selecting needs a process, an id and an address, so a complete key
// alone is not enough.
TEST(Tab, SelectionKeyNamesTheBrowserRunAndTheTab) {
  struct Case {
    const char* name;
    Tab tab;
    const char* key;
    bool canSelect;
  };
  const std::vector<Case> cases = {
      {"process and browser id", recordTab("157", process(812, 100.25)), "812:100.25:157", true},
      {"whole start time", recordTab("157", process(812, 1765550000)), "812:1765550000.0:157", true},
      {"no process", recordTab("157", std::nullopt), "0:0.0:157", false},
      {"neither", recordTab(std::nullopt, std::nullopt), "0:0.0:window-3-index-2", false},
      {"empty browser id", recordTab("", process(812, 100.25)), "812:100.25:", false},
      {"empty address", recordTab("157", process(812, 100.25), ""), "812:100.25:157", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tab.selectionID(), c.key);
    EXPECT_EQ(c.tab.canSelect(), c.canSelect);
  }
}

TEST(Tab, JsonLeavesOutWhatIsAbsentAndReadsItBack) {
  const Tab full = recordTab("157", process(812, 100.25));
  // Every optional value is set here, so one lost in either direction would break the equality.
  EXPECT_EQ(nlohmann::json(full).get<Tab>(), full);
  const Tab bare{1, 1, "", "", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(nlohmann::json(bare), (nlohmann::json{{"window", 1}, {"index", 1}, {"url", ""}, {"title", ""}}));
  EXPECT_THROW(nlohmann::json({{"window", 1}, {"url", ""}, {"title", ""}}).get<Tab>(), std::exception);
  // The JSON library would by itself cut 1.5 down to 1 when asked for an integer, so the reader
  // has to refuse fractions itself.
  EXPECT_THROW(nlohmann::json({{"window", 1.5}, {"index", 1}, {"url", ""}, {"title", ""}}).get<Tab>(),
               std::exception);
}

TEST(Target, MetricsUseTheBrowsersNamesAndMissingOnesStayAbsent) {
  // The values are given by position, so a field added to Target in the middle shifts those after
  // it.
  Target measured{"A", "page", "https://a.test/", "A",          false, 5e7, 900,
                  40,  3,      std::nullopt,      std::nullopt, 12.5};
  const nlohmann::json json = measured;
  EXPECT_EQ(json["JSHeapUsedSize"], 5e7);
  EXPECT_EQ(json["Nodes"], 900);
  EXPECT_EQ(json["JSEventListeners"], 40);
  EXPECT_EQ(json["Documents"], 3);
  EXPECT_EQ(json["NavigationStart"], 12.5);
  // The member's own name must not appear beside the browser's name for the same metric.
  EXPECT_FALSE(json.contains("heap"));
  EXPECT_EQ(json.get<Target>(), measured);

  // A target that could not be measured still carries its four identifying strings, empty or not,
  // and the reason.
  Target bare{"B",          "worker",         "",           "",
              std::nullopt, std::nullopt,     std::nullopt, std::nullopt,
              std::nullopt, "attach refused", std::nullopt, std::nullopt};
  EXPECT_EQ(
      nlohmann::json(bare),
      (nlohmann::json{
          {"targetId", "B"}, {"type", "worker"}, {"url", ""}, {"title", ""}, {"error", "attach refused"}}));
}

TEST(Snapshot, FixtureFilesReadWholeOrNotAtAll) {
  // A snapshot keeps its time in milliseconds, so 0.5 s is stored as 500, and date() turns it back
  // into seconds.
  EXPECT_EQ(Snapshot(dateFromSeconds(0.5), {}).at, 500.0);
  EXPECT_EQ(secondsSince1970(Snapshot(dateFromSeconds(0.5), {}).date()), 0.5);

  // Turns any exception from parsing or converting into an empty result, so bad text and bad
  // fields are checked alike.
  const auto read = [](const char* text) -> std::optional<Snapshot> {
    try {
      return nlohmann::json::parse(text).get<Snapshot>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // A null metric reads as absent, and the unknown key "extra" does no harm.
  const auto good = read(R"({"at": 1765550000000, "extra": 1, "rows": [
      {"targetId": "A", "type": "page", "url": "https://a.test/", "title": "A", "JSHeapUsedSize": null},
      {"targetId": "B", "type": "page", "url": "https://b.test/", "title": "B", "JSHeapUsedSize": 5, "Nodes": 2}]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->rows.size(), 2u);
  EXPECT_FALSE(good->rows[0].heap);
  EXPECT_EQ(good->rows[1].heap, 5);
  EXPECT_TRUE(read(R"({"at": 1, "rows": []})"));
  EXPECT_FALSE(read(R"({"at": 1})"));
  // One row without its address refuses the whole snapshot instead of dropping that row.
  EXPECT_FALSE(read(R"({"at": 1, "rows": [{"targetId": "A", "type": "page", "title": "A"}]})"));
  // Null is accepted for a metric but not for a required string such as the target's id.
  EXPECT_FALSE(read(R"({"at": 1, "rows": [{"targetId": null, "type": "page", "url": "", "title": ""}]})"));
  EXPECT_FALSE(read(R"({"at": "soon", "rows": []})"));
}

TEST(Page, LeakKindsAndIntegersAreReadStrictly) {
  EXPECT_EQ(nlohmann::json("listeners").get<Leak>(), Leak::listeners);
  EXPECT_THROW(nlohmann::json("memory").get<Leak>(), std::exception);
  const nlohmann::json page{{"id", "A"},    {"url", "u"}, {"title", "t"},
                            {"heapMB", 12}, {"nodes", 3}, {"listeners", 4}};
  // A whole number is fine where a fraction is allowed, so 12 reads as 12.0; the reverse, 12.5
  // nodes, throws below.
  EXPECT_EQ(page.get<Page>().heapMB, 12.0);
  auto fractional = page;
  fractional["nodes"] = 12.5;
  EXPECT_THROW(fractional.get<Page>(), std::exception);
  Page grown = page.get<Page>();
  // Node growth may be negative and has to keep its sign through the JSON.
  grown.growth = Growth{60, 4, -2, 150};
  grown.leak = Leak::listeners;
  grown.advice = "reload";
  EXPECT_EQ(nlohmann::json(grown).get<Page>(), grown);
}

TEST(Diagnosis, AlwaysWritesItsDuplicatesAndReadsItsModeExactly) {
  // Even an empty list of duplicates is written, while the other empty values leave no key.
  Diagnosis bare{
      "Chromium",  Diagnosis::Mode::unavailable, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
      std::nullopt};
  EXPECT_EQ(nlohmann::json(bare),
            (nlohmann::json{
                {"app", "Chromium"}, {"mode", "unavailable"}, {"duplicates", nlohmann::json::array()}}));

  Report report;
  report.sampled = dateFromSeconds(1765550000);
  report.pages = {Page{"A", "https://a.test/", "A", 10, 5, 2, std::nullopt, std::nullopt, std::nullopt}};
  report.comparedPages = 0;
  // Each optional part is filled, so the round trip covers the nested report, page, tab and
  // duplicate too.
  Diagnosis full{"Chromium",
                 Diagnosis::Mode::devtools,
                 report,
                 std::vector<Tab>{recordTab("157", process(812, 100.25))},
                 {Duplicate{"https://a.test/", "A", 2}},
                 "hidden",
                 "gap",
                 "hint"};
  EXPECT_EQ(nlohmann::json(full).get<Diagnosis>(), full);
  auto other = full;
  other.hint = "another hint";
  // Equality has to reach the last field, or the round trip above could pass with a hint lost.
  EXPECT_NE(other, full);

  EXPECT_EQ(Diagnosis::modeFromRaw("devtools"), Diagnosis::Mode::devtools);
  EXPECT_EQ(Diagnosis::modeFromRaw("tabs"), Diagnosis::Mode::tabs);
  // Mode names are matched with their case: "DevTools" gives no mode here and makes the JSON
  // reader throw below.
  EXPECT_FALSE(Diagnosis::modeFromRaw("DevTools"));
  EXPECT_THROW((nlohmann::json{{"app", "x"}, {"mode", "DevTools"}, {"duplicates", nlohmann::json::array()}}
                    .get<Diagnosis>()),
               std::exception);
}

TEST(TabCloseResult, StatusIsOneOfSixWords) {
  const TabCloseResult result{"812:1.0:157", TabCloseResult::Status::becameActive};
  EXPECT_EQ(nlohmann::json(result), (nlohmann::json{{"id", "812:1.0:157"}, {"status", "becameActive"}}));
  // The extra key is ignored, but an unknown status or a missing id throws.
  EXPECT_EQ((nlohmann::json{{"id", "x"}, {"status", "closed"}, {"more", 1}}.get<TabCloseResult>().status),
            TabCloseResult::Status::closed);
  EXPECT_THROW((nlohmann::json{{"id", "x"}, {"status", "gone"}}.get<TabCloseResult>()), std::exception);
  EXPECT_THROW((nlohmann::json{{"status", "closed"}}.get<TabCloseResult>()), std::exception);
}

TEST(Phase, EqualOnlyWithEveryValue) {
  EXPECT_EQ(Phase::measuring(1, 2, 5), Phase::measuring(1, 2, 5));
  // Phases of the same kind still differ when a value they carry differs.
  EXPECT_NE(Phase::measuring(1, 2, 5), Phase::measuring(2, 2, 5));
  EXPECT_EQ(Phase::listingTabs(), Phase::listingTabs());
  EXPECT_NE(Phase::listingTabs(), Phase::waiting(1));
}

TEST(Failure, SaysTheBrowserCouldNotBeReached) {
  // what() returns a C string, so its characters are compared, not its pointer.
  EXPECT_STREQ(Failure().what(), "Could not reach the browser's DevTools connection.");
  EXPECT_EQ(Failure().errorDescription(), "Could not reach the browser's DevTools connection.");
  EXPECT_EQ(Failure(), Failure(Failure::Kind::unreachable));
}

}  // namespace
}  // namespace ostrel::ChromeInspector
