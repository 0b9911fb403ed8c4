/*
 * Checks the JSON form and the arithmetic of the uninstaller's records: apps, their leftovers,
 * uninstall plans and orphaned data. Each test builds a record in memory, encodes it through
 * nlohmann::json, then decodes it again, often after removing or spoiling a key. Together they fix
 * which keys must be present, which are left out when unset, and that a refused record throws
 * CleanKitError. The paths are plain text here; no test reads or writes a file.
 */
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "CleanKit/Uninstaller/UninstallPlan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace ostrel {
namespace {

// Takes a day such as "2024-01-01" and yields its midnight in UTC. The parse result is
// dereferenced unchecked, so the text must be a valid day.
Date recordDay(const char* text) {
  return *IsoDate::parse(std::string(text) + "T00:00:00Z");
}

TEST(UninstallerRecords, AFreshAppIsUnmeasuredAndEncodesOnlyItsRequiredKeys) {
  const InstalledApp app("/Applications/Foo.app", "Foo");
  EXPECT_EQ(app.bytes, 0);
  EXPECT_TRUE(app.leftovers.empty());
  EXPECT_FALSE(app.protection);
  EXPECT_FALSE(app.cask);
  EXPECT_EQ(app.totalBytes(), 0);
  EXPECT_EQ(app.id(), "/Applications/Foo.app");
  // Compares the whole object, so a key written for an unset optional, even as null, fails here.
  EXPECT_EQ(
      nlohmann::json(app),
      nlohmann::json::parse(R"({"path":"/Applications/Foo.app","name":"Foo","bytes":0,"leftovers":[]})"));
}

TEST(UninstallerRecords, AppsRoundTripAndDecodeOnlyWithTheirRequiredKeys) {
  InstalledApp app("/Applications/Foo.app", "Foo", "com.vendor.foo", "2.1");
  // The sizes make the two sums distinct: the leftovers give 100 + 50 = 150, and the app's own
  // 4096 brings the total to 4246.
  app.bytes = 4096;
  app.leftovers = {{"/h/Library/Caches/com.vendor.foo", 100, recordDay("2024-01-01")},
                   {"/h/Library/Application Support/Foo", 50, std::nullopt, Evidence::Personal{}}};
  app.protection = "protected";
  app.cask = "foo";
  app.icon = "foo-icon";
  app.unanswered = {"/mnt/nas/foo/foo"};
  // Every optional set above must survive the equality check after decoding, so a field missing
  // from either direction of the conversion shows up there.
  app.package = SystemPackage{"nix-env", "foo", "/nix/var/nix/profiles/default"};
  EXPECT_EQ(app.leftoverBytes(), 150);
  EXPECT_EQ(app.totalBytes(), 4246);
  const nlohmann::json json = app;
  EXPECT_EQ(json.at("protected"), "protected");
  EXPECT_EQ(json.at("icon"), "foo-icon");
  EXPECT_EQ(json.at("unanswered"), nlohmann::json::array({"/mnt/nas/foo/foo"}));
  EXPECT_EQ(json.at("leftovers").at(0).at("lastUsed"), "2024-01-01T00:00:00Z");
  EXPECT_FALSE(json.at("leftovers").at(0).contains("evidence")) << "proven, as a leftover is unless it says";
  EXPECT_EQ(json.get<InstalledApp>(), app);

  // Three tolerances in one record: an optional key that is absent, one that is null, and a key
  // the decoder does not know.
  nlohmann::json withoutCask = json;
  withoutCask.erase("cask");
  withoutCask["version"] = nullptr;
  withoutCask["unknown"] = 1;
  const InstalledApp decoded = withoutCask.get<InstalledApp>();
  EXPECT_FALSE(decoded.cask);
  EXPECT_FALSE(decoded.version) << "null reads as no value";

  for (const char* key : {"path", "name", "bytes", "leftovers"}) {
    // Starts from a fresh copy each time, so exactly one key is missing and the throw can be put
    // down to it.
    nlohmann::json missing = json;
    missing.erase(key);
    EXPECT_THROW(missing.get<InstalledApp>(), CleanKitError) << key;
  }
  // A number written as text is refused, not converted.
  nlohmann::json wrongKind = json;
  wrongKind["bytes"] = "4096";
  EXPECT_THROW(wrongKind.get<InstalledApp>(), CleanKitError);
}

TEST(UninstallerRecords, PlansNeedTheirReceiptsButNotWhatTheyKept) {
  UninstallPlan plan;
  plan.app = InstalledApp("/Applications/Foo.app", "Foo");
  plan.paths = {"/Applications/Foo.app"};
  EXPECT_TRUE(plan.receipts.empty());
  EXPECT_FALSE(plan.blocked);
  EXPECT_FALSE(plan.kept);
  nlohmann::json json = plan;
  EXPECT_FALSE(json.contains("kept"));
  EXPECT_FALSE(json.contains("blocked"));
  const UninstallPlan decoded = json.get<UninstallPlan>();
  EXPECT_FALSE(decoded.kept);
  EXPECT_EQ(decoded.paths, plan.paths);

  // An empty receipts list is still written, and a plan without the key is refused, unlike "kept"
  // and "blocked", which may be absent.
  json.erase("receipts");
  EXPECT_THROW(json.get<UninstallPlan>(), CleanKitError);
}

TEST(UninstallerRecords, OrphanDataAddsUpItsItemsAndTakesTheNewestDate) {
  // The newest date sits on the last item and the middle one has none, so lastUsed must skip the
  // gap and compare the rest; the bytes are 1 + 2 + 3 = 6.
  OrphanData orphan{"com.gone.app",
                    {{"/a", 1, recordDay("2024-01-01")}, {"/b", 2, std::nullopt}, {"/c", 3, recordDay("2024-03-01")}}};
  EXPECT_EQ(orphan.bytes(), 6);
  EXPECT_EQ(orphan.lastUsed(), recordDay("2024-03-01"));
  EXPECT_EQ(orphan.id(), "com.gone.app");
  const nlohmann::json json = orphan;
  EXPECT_FALSE(json.contains("bytes")) << "computed members are never encoded";
  EXPECT_EQ(json.get<OrphanData>(), orphan);

  // With no dated item there is no last use, and with no items the sum is 0.
  const OrphanData undated{"com.gone.app", {{"/b", 2, std::nullopt}}};
  EXPECT_FALSE(undated.lastUsed());
  EXPECT_EQ(OrphanData{}.bytes(), 0);
}

TEST(UninstallerRecords, LeftoversThatDifferOnlyInTheirEvidenceAreTwoSetMembers) {
  // All share path, size and missing date. They differ in kind of evidence, in its reason, or, for
  // the last two, only in their parts, so equality has to look at each of these.
  const std::vector<AppLeftover> standings = {
      {"/a", 1, std::nullopt},
      {"/a", 1, std::nullopt, Evidence::Personal{}},
      {"/a", 1, std::nullopt, Evidence::Personal{NamedBecause::nameAlike}},
      {"/a", 1, std::nullopt, Evidence::Named{NamedBecause::nameAlike}},
      {"/a", 1, std::nullopt, Evidence::Named{NamedBecause::mayWrite}},
      {"/a", 1, std::nullopt, Evidence::Named{NamedBecause::appFolder}, {{"/a/world", 1}}},
      {"/a", 1, std::nullopt, Evidence::Named{NamedBecause::appFolder}},
  };
  std::unordered_set<AppLeftover> set(standings.begin(), standings.end());
  // A repeat of the first value must not grow the set, which stays at 7.
  set.insert(standings.front());
  EXPECT_EQ(set.size(), standings.size());
  // Equal leftovers built separately must hash alike, or the set could hold both.
  EXPECT_EQ(std::hash<AppLeftover>{}(standings.front()), std::hash<AppLeftover>{}(AppLeftover{"/a", 1, std::nullopt}));
}

// How a leftover stands to its app is one value, written as one key; records of earlier versions,
// with two flags and a reason beside them, read as the same standing.
TEST(UninstallerRecords, ALeftoversEvidenceRoundTripsAndReadsInItsEarlierForm) {
  struct Row {
    AppLeftover leftover;
    std::string written;  // its "evidence", or "" for none
    std::string earlier;  // the keys an earlier version wrote for it
  };
  // An empty third column means there is no earlier form to read, while "{}" is one with no
  // evidence keys, which reads as the default. Evidence::Named{} is written with "nameAlike", its
  // default reason, and the earlier reason "writtenLater" reads as unlisted.
  const std::vector<Row> rows = {
      {{"/a", 1, std::nullopt}, "", R"({})"},
      {{"/a", 1, std::nullopt, Evidence::Personal{}}, R"({"kind":"personal"})", R"({"personal":true})"},
      {{"/a", 1, std::nullopt, Evidence::Named{}}, R"({"kind":"named","because":"nameAlike"})", R"({"named":true})"},
      {{"/a", 1, std::nullopt, Evidence::Named{NamedBecause::mayWrite}}, R"({"kind":"named","because":"mayWrite"})",
       R"({"named":true,"namedBecause":"mayWrite","personal":null})"},
      {{"/a", 1, std::nullopt, Evidence::Named{NamedBecause::unlisted}}, R"({"kind":"named","because":"unlisted"})",
       R"({"named":true,"namedBecause":"writtenLater"})"},
      {{"/a", 1, std::nullopt, Evidence::Named{NamedBecause::kindUnsaid}}, R"({"kind":"named","because":"kindUnsaid"})",
       ""},
      {{"/a", 1, std::nullopt, Evidence::Personal{NamedBecause::nameAlike}},
       R"({"kind":"personal","because":"nameAlike"})", R"({"personal":true,"named":true})"},
      {{"/a", 1, std::nullopt, Evidence::Named{NamedBecause::appFolder}, {{"/a/world", 7}, {"/a/server.jar", 5}}},
       R"({"kind":"named","because":"appFolder"})", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    const nlohmann::json json = row.leftover;
    EXPECT_EQ(json.get<AppLeftover>(), row.leftover);
    if (row.written.empty()) {
      EXPECT_FALSE(json.contains("evidence"));
    } else {
      EXPECT_EQ(json.at("evidence"), nlohmann::json::parse(row.written));
    }
    // Parts are written only when there are some, as in the appFolder row.
    EXPECT_EQ(json.contains("parts"), !row.leftover.parts.empty());
    if (row.earlier.empty()) continue;
    nlohmann::json earlier = nlohmann::json::parse(row.earlier);
    // The earlier column holds only the evidence keys, so the required path and size are added to
    // match the row's leftover.
    earlier["path"] = "/a";
    earlier["bytes"] = 1;
    EXPECT_EQ(earlier.get<AppLeftover>(), row.leftover) << earlier.dump();
  }
  // In turn: an unknown kind, an unknown reason, a reason without a kind, and a bare string in
  // place of an object. None may fall back to a default standing.
  for (const char* refused : {R"({"kind":"guessed"})", R"({"kind":"named","because":"guessed"})", R"({"because":"mayWrite"})",
                              R"("named")"}) {
    nlohmann::json json = AppLeftover{"/a", 1, std::nullopt};
    json["evidence"] = nlohmann::json::parse(refused);
    EXPECT_THROW(json.get<AppLeftover>(), CleanKitError) << refused;
  }
  // The earlier form is as strict: an unknown reason throws even though "named" alone would be
  // accepted.
  nlohmann::json earlier = {{"path", "/a"}, {"bytes", 1}, {"named", true}, {"namedBecause", "guessed"}};
  EXPECT_THROW(earlier.get<AppLeftover>(), CleanKitError);
}

}  // namespace
}  // namespace ostrel
