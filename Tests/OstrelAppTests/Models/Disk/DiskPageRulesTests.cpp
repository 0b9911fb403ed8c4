/*
 * Builds a DiskModel over fake parts for a chosen scan report, then checks what the rule functions
 * derive from it: texts, colours, order, grouping and counts for the disk pages. Data runs one
 * way, from a hand-made list of items through the model's report and selection into a rule, whose
 * plain result is compared. Tests that need ticks change the model through its own calls first,
 * and those that need a scan or a cleaning under way start it and read the rule before the fake
 * loop runs. Language is process-wide state here, so the fixture pins it to English around each
 * test. The last tests turn to page arguments and to the categories that a system layout offers.
 */
#include "OstrelApp/Models/Disk/DiskCategoryRules.h"
#include "OstrelApp/Models/Disk/DiskHomeRules.h"
#include "OstrelApp/Models/Disk/DiskItemRules.h"
#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Models/Pages/MainPage.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/DiskFakes.h"
#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::cleanItem;
using testing::cleanPart;
using testing::partedItem;
using C = CleanCategory;

// Holds one model at a time. A test may call make several times, and each call puts a new model in
// place of the one before.
class DiskPageRules : public ::testing::Test {
 protected:
  // The expected texts are English, so the language is forced before the body runs. The destructor
  // clears it again even when an ASSERT leaves the body early, which keeps the setting from
  // reaching the next test.
  DiskPageRules() { L10n::setOverride(Language::english); }
  ~DiskPageRules() override { L10n::setOverride(std::nullopt); }

  // Without items the model gets no report at all, which stands for a disk never scanned; an empty
  // list is a report that found nothing. The reference returned, and whatever was reached through
  // it, ends with the next call, because that call destroys the model. Results to be compared
  // later must therefore be held by value.
  DiskModel& make(std::optional<std::vector<CleanItem>> items,
                  std::function<void(ScanReport&)> change = nullptr) {
    std::optional<ScanReport> report;
    if (items) {
      report.emplace();
      report->items = std::move(*items);
      report->language = "en";
      // The change runs last, so it can override the language as well as fill in fields such as
      // categories or denied. It is not called when there is no report.
      if (change) change(*report);
    }
    model = std::make_unique<DiskModel>(rig.parts(), std::move(report));
    return *model;
  }
  // Keeps the order of the items and any repeats, so a comparison of ids also checks sorting.
  static std::vector<std::string> ids(const std::vector<CleanItem>& items) {
    std::vector<std::string> result;
    for (const CleanItem& item : items) result.push_back(item.id);
    return result;
  }

  // Declared before the model so that it is destroyed after it: members go in reverse order, and
  // the model is built from the rig's parts.
  testing::DiskRig rig;
  std::unique_ptr<DiskModel> model;
  // A fixed present, so that ages come out the same on every run. Items are dated by subtracting
  // from the same 2'000'000'000 seconds.
  Date now = dateFromSeconds(2'000'000'000);
};

// Walks the hero through its states in turn: no report, a report with nothing to clean, review
// items only, a mix, a cleaning under way and a scan under way.
TEST_F(DiskPageRules, TheHeroFollowsTheFirstStateThatHolds) {
  using State = DiskHomeRules::Hero::State;
  const auto nothing = DiskHomeRules::hero(make(std::nullopt));
  EXPECT_EQ(nothing.state, State::notScanned);
  EXPECT_EQ(nothing.title, "Find space you can free");
  EXPECT_EQ(nothing.color, DiskHomeRules::scanBlue);

  // The item has 900 bytes but is blocked, so the hero must treat the report as one with nothing
  // to clean.
  CleanItem blocked = cleanItem("held", C::xcode, 900);
  blocked.blocked = "Xcode is running";
  const auto clean = DiskHomeRules::hero(make(std::vector<CleanItem>{blocked}));
  EXPECT_EQ(clean.state, State::results);
  EXPECT_EQ(clean.symbol, "checkmark");
  EXPECT_EQ(clean.color, Palette::green);
  EXPECT_EQ(clean.title, "Nothing to clean.");
  // No size of nothing: what was looked through instead, every category when the report does not
  // name them, else those it covered.
  EXPECT_EQ(clean.subtitle,
            "Looked through: AI sessions, Agent worktrees, AI models, AI tool caches, Developer caches, Xcode, "
            "Project build artifacts, Browser caches, System & apps.");
  EXPECT_FALSE(clean.offersClean) << "no button to clean nothing";
  // Compares the whole hero, not only its title: a report without items must look exactly like one
  // whose only item is blocked. The earlier hero is a value, so it outlives the model it was read
  // from.
  EXPECT_EQ(DiskHomeRules::hero(make(std::vector<CleanItem>{})), clean) << "an empty home";
  const auto two = DiskHomeRules::hero(make(std::vector<CleanItem>{}, [](ScanReport& report) {
    report.categories = std::vector<CleanCategory>{C::xcode, C::browsers};
  }));
  EXPECT_EQ(two.title, "Nothing to clean.");
  EXPECT_EQ(two.subtitle, "Looked through: Xcode, Browser caches.");
  {
    // The hero's text is made while Chinese is in force and kept as a string, so English can be
    // put back before the comparison. Without that step the rest of the test would read Chinese
    // titles.
    L10n::setOverride(Language::simplifiedChinese);
    const auto chinese = DiskHomeRules::hero(make(std::vector<CleanItem>{}, [](ScanReport& report) {
      report.categories = std::vector<CleanCategory>{C::xcode, C::browsers};
      report.language = "zh-Hans";
    }));
    L10n::setOverride(Language::english);
    EXPECT_EQ(chinese.subtitle, "已查看：Xcode，浏览器缓存。");
  }

  // Sizes use decimal units, so 3'000 bytes read as 3.0 KB. The item counts towards the title, yet
  // no clean button is offered because nothing in the report is marked safe.
  const auto review = DiskHomeRules::hero(make(std::vector<CleanItem>{cleanItem("m", C::aiModels, 3'000, Safety::review)}));
  EXPECT_EQ(review.title, "3.0 KB can be freed");
  EXPECT_EQ(review.subtitle, "Everything found is yours to review.");
  EXPECT_FALSE(review.offersClean);

  // The title adds both items, 2'000'000 + 3'000'000 bytes as 5.0 MB, while the subtitle speaks
  // only of the 2.0 MB marked safe. That safe share is also what brings the clean button.
  DiskModel& found = make(std::vector<CleanItem>{cleanItem("cache", C::devCaches, 2'000'000),
                                                 cleanItem("model", C::aiModels, 3'000'000, Safety::review)});
  const auto results = DiskHomeRules::hero(found);
  EXPECT_EQ(results.symbol, "internaldrive.fill");
  EXPECT_EQ(results.color, Palette::pink);
  EXPECT_EQ(results.title, "5.0 MB can be freed");
  EXPECT_TRUE(results.subtitle.starts_with("2.0 MB is safe"));
  EXPECT_TRUE(results.offersClean);

  // The hero is read between clean() and the run of the loop, the only moment when the cleaning
  // has begun and its progress is still 0. Running the loop afterwards lets it finish before the
  // scan below starts.
  found.setSelected({"cache", "model"});
  found.clean();
  const auto cleaning = DiskHomeRules::hero(found);
  EXPECT_EQ(cleaning.state, State::cleaning);
  EXPECT_EQ(cleaning.progress, 0.0);
  rig.loop.run();

  // The callback is set before scan() so that the fake scan gets its batch and its midway hook.
  // Inside the hook the hero is read twice: first before the 1'500 bytes have reached the model,
  // then after a nested run of the loop has delivered them.
  rig.prepare = [&](testing::FakeScan& scan) {
    scan.batches = {{cleanItem("late", C::system, 1500)}};
    scan.midway = [&] {
      const auto before = DiskHomeRules::hero(*model);
      EXPECT_EQ(before.title, "Looking for space you can free…");
      EXPECT_TRUE(before.spinning);
      rig.loop.run();
      EXPECT_EQ(DiskHomeRules::hero(*model).title, "1.5 KB found so far");
    };
  };
  // The subtitle is read before the loop runs, when the scan has been asked for but has reported
  // nothing.
  found.scan(std::nullopt);
  EXPECT_EQ(DiskHomeRules::hero(found).subtitle, "starting…");
  rig.loop.run();
}

// Covers three kinds of category: one with cleanable items, one whose only item is blocked, and
// one whose only item is empty.
TEST_F(DiskPageRules, CardsStandForCategoriesWithCleanableOrHeldBackBytes) {
  CleanItem held = cleanItem("held", C::xcode, 2'000'000);
  held.blocked = "Xcode is running";
  CleanItem empty = cleanItem("empty", C::system, 0);
  // The report belongs to the model, so this reference holds only until the next make, which comes
  // in the last check, after the reference was last used.
  const ScanReport& report =
      *make(std::vector<CleanItem>{cleanItem("a", C::devCaches, 1'000'000), held, empty,
                                   cleanItem("b", C::devCaches, 500'000, Safety::review)})
           .report();
  const auto cards = DiskHomeRules::cards(report);
  ASSERT_EQ(cards.size(), 2u) << "the system category's only item is neither cleanable nor held back";
  EXPECT_EQ(cards[0].category, C::devCaches);
  // Items marked safe and items to review are added alike: 1'000'000 + 500'000 bytes give 1.5 MB,
  // and both count in the number on the card.
  EXPECT_EQ(cards[0].status, "1.5 MB");
  EXPECT_EQ(cards[0].count, 2);
  EXPECT_EQ(cards[0].symbol, "hammer.fill");
  EXPECT_EQ(cards[1].category, C::xcode);
  EXPECT_EQ(cards[1].status, "0 B · 2.0 MB held back");
  EXPECT_EQ(cards[1].count, 0) << "drawn as the done mark";
  EXPECT_EQ(cards[1].title, "Xcode");
  EXPECT_TRUE(DiskHomeRules::cards(*make(std::vector<CleanItem>{empty}).report()).empty());
}

TEST_F(DiskPageRules, NotesComeOnlyFromAReportThatCarriesThem) {
  // Leaves the denied places and the cleanup days at their defaults, which must give no note at
  // all. It is used up before the next make replaces its model.
  const ScanReport& streamed = *make(std::vector<CleanItem>{}).report();
  EXPECT_FALSE(DiskHomeRules::unreadableNotice(streamed));
  EXPECT_FALSE(DiskHomeRules::claudeNote(streamed));
  const ScanReport& finished = *make(std::vector<CleanItem>{}, [](ScanReport& r) {
                                  r.denied = {"/a", "/b"};
                                  r.claudeCleanupDays = 30;
                                }).report();
  EXPECT_EQ(DiskHomeRules::unreadableNotice(finished),
            "2 locations could not be read. Results may be incomplete.");
  EXPECT_EQ(DiskHomeRules::claudeNote(finished),
            "Claude Code deletes its own sessions after 30 days (cleanupPeriodDays).");
}

// The unreadable locations go to the file manager as absolute paths, each once, from a few
// folders only: a file manager opens a window for each folder holding a shown item.
TEST(UnreadableLocations, AreShownOnceEachFromAFewFoldersAtMost) {
  struct Case {
    const char* name;
    std::vector<std::string> locations;
    std::vector<std::string> shown;
  };
  // Two spellings, "/home/me/a/" and "/home/me/./a", must come out as the one path "/home/me/a".
  // In the last row the sorted paths lie in the folders /a, /b, /c, /d and /e; the limit counts
  // folders and not paths, so six paths from the first four are kept and /e/1 is dropped.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"sorted, each once", {"/home/me/b", "/home/me/a/", "/home/me/b", "/home/me/./a"}, {"/home/me/a", "/home/me/b"}},
      {"relative or empty names are no places", {"", "Library/Mail", "/root"}, {"/root"}},
      {"the first four folders",
       {"/e/1", "/a/1", "/b/1", "/a/2", "/c/1", "/d/1", "/d/2"},
       {"/a/1", "/a/2", "/b/1", "/c/1", "/d/1", "/d/2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiskHomeRules::locationsToShow(c.locations), c.shown);
  }
  // The second argument is the number of folders. With 1, the path in /b is left out; the rows
  // above use the default of four.
  EXPECT_EQ(DiskHomeRules::locationsToShow({"/a/1", "/b/1"}, 1), std::vector<std::string>{"/a/1"});
}

// One item matches by its path, one by its note and one by its detail, so each field is needed for
// some row. The item of another category must not appear even when the search is empty.
TEST_F(DiskPageRules, TheSearchLooksAtTitleDetailNoteAndPathsInAnyCase) {
  CleanItem noted = cleanItem("Noted", C::devCaches, 3);
  noted.note = "Pip WHEELS";
  DiskModel& disk = make(
      std::vector<CleanItem>{cleanItem("Gradle", C::devCaches, 5, Safety::safe, {"/h/.gradle/caches"}), noted,
                             cleanItem("npm", C::devCaches, 5), cleanItem("other", C::system, 9)});
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // The search is trimmed and compared without regard to case: " GRADLE/CACHES " finds
  // "/h/.gradle/caches", and blanks alone count as no search. The full list runs from large to
  // small, 5, 5 and 3 bytes, although Noted stands second in the report.
  const Case cases[] = {
      {"", {"Gradle", "npm", "Noted"}}, {"   ", {"Gradle", "npm", "Noted"}},
      {" GRADLE/CACHES ", {"Gradle"}},  {"wheels", {"Noted"}},
      {"detail of npm", {"npm"}},       {"xyz", {}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(ids(DiskCategoryRules::items(disk, C::devCaches, row.search)), row.ids)
        << "'" << row.search << "'";
  }
  EXPECT_EQ(DiskCategoryRules::emptyState(disk, C::devCaches, "xyz").text, "No matching items");
}

TEST_F(DiskPageRules, OnlyProjectsOfTwoOrMoreFoldersAreGrouped) {
  // Makes an item of the projects category; leaving out the group or the time of use gives an item
  // without one.
  auto project = [](const std::string& id, std::int64_t bytes, std::optional<std::string> group,
                    std::optional<double> used = std::nullopt) {
    CleanItem item = cleanItem(id, C::projects, bytes);
    item.group = std::move(group);
    if (used) item.lastUsed = dateFromSeconds(*used);
    return item;
  };
  const std::string home = rig.home;
  // Two items but a single folder between them: the number of different groups decides, not the
  // number of items.
  const std::vector<CleanItem> one = {project("a", 5, home + "/src/app"), project("b", 3, home + "/src/app")};
  EXPECT_TRUE(DiskCategoryRules::groups(one, C::projects, home, now).empty()) << "one project: a flat list";

  // Groups are ordered by their sum. The largest single item has 9 bytes, but /srv/big holds 8 + 7
  // = 15 and comes first. The 7200 seconds before now read as "2h ago", and only a folder below
  // the home is shortened with "~".
  const std::vector<CleanItem> three = {project("small", 9, home + "/src/small", 2'000'000'000 - 7200),
                                        project("big-1", 8, "/srv/big"), project("big-2", 7, "/srv/big"),
                                        project("loose", 1, std::nullopt)};
  const auto groups = DiskCategoryRules::groups(three, C::projects, home, now);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "/srv/big");
  EXPECT_EQ(groups[0].bytes, 15);
  EXPECT_EQ(ids(groups[0].items), (std::vector<std::string>{"big-1", "big-2"}));
  EXPECT_FALSE(groups[0].lastUsed);
  EXPECT_EQ(groups[1].name, "~/src/small");
  EXPECT_EQ(groups[1].lastUsed, "last used 2h ago");
  EXPECT_EQ(groups[2].name, "") << "items without a project share a group";
  EXPECT_TRUE(DiskCategoryRules::groups(three, C::devCaches, home, now).empty())
      << "other categories never group";
}

// Takes the reasons in turn: never scanned, category not covered, nothing found, scan stopped,
// scan running. Each model is used up before the next make destroys it.
TEST_F(DiskPageRules, TheEmptyStateSaysWhyTheListIsEmpty) {
  using E = DiskCategoryRules::EmptyState;
  EXPECT_EQ(DiskCategoryRules::emptyState(make(std::nullopt), C::xcode, ""),
            (E{"magnifyingglass", "Find space you can free", "Scan"}));
  DiskModel& other = make(std::vector<CleanItem>{cleanItem("a", C::devCaches, 5)},
                          [](ScanReport& r) { r.categories = std::vector<C>{C::devCaches}; });
  EXPECT_EQ(DiskCategoryRules::emptyState(other, C::xcode, "").button, "Scan") << "the scan did not cover it";
  DiskModel& streamed = make(std::vector<CleanItem>{});
  EXPECT_EQ(DiskCategoryRules::emptyState(streamed, C::xcode, "").text, "Nothing here.")
      << "a report without categories covers them all";
  DiskModel& stopped = make(std::vector<CleanItem>{}, [](ScanReport& r) { r.cancelled = true; });
  EXPECT_EQ(DiskCategoryRules::emptyState(stopped, C::xcode, ""),
            (E{"pause.circle", "Scan stopped. These are partial results.", "Scan again"}));
  // The loop is not run, so the scan is still under way. The report from the stopped scan is there
  // too, and the running scan must win over it.
  stopped.scan(C::xcode);
  EXPECT_EQ(DiskCategoryRules::emptyState(stopped, C::xcode, ""), (E{"hourglass", "Looking…", std::nullopt}));
}

// The footer counts ticks on every page; an empty category says how many of them are other
// categories', so the count and the Clean button are not taken for its own.
TEST_F(DiskPageRules, AnEmptyCategorySaysHowManyItemsOtherCategoriesHoldSelected) {
  using E = DiskCategoryRules::EmptyState;
  // The page asked about is one without items. The three items lie in two other categories, so the
  // count of 3 is a sum over categories.
  DiskModel& disk = make(std::vector<CleanItem>{
      cleanItem("npm", C::devCaches, 5), cleanItem("pip", C::devCaches, 7), cleanItem("logs", C::system, 9)});
  disk.setSelected({});
  EXPECT_EQ(DiskCategoryRules::emptyState(disk, C::xcode, ""),
            (E{std::nullopt, "Nothing here.", std::nullopt}));
  disk.setSelected({"npm"});
  EXPECT_EQ(DiskCategoryRules::emptyState(disk, C::xcode, "").note, "1 item in other categories is selected");
  disk.setSelected({"npm", "pip", "logs"});
  EXPECT_EQ(DiskCategoryRules::emptyState(disk, C::xcode, "").note,
            "3 items in other categories are selected");
  // Two of the three selected items belong to the category shown here, so the list is empty only
  // because of the search, and no note about other categories is given.
  EXPECT_FALSE(DiskCategoryRules::emptyState(disk, C::devCaches, "xyz").note)
      << "a search hides this page's own";
  // Put in force only now, since the checks above expect English. It ends before the fixture's
  // destructor clears the override.
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(DiskCategoryRules::emptyState(disk, C::xcode, "").note, "其他类别中已选择 3 个项目");
}

TEST_F(DiskPageRules, TheHeaderAndFooterCountTicksEverywhereButTheHeaderOnlyItsCategory) {
  EXPECT_EQ(DiskCategoryRules::summary(make(std::nullopt), C::xcode), "0 B · 0 B selected");
  CleanItem held = cleanItem("held", C::xcode, 2'000'000);
  held.blocked = "running";
  DiskModel& disk = make(std::vector<CleanItem>{
      held, partedItem("sessions", {cleanPart("a", 1000, {"/a"}), cleanPart("b", 3000, {"/b"})}),
      cleanItem("cache", C::devCaches, 500)});
  EXPECT_EQ(DiskCategoryRules::summary(disk, C::xcode), "0 B · 2.0 MB held back · 0 B selected");
  // A reference into the model's report. It stays good through the toggles because no new model is
  // made in between.
  const CleanItem& sessions = disk.report()->items[1];
  // Ticks the 3000-byte part alone, so the header shows 4.0 KB for the category and 3.0 KB
  // selected. With the 500 bytes of the cache the footer comes to 3.5 KB, and a partly ticked item
  // still counts as one of the 2 items.
  disk.toggle(sessions.parts->at(1), sessions);
  disk.toggle(disk.report()->items[2]);
  EXPECT_EQ(DiskCategoryRules::summary(disk, C::aiSessions), "4.0 KB · 3.0 KB selected");
  EXPECT_EQ(DiskCategoryRules::selectedCount(disk), "2 items selected");
  EXPECT_EQ(DiskCategoryRules::cleanTitle(disk), "Clean 3.5 KB");
}

TEST_F(DiskPageRules, SafeTouchesOnlyItsCategory) {
  DiskModel& disk = make(std::vector<CleanItem>{cleanItem("cache", C::devCaches, 5),
                                                cleanItem("old", C::devCaches, 5, Safety::review),
                                                cleanItem("elsewhere", C::system, 5, Safety::review)});
  // Both are review items, one in the category and one outside it. The result must keep both ticks
  // and add the one safe item of the category; the unticked part of "old" does not drop it from
  // the set.
  disk.setSelected({"elsewhere", "old"});
  disk.setExcluded({{"old", {"p"}}});
  EXPECT_EQ(DiskCategoryRules::withSafe(disk, C::devCaches),
            (std::set<std::string>{"cache", "elsewhere", "old"}));
}

TEST_F(DiskPageRules, ACardShowsBadgeDetailSizeAndTickByItsItem) {
  using B = DiskItemRules::Badge;
  // The item is marked risky, yet without paths it gets the info badge: the missing paths are
  // looked at before the safety.
  CleanItem pathless = cleanItem("tool", C::devCaches, 5, Safety::risky);
  pathless.paths.clear();
  EXPECT_EQ(DiskItemRules::badge(pathless), (B{"info", Palette::cyan}));
  EXPECT_EQ(DiskItemRules::badge(cleanItem("s", C::system, 1)), (B{"safe", Palette::green}));
  EXPECT_EQ(DiskItemRules::badge(cleanItem("r", C::system, 1, Safety::review)),
            (B{"review", Palette::orange}));
  EXPECT_EQ(DiskItemRules::badge(cleanItem("k", C::system, 1, Safety::risky)), (B{"risky", Palette::red}));

  CleanItem blocked = cleanItem("b", C::system, 1);
  blocked.blocked = "Xcode is running";
  EXPECT_EQ(DiskItemRules::detailLine(blocked, now), (DiskItemRules::DetailLine{"Xcode is running", true}));
  // A blocked item's tick is fainter than an ordinary unticked one, 0.2 against the 0.5 checked
  // below.
  EXPECT_EQ(DiskItemRules::tickColor(blocked, false), Palette::whiteAt(0.2));
  // Three times 86'400 seconds read as "3d ago". The separator appears only between two texts, so
  // the detail and the date are removed one after the other to check each alone and then neither.
  CleanItem dated = cleanItem("d", C::system, 1);
  dated.lastUsed = dateFromSeconds(2'000'000'000 - 3 * 86'400);
  EXPECT_EQ(DiskItemRules::detailLine(dated, now).text, "detail of d · 3d ago");
  dated.detail.clear();
  EXPECT_EQ(DiskItemRules::detailLine(dated, now).text, "3d ago");
  dated.lastUsed.reset();
  EXPECT_EQ(DiskItemRules::detailLine(dated, now).text, "");
  EXPECT_EQ(DiskItemRules::tickColor(dated, true), Palette::pink);
  EXPECT_EQ(DiskItemRules::tickColor(dated, false), Palette::whiteAt(0.5));

  DiskModel& disk =
      make(std::vector<CleanItem>{partedItem("s", {cleanPart("a", 10, {"/a"}), cleanPart("b", 20, {"/b"})})});
  const CleanItem& sessions = disk.report()->items[0];
  EXPECT_EQ(DiskItemRules::shownBytes(disk, sessions), 30);
  // Ticking one part of an unticked item selects that part alone, so the size falls from 10 + 20 =
  // 30 to 10.
  disk.toggle(sessions.parts->at(0), sessions);
  EXPECT_EQ(DiskItemRules::shownBytes(disk, sessions), 10) << "only the ticked part";
  disk.toggle(sessions);
  EXPECT_EQ(DiskItemRules::shownBytes(disk, sessions), 30) << "the whole item once unticked";
}

TEST_F(DiskPageRules, TheDetailSaysHowItGoesAndListsPartsOrPaths) {
  CleanItem tool = cleanItem("t", C::devCaches, 1, Safety::review);
  tool.commands = std::vector<std::vector<std::string>>{{"/bin/true"}};
  EXPECT_EQ(DiskItemRules::safetyText(tool),
            "Tool-managed items are removed permanently; they do not go to the Trash.");
  // A list that is present but holds no command counts as no commands, so the text follows the
  // item's safety again.
  tool.commands = std::vector<std::vector<std::string>>{};
  EXPECT_EQ(DiskItemRules::safetyText(tool),
            "Your data, probably no longer needed. It goes to the Trash, so you can still get it back.");

  using L = DiskItemRules::Listing;
  // A single part tells nothing that the item's paths do not, so parts are listed only from two
  // on.
  EXPECT_EQ(DiskItemRules::listing(partedItem("one", {cleanPart("a", 1, {"/a"})})), L::paths);
  EXPECT_EQ(DiskItemRules::listing(partedItem("two", {cleanPart("a", 1, {"/a"}), cleanPart("b", 1, {"/b"})})),
            L::parts);
  CleanItem bare = cleanItem("bare", C::system, 1);
  bare.paths.clear();
  EXPECT_EQ(DiskItemRules::listing(bare), L::nothing);

  // Twelve paths are the most that are listed. Exactly twelve need no closing line; the thirteenth
  // leaves the same twelve shown and adds "… and 1 more".
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths.push_back("/p" + std::to_string(i));
  CleanItem twelve = cleanItem("12", C::system, 1, Safety::safe, paths);
  EXPECT_EQ(DiskItemRules::listedPaths(twelve).size(), 12u);
  EXPECT_FALSE(DiskItemRules::morePaths(twelve));
  twelve.paths.push_back("/p12");
  EXPECT_EQ(DiskItemRules::listedPaths(twelve), paths);
  EXPECT_EQ(DiskItemRules::morePaths(twelve), "… and 1 more");
}

TEST_F(DiskPageRules, AllAndNoneSetTheWholeItem) {
  DiskModel& disk =
      make(std::vector<CleanItem>{partedItem("s", {cleanPart("a", 1, {"/a"}), cleanPart("b", 2, {"/b"})}),
                                  partedItem("u", {cleanPart("c", 1, {"/c"}), cleanPart("d", 2, {"/d"})})});
  const CleanItem& s = disk.report()->items[0];
  const CleanItem& u = disk.report()->items[1];
  // Leaves the item with only one of its parts ticked, so tickAll has an exclusion to clear. The
  // other item starts with nothing ticked and covers the plain case.
  disk.toggle(s.parts->at(0), s);
  DiskItemRules::tickAll(disk, s);
  EXPECT_TRUE(disk.selected().contains("s"));
  EXPECT_FALSE(disk.excluded().contains("s"));
  EXPECT_TRUE(disk.isTicked(s.parts->at(1), s));
  DiskItemRules::tickAll(disk, u);
  EXPECT_TRUE(disk.selected().contains("u"));

  // Sets up an exclusion for an item that is not selected. tickNone must remove it and leave the
  // selection of the other item as it was.
  disk.setSelected({"s"});
  disk.setExcluded({{"u", {"c"}}});
  DiskItemRules::tickNone(disk, u);
  EXPECT_EQ(disk.selected(), std::set<std::string>{"s"});
  EXPECT_TRUE(disk.excluded().empty()) << "None on an unselected item only clears its unticked parts";
}

TEST_F(DiskPageRules, EveryCategoryHasItsOwnColourAndSymbol) {
  // A set drops repeats, so nine entries at the end mean nine different symbols.
  std::set<std::string> symbols;
  for (const C category : allCleanCategories) {
    symbols.insert(DiskStyle::symbol(category));
    EXPECT_EQ(DiskStyle::tint(category).a, 1.0);
  }
  EXPECT_EQ(symbols.size(), 9u);
  EXPECT_EQ(DiskStyle::tint(C::aiSessions), (Rgba{0.62, 0.42, 1.0, 1}));
  EXPECT_EQ(DiskStyle::symbol(C::xcode), "swift");
}

TEST_F(DiskPageRules, PageArgumentsAreExact) {
  // The words are matched as written: no trimming, no change of case, a hyphen and not an
  // underscore. Whatever follows "disk:" without naming a page leads to the disk's home instead of
  // failing.
  const std::vector<std::pair<std::string, MainPage>> rows = {
      {"disk:projects", MainPage::disk(DiskPage::of(C::projects))},
      {"disk:overview", MainPage::disk(DiskPage::overview())},
      {"disk", MainPage::disk(DiskPage::home())},
      {"disk:", MainPage::disk(DiskPage::home())},
      {"disk:Home", MainPage::disk(DiskPage::home())},
      {"disk:PROJECTS", MainPage::disk(DiskPage::home())},
      {"disk: projects", MainPage::disk(DiskPage::home())},
      {"disk:dev_caches", MainPage::disk(DiskPage::home())},
      {"disk:projects:more", MainPage::disk(DiskPage::home())},
  };
  for (const auto& [argument, page] : rows) EXPECT_EQ(MainPage::parse(argument), page) << argument;
  EXPECT_EQ(DiskPage::of(C::xcode), DiskPage::of(C::xcode));
  EXPECT_NE(DiskPage::of(C::xcode), DiskPage::of(C::projects));
  EXPECT_NE(DiskPage::of(C::xcode), DiskPage::home());
  EXPECT_NE(DiskPage::overview(), DiskPage::home());
}

// Xcode's page exists only below the other desktop's layout: on Linux its folders are never
// there, so the page could only ever say "Nothing here." and no argument names it.
TEST_F(DiskPageRules, OnlyTheOtherDesktopsLayoutHasAnXcodePage) {
  for (const bool otherDesktop : {false, true}) {
    SCOPED_TRACE(otherDesktop ? "the other desktop's layout" : "Linux");
    // A new folder for each turn, so the directory made for one layout cannot be seen by the
    // other. The scope is declared after the folder and therefore ends before it.
    testing::TemporaryFolder machine;
    if (otherDesktop) machine.mkdir("System/Library");
    const SystemPaths::Scope scope({.root = machine.path(), .home = machine.mkdir("home/me")});
    const auto categories = DiskPage::categories();
    EXPECT_EQ(std::count(categories.begin(), categories.end(), C::xcode), otherDesktop ? 1 : 0);
    EXPECT_EQ(categories.size(), otherDesktop ? allCleanCategories.size() : allCleanCategories.size() - 1);
    // The two parsers differ on a name they do not know: DiskPage::parse gives nothing, while
    // MainPage::parse falls back to the disk's home. The last check shows that other categories
    // are named alike in both layouts.
    EXPECT_EQ(DiskPage::parse("xcode"), otherDesktop ? std::optional(DiskPage::of(C::xcode)) : std::nullopt);
    EXPECT_EQ(MainPage::parse("disk:xcode"),
              MainPage::disk(otherDesktop ? DiskPage::of(C::xcode) : DiskPage::home()));
    EXPECT_EQ(DiskPage::parse("projects"), DiskPage::of(C::projects));
  }
}

}  // namespace
}  // namespace ostrel
