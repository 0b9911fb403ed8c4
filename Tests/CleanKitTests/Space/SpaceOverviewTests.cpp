/*
 * Checks how a disk space overview is stored as JSON beside a text marker that holds the time of
 * the last removal. One group of cases compares the measuring time with the marker. Another breaks
 * a valid record in one place and expects saving or loading to refuse it. The last moves a record
 * from one display language to another and back. The cases share a fixture that gives each a
 * temporary cache path, and a language override that has to be in force before a text is built or
 * a record loaded.
 */
#include "CleanKit/Space/SpaceOverview.h"

#include "../TempTree.h"
#include "CleanKit/FileSystem/FS.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace ostrel {
namespace {

using testing::TempTree;

// A quarter second is exact in binary, so the time can be compared for equality after it has
// passed through JSON, and a marker can be set a thousandth above it.
const Date measured = dateFromSeconds(1'700'000'000.25);

// The title equals the id, so a row that was given a real title can be told from one left alone.
SpaceOverview::Entry row(const std::string& id, std::int64_t bytes) {
  SpaceOverview::Entry entry;
  entry.id = id;
  entry.title = id;
  entry.bytes = bytes;
  return entry;
}

// A plausible record that both saving and loading accept: 300,010 bytes in rows against 600,000 in
// use, and a child smaller than its parent. Refusal cases change one thing in it, so the refusal
// can be put down to that change.
SpaceOverview overviewRecord() {
  SpaceOverview overview;
  overview.capacity = 1'000'000;
  overview.free = 400'000;
  overview.entries = {row("caches", 300'000), row("trash", 10)};
  overview.entries[0].note = "kept";
  overview.entries[0].children = {row("/home/ann/Library/Caches/x", 200'000)};
  overview.duration = 2.5;
  overview.cancelled = false;
  overview.measuredAt = measured;
  overview.language = "en";
  overview.unreadable = std::vector<std::string>{};
  return overview;
}

class SpaceOverviewCache : public ::testing::Test {
 protected:
  SpaceOverviewCache() {
    L10n::setOverride(Language::english);
    // An output stream creates no folders, so without this the marker and the hand-written JSON
    // would silently not be written.
    std::filesystem::create_directories(cache.parent_path());
  }
  // The override outlives the fixture unless it is cleared, and would leak into whatever test runs
  // next.
  ~SpaceOverviewCache() override { L10n::setOverride(std::nullopt); }

  // Writes the text as given, with no line end added. The temporary stream closes at the end of
  // the statement, so the marker is complete before the next check reads it.
  void mark(const std::string& text) const { std::ofstream(cache.string() + ".invalidated") << text; }
  // Now is fixed at one hour after the measurement. A record dated two hours after it therefore
  // lies in the future, whatever the real clock says.
  std::optional<std::pair<SpaceOverview, Date>> load(bool localize = false) const {
    return SpaceOverview::cached(cache, measured + std::chrono::hours(1), localize);
  }

  TempTree tree;
  // Has to stay below the tree, because members are initialised in order and this path is taken
  // from it.
  std::filesystem::path cache = tree.path(".cache/ostrel/space-overview.json");
};

TEST_F(SpaceOverviewCache, TheMarkerDecidesWhatIsCurrent) {
  EXPECT_TRUE(SpaceOverview::isCurrent(measured, cache)) << "no marker";
  EXPECT_FALSE(SpaceOverview::isCurrent(std::nullopt, cache));
  // The limit is inclusive: a marker equal to the measuring time keeps the record current, one
  // 0.001 s later does not. The last two malformed numbers would be early enough if read
  // leniently, as 1700000000.0 lies before 1700000000.25, so they show that text in the wrong form
  // counts as a removal.
  const std::vector<std::pair<std::string, bool>> markers = {
      {"1700000000.25", true},
      {"1700000000.251", false},
      {"1699999999", true},
      {"letters", false},
      {"", false},
      {"1700000000.0\n", false},
      {" 1.0", false},
      {"inf", false},
  };
  for (const auto& [text, current] : markers) {
    mark(text);
    EXPECT_EQ(SpaceOverview::isCurrent(measured, cache), current) << '"' << text << '"';
  }
}

TEST_F(SpaceOverviewCache, InvalidateWritesTheMarkerAndDeletesTheCache) {
  const std::string home = tree.folder("home");
  // Only the home folder is made here, so invalidate has to create the folders below it for the
  // marker to be readable.
  SpaceOverview::invalidate(home, dateFromSeconds(1'700'000'000));
  const std::string marker = home + "/.cache/ostrel/space-overview.json.invalidated";
  std::ifstream text(marker);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}), "1700000000.0")
      << "a fraction, no line end";

  const std::filesystem::path homeCache = home + "/.cache/ostrel/space-overview.json";
  SpaceOverview later = overviewRecord();
  // Half a second after the marker just written, so save accepts it. The second invalidation, at
  // 1700000001.125, is later again and makes this same record out of date.
  later.measuredAt = dateFromSeconds(1'700'000'000.5);
  later.save(homeCache);
  // Without a file in place first, the check that invalidate deletes it would prove nothing.
  ASSERT_TRUE(FS::exists(homeCache));
  SpaceOverview::invalidate(home, dateFromSeconds(1'700'000'001.125));
  EXPECT_FALSE(FS::exists(homeCache));
  EXPECT_FALSE(SpaceOverview::isCurrent(later.measuredAt, homeCache));
  SpaceOverview::invalidate(tree.path("file-not-folder/x"), measured);  // fails quietly
  const SystemPaths::Scope scope({.home = home});
  EXPECT_EQ(SpaceOverview::cacheURL(), homeCache) << "the home's own overview is the one invalidated";
}

TEST_F(SpaceOverviewCache, SavesAndLoadsOnlyWhatIsFitToShow) {
  overviewRecord().save(cache);
  const auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->first, overviewRecord());
  EXPECT_EQ(loaded->second, measured);

  // Removes the file first, because a file left by an earlier save would look like a save that was
  // not refused.
  const auto refusedToSave = [&](const std::string& why, const std::function<void(SpaceOverview&)>& change) {
    std::filesystem::remove(cache);
    SpaceOverview overview = overviewRecord();
    change(overview);
    overview.save(cache);
    EXPECT_FALSE(FS::exists(cache)) << why;
  };
  refusedToSave("cancelled", [](SpaceOverview& o) { o.cancelled = true; });
  refusedToSave("no measuredAt", [](SpaceOverview& o) { o.measuredAt.reset(); });
  refusedToSave("an unfinished child", [](SpaceOverview& o) { o.entries[0].children[0].complete = false; });
  refusedToSave("two siblings with one id", [](SpaceOverview& o) { o.entries[1].id = "caches"; });
  refusedToSave("negative bytes", [](SpaceOverview& o) { o.entries[1].bytes = -1; });
  // This marker lies 0.75 s after the measurement, so even the unchanged record is refused.
  mark("1700000001");
  refusedToSave("measured before the last removal", [](SpaceOverview&) {});
  // If the marker stayed, every load below would be refused because of it and the individual
  // changes would go untested.
  std::filesystem::remove(cache.string() + ".invalidated");

  // Writes the JSON directly instead of through save. A cancelled record, for one, would never
  // reach the disk that way, and load would fail for lack of a file.
  const auto refusedToLoad = [&](const std::string& why, const std::function<void(SpaceOverview&)>& change) {
    SpaceOverview overview = overviewRecord();
    overview.entries[0].children[0].id = "caches";  // a child may carry its parent's id
    change(overview);
    std::ofstream(cache) << nlohmann::json(overview).dump();
    EXPECT_FALSE(load()) << why;
  };
  refusedToLoad("no capacity", [](SpaceOverview& o) { o.capacity = 0; });
  refusedToLoad("more free than capacity", [](SpaceOverview& o) { o.free = o.capacity + 1; });
  refusedToLoad("negative purgeable", [](SpaceOverview& o) { o.purgeable = -1; });
  refusedToLoad("negative duration", [](SpaceOverview& o) { o.duration = -0.5; });
  refusedToLoad("measured after now",
                [](SpaceOverview& o) { o.measuredAt = measured + std::chrono::hours(2); });
  refusedToLoad("cancelled", [](SpaceOverview& o) { o.cancelled = true; });
  std::filesystem::remove(cache);
  SpaceOverview implausible = overviewRecord();
  implausible.capacity = 0;
  implausible.save(cache);
  EXPECT_TRUE(FS::exists(cache)) << "the figures are checked on loading only";
}

TEST_F(SpaceOverviewCache, TheCacheFormLeavesAbsentValuesOut) {
  nlohmann::json json = overviewRecord();
  // The record counts from 2001 while the marker counts from 1970: 1,700,000,000.25 becomes
  // 721,692,800.25 here. The two numbers cannot be compared without converting.
  EXPECT_EQ(json.at("measuredAt").get<double>(), 1'700'000'000.25 - 978'307'200) << "seconds since 2001";
  EXPECT_FALSE(json.at("entries")[1].contains("note"));
  EXPECT_FALSE(json.contains("overcounted"));
  // The reverse direction: a key that is not there decodes to an unset value instead of an error.
  json.erase("measuredAt");
  json["entries"][0].erase("note");
  const SpaceOverview decoded = json.get<SpaceOverview>();
  EXPECT_FALSE(decoded.measuredAt);
  EXPECT_FALSE(decoded.entries[0].note);
  // Each round starts from a full record, so exactly one required key is missing when decoding
  // throws.
  for (const char* key : {"capacity", "free", "purgeable", "entries", "duration"}) {
    nlohmann::json missing = overviewRecord();
    missing.erase(key);
    EXPECT_ANY_THROW(missing.get<SpaceOverview>()) << key;
  }
  // This child is a leaf, yet its list of children is still required; an empty list and a missing
  // one are not the same.
  nlohmann::json noChildren = overviewRecord();
  noChildren["entries"][0]["children"][0].erase("children");
  EXPECT_ANY_THROW(noChildren.get<SpaceOverview>());
}

TEST_F(SpaceOverviewCache, ARecordInAnotherLanguageComesBackReTitled) {
  // The English texts double as the keys that tr looks up, so they have to match the wording in
  // use character for character.
  const std::string plainOther =
      "APFS metadata and folders only macOS can read (Spotlight index, file versions); not measured one by "
      "one";
  const std::string oneSnapshotOther =
      "%1$@ local snapshot, APFS metadata and folders only macOS can read; Time Machine snapshots go away on "
      "their own as space is needed";
  const std::string snapshotsOther =
      "%1$@ local snapshots, APFS metadata and folders only macOS can read; Time Machine snapshots go away "
      "on "
      "their own as space is needed";
  const std::string countersSwap =
      "the swap partitions and files set up on this system; memory moves there when it runs short, and "
      "deleting files does not make it smaller";
  // The checks below address rows by position: 0 caches, 1 trash, 2 swap, 3 other, 4 home-tools, 5
  // apple-assets. A row inserted earlier shifts them all.
  SpaceOverview english = overviewRecord();
  // Evaluated while English is in force, so the English text is stored. The same call after the
  // switch yields the Chinese text to compare with.
  english.entries[1].action = tr("Empty the Trash in Finder");
  english.entries.push_back(row("swap", 5));
  english.entries.back().note = tr(countersSwap);
  english.entries.push_back(row("other", 1));
  english.entries.back().note = tr(plainOther);
  english.entries.push_back(row("home-tools", 1));
  english.entries.back().note =
      "AI agent sessions, toolchains and package caches; ostrel clean ai lists what can go";
  english.entries.push_back(row("apple-assets", 1));
  english.entries.back().children = {row("/System/Library/AssetsV2/com_apple_MobileAsset_UAF_Siri_x", 1)};
  english.save(cache);
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_FALSE(load(false));
  const auto localized = load(true);
  ASSERT_TRUE(localized);
  const SpaceOverview& chinese = localized->first;
  EXPECT_EQ(chinese.language, "zh-Hans");
  EXPECT_EQ(chinese.entries[0].title, tr("Caches"));
  EXPECT_NE(chinese.entries[0].title, "Caches");
  EXPECT_EQ(chinese.entries[0].children[0].title, "/home/ann/Library/Caches/x") << "sub-rows stay";
  EXPECT_EQ(chinese.entries[0].note, "kept") << "no fixed note for caches";
  EXPECT_EQ(chinese.entries[1].action, tr("Empty the Trash in Finder"));
  EXPECT_EQ(chinese.entries[2].note, tr(countersSwap)) << "the counters' note, not the swap volume's";
  EXPECT_FALSE(chinese.entries[2].action) << "nor the swap volume's action";
  EXPECT_EQ(chinese.entries[3].note, tr(plainOther));
  EXPECT_EQ(chinese.entries[4].note,
            tr("AI agent sessions, toolchains and package caches; ostrel clean ai lists what can go"))
      << "an older wording of a row's one note";
  // Unlike the sub-row of caches, an asset's sub-row gets a title built from its path: a
  // translated phrase, then the part after the common prefix in brackets.
  EXPECT_EQ(chinese.entries[5].children[0].title, tr("Siri voices and language models") + " (UAF_Siri_x)");
  EXPECT_EQ(chinese.entries[5].children[0].action,
            tr("System Settings → Apple Intelligence & Siri: remove voices you do not use"));

  // A row titled otherwise on Linux comes back under its own layout's title; a title that is none
  // of its row's cannot be re-titled.
  L10n::setOverride(Language::english);
  const std::string linuxShared = "System-wide data (/var, /etc, /opt, other users)";
  SpaceOverview linux = overviewRecord();
  linux.entries.push_back(row("system-data", 1));
  linux.entries.back().title = tr(linuxShared);
  linux.entries.back().note =
      tr("shared by every user; system settings, services' data and other users' folders live here");
  L10n::setOverride(Language::simplifiedChinese);
  const auto linuxInChinese = linux.localizedForCurrentLanguage();
  ASSERT_TRUE(linuxInChinese);
  EXPECT_EQ(linuxInChinese->entries[2].title, tr(linuxShared));
  EXPECT_EQ(linuxInChinese->entries[2].note,
            tr("shared by every user; system settings, services' data and other users' folders live here"));
  // Drops the bracketed part, which leaves a title that matches neither known wording. One such
  // row makes the whole overview untranslatable.
  linux.entries.back().title = "System-wide data";
  EXPECT_FALSE(linux.localizedForCurrentLanguage());

  SpaceOverview unknownRow = overviewRecord();
  unknownRow.entries.push_back(row("runtime/x", 1));
  std::ofstream(cache) << nlohmann::json(unknownRow).dump();
  EXPECT_FALSE(load(true)) << "a row without a fixed title cannot be re-titled";
  L10n::setOverride(Language::english);
  EXPECT_TRUE(load(false)) << "but loads in its own language";
  unknownRow.language.reset();
  std::ofstream(cache) << nlohmann::json(unknownRow).dump();
  EXPECT_FALSE(load(true)) << "no language: never";

  // Back into English, the snapshot count carried along; a note the row never has cannot be.
  SpaceOverview again = chinese;
  // The note has to be built in Chinese, as the record it goes into is a Chinese one; the count 3
  // must then be recovered from that sentence.
  L10n::setOverride(Language::simplifiedChinese);
  again.entries[3].note = tr(snapshotsOther, "3");
  L10n::setOverride(Language::english);
  const auto back = again.localizedForCurrentLanguage();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries[3].note, tr(snapshotsOther, "3"));
  EXPECT_EQ(back->entries[2].note, tr(countersSwap));
  // Chinese words one snapshot as it words three; the count picks the English form.
  L10n::setOverride(Language::simplifiedChinese);
  again.entries[3].note = trCount(1, oneSnapshotOther, snapshotsOther);
  L10n::setOverride(Language::english);
  EXPECT_EQ(again.localizedForCurrentLanguage()->entries[3].note, trCount(1, oneSnapshotOther, snapshotsOther));
  // The row other has fixed notes, so a foreign one stops the translation, whereas the note "kept"
  // on caches went through because that row has none.
  again.entries[3].note = "as measured";
  EXPECT_FALSE(again.localizedForCurrentLanguage());
}

}  // namespace
}  // namespace ostrel
