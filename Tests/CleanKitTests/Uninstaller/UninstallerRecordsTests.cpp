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
  EXPECT_EQ(
      nlohmann::json(app),
      nlohmann::json::parse(R"({"path":"/Applications/Foo.app","name":"Foo","bytes":0,"leftovers":[]})"));
}

TEST(UninstallerRecords, AppsRoundTripAndDecodeOnlyWithTheirRequiredKeys) {
  InstalledApp app("/Applications/Foo.app", "Foo", "com.vendor.foo", "2.1");
  app.bytes = 4096;
  app.leftovers = {{"/h/Library/Caches/com.vendor.foo", 100, recordDay("2024-01-01"), std::nullopt},
                   {"/h/Library/Application Support/Foo", 50, std::nullopt, true}};
  app.protection = "protected";
  app.cask = "foo";
  app.icon = "foo-icon";
  EXPECT_EQ(app.leftoverBytes(), 150);
  EXPECT_EQ(app.totalBytes(), 4246);
  const nlohmann::json json = app;
  EXPECT_EQ(json.at("protected"), "protected");
  EXPECT_EQ(json.at("icon"), "foo-icon");
  EXPECT_EQ(json.at("leftovers").at(0).at("lastUsed"), "2024-01-01T00:00:00Z");
  EXPECT_FALSE(json.at("leftovers").at(0).contains("personal"));
  EXPECT_EQ(json.get<InstalledApp>(), app);

  nlohmann::json withoutCask = json;
  withoutCask.erase("cask");
  withoutCask["version"] = nullptr;
  withoutCask["unknown"] = 1;
  const InstalledApp decoded = withoutCask.get<InstalledApp>();
  EXPECT_FALSE(decoded.cask);
  EXPECT_FALSE(decoded.version) << "null reads as no value";

  for (const char* key : {"path", "name", "bytes", "leftovers"}) {
    nlohmann::json missing = json;
    missing.erase(key);
    EXPECT_THROW(missing.get<InstalledApp>(), CleanKitError) << key;
  }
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

  json.erase("receipts");
  EXPECT_THROW(json.get<UninstallPlan>(), CleanKitError);
}

TEST(UninstallerRecords, OrphanDataAddsUpItsItemsAndTakesTheNewestDate) {
  OrphanData orphan{"com.gone.app",
                    {{"/a", 1, recordDay("2024-01-01"), std::nullopt},
                     {"/b", 2, std::nullopt, std::nullopt},
                     {"/c", 3, recordDay("2024-03-01"), std::nullopt}}};
  EXPECT_EQ(orphan.bytes(), 6);
  EXPECT_EQ(orphan.lastUsed(), recordDay("2024-03-01"));
  EXPECT_EQ(orphan.id(), "com.gone.app");
  const nlohmann::json json = orphan;
  EXPECT_FALSE(json.contains("bytes")) << "computed members are never encoded";
  EXPECT_EQ(json.get<OrphanData>(), orphan);

  const OrphanData undated{"com.gone.app", {{"/b", 2, std::nullopt, std::nullopt}}};
  EXPECT_FALSE(undated.lastUsed());
  EXPECT_EQ(OrphanData{}.bytes(), 0);
}

TEST(UninstallerRecords, LeftoversThatDifferOnlyInPersonalAreTwoSetMembers) {
  const AppLeftover plain{"/a", 1, std::nullopt, std::nullopt};
  const AppLeftover personal{"/a", 1, std::nullopt, true};
  EXPECT_NE(plain, personal);
  const std::unordered_set<AppLeftover> set = {plain, personal, plain};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(std::hash<AppLeftover>{}(plain),
            std::hash<AppLeftover>{}(AppLeftover{"/a", 1, std::nullopt, std::nullopt}));
}

TEST(UninstallerRecords, WhyALeftoverIsOnlyNamedRoundTripsAndRefusesAnUnknownReason) {
  for (const NamedBecause because : {NamedBecause::nameAlike, NamedBecause::mayWrite, NamedBecause::writtenLater}) {
    const AppLeftover leftover{"/a", 1, std::nullopt, std::nullopt, true, because};
    const nlohmann::json json = leftover;
    EXPECT_EQ(json.get<AppLeftover>(), leftover) << json.dump();
    EXPECT_NE(std::hash<AppLeftover>{}(leftover), std::hash<AppLeftover>{}(AppLeftover{"/a", 1, std::nullopt, std::nullopt, true}));
  }
  nlohmann::json json = AppLeftover{"/a", 1, std::nullopt, std::nullopt, true, NamedBecause::mayWrite};
  EXPECT_EQ(json.at("namedBecause"), "mayWrite");
  json["namedBecause"] = nullptr;
  EXPECT_FALSE(json.get<AppLeftover>().namedBecause) << "null reads as no value";
  json["namedBecause"] = "guessed";
  EXPECT_THROW(json.get<AppLeftover>(), CleanKitError);
}

}  // namespace
}  // namespace ostrel
