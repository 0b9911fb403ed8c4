/*
 * Checks how removal mode and safety together choose between the Trash and deletion, and that a
 * CleanResult survives a round trip through JSON.
 */
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Removal/RemovalMode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

TEST(RemovalMode, TrashesBySafetyInAutomaticModeOnly) {
  EXPECT_FALSE(trashes(RemovalMode::automatic, Safety::safe));
  EXPECT_TRUE(trashes(RemovalMode::automatic, Safety::review));
  EXPECT_TRUE(trashes(RemovalMode::automatic, Safety::risky));
  // The fixed modes ignore safety, so each is tried with the level that automatic mode treats the
  // other way.
  EXPECT_TRUE(trashes(RemovalMode::trash, Safety::safe));
  EXPECT_FALSE(trashes(RemovalMode::permanent, Safety::risky));
  EXPECT_EQ(removalMode("auto"), RemovalMode::automatic);
  EXPECT_EQ(rawValue(RemovalMode::permanent), "permanent");
  // Names match by exact case; an unknown one gives no mode.
  EXPECT_FALSE(removalMode("Auto"));
}

TEST(CleanResult, JsonWritesOptionalKeysOnlyWhenPresent) {
  CleanResult result("cache/x", true);
  result.removed = {"/h/a", "ran: brew cleanup"};
  result.failed["/h/b"] = "modified since the scan";
  result.bytes = 42;
  const nlohmann::json plain = result;
  EXPECT_FALSE(plain.contains("spaceObservation"));
  EXPECT_FALSE(plain.contains("deleted"));
  EXPECT_EQ(plain["failed"]["/h/b"], "modified since the scan");

  result.deleted = {"/h/a"};
  // An empty observation is enough: its presence decides whether the key is written.
  result.spaceObservation = DiskSpaceObservation{};
  const CleanResult back = nlohmann::json(result).get<CleanResult>();
  EXPECT_EQ(back.removed, result.removed);
  EXPECT_EQ(back.failed, result.failed);
  EXPECT_EQ(back.deleted, result.deleted);
  EXPECT_TRUE(back.trashed);
  EXPECT_TRUE(back.spaceObservation);

  // Unlike the optional keys, "trashed" is required, so reading fails instead of assuming a value.
  nlohmann::json missing = plain;
  missing.erase("trashed");
  EXPECT_ANY_THROW(missing.get<CleanResult>());
}

}  // namespace
}  // namespace ostrel
