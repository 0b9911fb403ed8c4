/*
 * Checks how a ScanReport is read from and written to JSON, and how it sums bytes. itemJson and
 * reportJson build the base documents, and the tests add, change or erase keys before decoding
 * with get. Decoding is strict about categories and value types, accepts absent optional keys, and
 * corrects the category of some worktree items.
 */
#include "CleanKit/Model/ScanReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

nlohmann::json itemJson(const std::string& id, const std::string& category, std::int64_t bytes) {
  return {{"id", id},         {"category", category}, {"title", id}, {"detail", ""},
          {"safety", "safe"}, {"bytes", bytes},       {"files", 1},  {"paths", {"/h/" + id}}};
}

// The optional keys cancelled, unreadFiles, leftOut and categories are absent here; a test that
// needs one sets it on the result.
nlohmann::json reportJson(nlohmann::json items) {
  return {{"items", std::move(items)},
          {"denied", nlohmann::json::array()},
          {"started", "2026-03-01T09:30:00Z"},
          {"duration", 2.5}};
}

TEST(ScanReport, DecodesWithoutCancelledAndFailsWholeOnAnUnknownCategory) {
  const ScanReport report = reportJson({itemJson("a", "dev-caches", 10)}).get<ScanReport>();
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(IsoDate::format(report.started), "2026-03-01T09:30:00Z");
  // A missing cancelled reads as false and is then written out, while the optional keys below stay
  // out of the output when they hold nothing.
  EXPECT_EQ(nlohmann::json(report)["cancelled"], false);
  EXPECT_FALSE(nlohmann::json(report).contains("language"));
  EXPECT_FALSE(nlohmann::json(report).contains("unreadFiles"));
  EXPECT_FALSE(nlohmann::json(report).contains("leftOut"));

  nlohmann::json unread = reportJson(nlohmann::json::array());
  unread["unreadFiles"] = {
      "~/.codex/session_index.jsonl is not a regular file; Codex sessions are shown without "
      "their titles."};
  EXPECT_EQ(nlohmann::json(unread.get<ScanReport>())["unreadFiles"], unread["unreadFiles"]);
  // A number in the list of texts must fail the decoding, not be dropped or converted.
  unread["unreadFiles"] = {1};
  EXPECT_ANY_THROW(unread.get<ScanReport>());

  // The shares a scan left out stay with its saved report, for the page shown from it later.
  nlohmann::json shares = reportJson(nlohmann::json::array());
  shares["leftOut"] = {"/mnt/nas", "/home/u/nas"};
  EXPECT_EQ(shares.get<ScanReport>().leftOut, (std::vector<std::string>{"/mnt/nas", "/home/u/nas"}));
  EXPECT_EQ(nlohmann::json(shares.get<ScanReport>())["leftOut"], shares["leftOut"]);

  // Item a is valid, but one unknown category is enough to reject the whole report, so no
  // shortened list comes back.
  EXPECT_ANY_THROW(
      reportJson({itemJson("a", "dev-caches", 10), itemJson("b", "music", 1)}).get<ScanReport>());
  nlohmann::json missing = reportJson({});
  missing.erase("started");
  EXPECT_ANY_THROW(missing.get<ScanReport>());
}

TEST(ScanReport, MovesWorktreesOutOfSessions) {
  // The id prefix moves an item only together with the category ai-sessions: worktree/x changes,
  // worktree/y in projects stays. The categories list gains agentWorktrees to match.
  nlohmann::json json =
      reportJson({itemJson("worktree/x", "ai-sessions", 1), itemJson("worktree/y", "projects", 1)});
  json["categories"] = {"ai-sessions"};
  ScanReport report = json.get<ScanReport>();
  EXPECT_EQ(report.items[0].category, CleanCategory::agentWorktrees);
  EXPECT_EQ(report.items[1].category, CleanCategory::projects);
  EXPECT_EQ(report.categories,
            (std::vector<CleanCategory>{CleanCategory::aiSessions, CleanCategory::agentWorktrees}));

  // An absent list stays absent, even though an item was moved.
  json.erase("categories");
  EXPECT_FALSE(json.get<ScanReport>().categories.has_value());
}

TEST(ScanReport, TotalsCountCleanableItemsAndBlockedOnesApart) {
  ScanReport report = reportJson({itemJson("a", "dev-caches", 10), itemJson("b", "dev-caches", 0),
                                  itemJson("c", "browsers", 7), itemJson("d", "dev-caches", 5)})
                          .get<ScanReport>();
  report.items[3].blocked = "quit Xcode first";
  // The total is a's 10 plus c's 7. The 5 bytes of d, blocked above, appear only in blockedBytes
  // of its category.
  EXPECT_EQ(report.totalBytes(), 17);
  EXPECT_EQ(report.bytes(CleanCategory::devCaches), 10);
  EXPECT_EQ(report.blockedBytes(CleanCategory::devCaches), 5);
  EXPECT_EQ(report.blockedBytes(CleanCategory::browsers), 0);
}

}  // namespace
}  // namespace ostrel
