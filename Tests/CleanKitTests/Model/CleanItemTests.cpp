/*
 * Checks when an item may be cleaned, how it is cut down to some of its parts, and how it passes
 * through JSON. The tests of the last two share one sample whose parts add up to its bytes and
 * paths, so totals after a cut can be worked out by hand. Its file count differs from its number
 * of paths on purpose of comparison: a kept count and a recomputed one cannot be confused.
 */
#include "CleanKit/Model/CleanItem.h"

#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// The id fills the first two fields, and used is in seconds since 1970, or empty for a part with
// no known date.
CleanPart part(const std::string& id, std::int64_t bytes, std::optional<long long> used,
               std::vector<std::string> paths) {
  return CleanPart{id, id, bytes, used ? std::optional(IsoDate::fromSeconds(*used)) : std::nullopt,
                   std::move(paths)};
}

// The bytes are 100 + 200 + 300 = 600. There are four paths but 9 files, which shows whether
// only() recomputed the count.
CleanItem sessions(std::string title) {
  CleanItem item;
  item.id = "sessions/project";
  item.category = CleanCategory::aiSessions;
  item.title = std::move(title);
  item.bytes = 600;
  item.files = 9;
  item.paths = {"/h/a", "/h/b1", "/h/b2", "/h/c"};
  item.parts = std::vector<CleanPart>{part("a", 100, 50, {"/h/a"}), part("b", 200, 70, {"/h/b1", "/h/b2"}),
                                      part("c", 300, std::nullopt, {"/h/c"})};
  return item;
}

TEST(CleanItem, CleanableNeedsBytesAndSomethingToRemoveAndNoBlock) {
  struct Row {
    const char* name;
    std::int64_t bytes;
    std::vector<std::string> paths;
    std::optional<std::vector<std::vector<std::string>>> commands;
    std::optional<std::string> blocked;
    bool cleanable;
  };
  // Paths or commands are enough on their own, but a command list that is present and empty counts
  // as nothing to run.
  const std::vector<Row> rows = {
      {"paths and bytes", 5, {"/p"}, std::nullopt, std::nullopt, true},
      {"zero bytes", 0, {"/p"}, std::nullopt, std::nullopt, false},
      {"commands only",
       5,
       {},
       std::vector<std::vector<std::string>>{{"brew", "cleanup"}},
       std::nullopt,
       true},
      {"empty command list", 5, {}, std::vector<std::vector<std::string>>{}, std::nullopt, false},
      {"blocked", 5, {"/p"}, std::nullopt, "quit Xcode first", false},
  };
  for (const Row& row : rows) {
    CleanItem item;
    item.bytes = row.bytes;
    item.paths = row.paths;
    item.commands = row.commands;
    item.blocked = row.blocked;
    EXPECT_EQ(item.cleanable(), row.cleanable) << row.name;
  }
}

TEST(CleanItem, OnlyRebuildsFromTheKeptParts) {
  L10n::setOverride(Language::english);
  const CleanItem item = sessions("Claude · app · 3 sessions");
  // Keeping a and b gives 100 + 200 = 300 bytes, three paths and a file count of 3 to match, and
  // the later of the dates 50 and 70. The count in the title follows the parts kept.
  const CleanItem two = item.only({"a", "b"});
  EXPECT_EQ(two.paths, (std::vector<std::string>{"/h/a", "/h/b1", "/h/b2"}));
  EXPECT_EQ(two.bytes, 300);
  EXPECT_EQ(two.files, 3);
  EXPECT_EQ(two.lastUsed, IsoDate::fromSeconds(70));
  EXPECT_EQ(two.title, "Claude · app · 2 sessions");
  EXPECT_EQ(two.parts->size(), 2u);
  EXPECT_EQ(item.only({"c"}).title, "Claude · app · 1 session");
  EXPECT_FALSE(item.only({"c"}).lastUsed.has_value());

  // An empty choice leaves the list of parts present but empty, which differs from an item that
  // never had parts.
  const CleanItem none = item.only({});
  EXPECT_TRUE(none.paths.empty());
  EXPECT_EQ(none.bytes, 0);
  EXPECT_EQ(none.files, 0);
  EXPECT_TRUE(none.parts->empty());
  EXPECT_EQ(none.title, "Claude · app · 0 sessions");
  L10n::setOverride(std::nullopt);
}

TEST(CleanItem, OnlyKeepsTitleAndFilesWhenEveryPartStaysOrTheTitleHasNoCount) {
  // With every part kept, the 9 files stay and are not replaced by the number of paths, 4.
  const CleanItem all = sessions("Claude · app · 3 sessions").only({"a", "b", "c"});
  EXPECT_EQ(all.title, "Claude · app · 3 sessions");
  EXPECT_EQ(all.files, 9);
  EXPECT_EQ(sessions("Claude · app · recent").only({"a"}).title, "Claude · app · recent");
  EXPECT_EQ(sessions("Claude sessions 3").only({"a"}).title, "Claude sessions 3");

  // An item without parts cannot be cut down: even an empty choice returns it with all its paths
  // and bytes, so a caller must not take the result for an empty item.
  CleanItem plain = sessions("x");
  plain.parts.reset();
  const CleanItem same = plain.only({});
  EXPECT_EQ(same.paths, plain.paths);
  EXPECT_EQ(same.bytes, plain.bytes);
}

TEST(CleanItem, JsonLeavesOutAbsentFieldsAndReadsNullAsAbsent) {
  CleanItem item = sessions("t");
  item.commands = std::vector<std::vector<std::string>>{{"go", "clean", "-modcache"}};
  item.identities = std::map<std::string, std::string>{{"/h/a", "2049:77"}};
  const nlohmann::json json = item;
  EXPECT_FALSE(json.contains("note"));
  EXPECT_FALSE(json.contains("lastUsed"));
  EXPECT_EQ(json["category"], "ai-sessions");
  EXPECT_EQ(json["parts"][0]["lastUsed"], "1970-01-01T00:00:50Z");
  const CleanItem back = json.get<CleanItem>();
  // Part c has no date, so equality here also covers an absent field inside a part.
  EXPECT_EQ(back.parts, item.parts);
  EXPECT_EQ(back.commands, item.commands);
  EXPECT_EQ(back.identities, item.identities);

  nlohmann::json withNull = json;
  withNull["note"] = nullptr;
  EXPECT_FALSE(withNull.get<CleanItem>().note.has_value());
  // A number given as a string is refused, not converted.
  nlohmann::json wrongKind = json;
  wrongKind["bytes"] = "600";
  EXPECT_ANY_THROW(wrongKind.get<CleanItem>());
}

}  // namespace
}  // namespace ostrel
