/*
 * Sums a report's bytes and converts the report to and from JSON. The totals share one saturating
 * loop and differ only in which items they accept. Decoding starts from a default report, fills it
 * key by key through the strict readers, and finally adjusts the categories of older reports,
 * which needs both items and categories already read.
 */
#include "CleanKit/Model/ScanReport.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrel {
namespace {

// Adds the bytes of accepted items; a total that would overflow stays at the 64-bit limit. No
// accepted items gives 0.
template <class Predicate>
std::int64_t sumOf(const std::vector<CleanItem>& items, Predicate accept) {
  std::int64_t sum = 0;
  for (const CleanItem& item : items) {
    if (accept(item)) sum = saturatingAdd(sum, item.bytes);
  }
  return sum;
}

}  // namespace

std::int64_t ScanReport::totalBytes() const {
  return sumOf(items, [](const CleanItem& item) { return item.cleanable(); });
}

std::int64_t ScanReport::bytes(CleanCategory category) const {
  return sumOf(items,
               [category](const CleanItem& item) { return item.category == category && item.cleanable(); });
}

// Blocked items are not cleanable, so no item counts both here and in bytes().
std::int64_t ScanReport::blockedBytes(CleanCategory category) const {
  return sumOf(items,
               [category](const CleanItem& item) { return item.category == category && item.blocked; });
}

void to_json(nlohmann::json& json, const ScanReport& report) {
  json = nlohmann::json{
      {"items", report.items},
      {"denied", report.denied},
      {"started", IsoDate::format(report.started)},
      {"duration", report.duration},
      {"cancelled", report.cancelled},
  };
  // Empty lists are omitted; reading a missing key leaves the list empty, so the round trip loses
  // nothing.
  if (!report.unreadFiles.empty()) json["unreadFiles"] = report.unreadFiles;
  if (!report.leftOut.empty()) json["leftOut"] = report.leftOut;
  if (report.claudeCleanupDays) json["claudeCleanupDays"] = *report.claudeCleanupDays;
  if (report.categories) json["categories"] = *report.categories;
  if (report.olderThanDays) json["olderThanDays"] = *report.olderThanDays;
  if (report.projectRoots) json["projectRoots"] = *report.projectRoots;
  if (report.discoverProjectRoots) json["discoverProjectRoots"] = *report.discoverProjectRoots;
  if (report.language) json["language"] = *report.language;
}

void from_json(const nlohmann::json& json, ScanReport& report) {
  using namespace JsonRead;
  // Resets everything, because keys absent from the JSON are skipped below and would otherwise
  // keep values from an earlier use of `report`. If a later read throws, the report stays partly
  // filled.
  report = ScanReport{};
  const auto& items = required(json, "items");
  if (!items.is_array()) throw CleanKitError("items: expected an array");
  for (const auto& item : items) report.items.push_back(item.get<CleanItem>());
  report.denied = strings(required(json, "denied"), "denied");
  if (const auto* value = optional(json, "unreadFiles")) report.unreadFiles = strings(*value, "unreadFiles");
  if (const auto* value = optional(json, "leftOut")) report.leftOut = strings(*value, "leftOut");
  report.started = date(required(json, "started"), "started");
  report.duration = number(required(json, "duration"), "duration");
  if (const auto* value = optional(json, "claudeCleanupDays")) {
    report.claudeCleanupDays = integer(*value, "claudeCleanupDays");
  }
  // Always written, yet optional here: a report without the key keeps the default.
  if (const auto* value = optional(json, "cancelled")) report.cancelled = boolean(*value, "cancelled");
  if (const auto* value = optional(json, "categories")) {
    if (!value->is_array()) throw CleanKitError("categories: expected an array");
    // Collected apart from the report, so an empty array still yields a present, empty list,
    // distinct from an absent one.
    std::vector<CleanCategory> categories;
    for (const auto& category : *value) categories.push_back(category.get<CleanCategory>());
    report.categories = std::move(categories);
  }
  if (const auto* value = optional(json, "olderThanDays"))
    report.olderThanDays = integer(*value, "olderThanDays");
  if (const auto* value = optional(json, "projectRoots"))
    report.projectRoots = strings(*value, "projectRoots");
  if (const auto* value = optional(json, "discoverProjectRoots")) {
    report.discoverProjectRoots = boolean(*value, "discoverProjectRoots");
  }
  if (const auto* value = optional(json, "language")) report.language = string(*value, "language");

  // Agent worktrees were once listed among the AI sessions; reports saved then still say so.
  bool moved = false;
  for (CleanItem& item : report.items) {
    // The id prefix tells the worktrees from real sessions, which keep their category. An item
    // already under agentWorktrees does not set `moved`.
    if (item.category == CleanCategory::aiSessions && item.id.starts_with("worktree/")) {
      item.category = CleanCategory::agentWorktrees;
      moved = true;
    }
  }
  // Keeps the category list in step with the moved items: [aiSessions] becomes [aiSessions,
  // agentWorktrees]. An absent list stays absent, and the search avoids adding a duplicate.
  if (moved && report.categories &&
      std::find(report.categories->begin(), report.categories->end(), CleanCategory::agentWorktrees) ==
          report.categories->end()) {
    report.categories->push_back(CleanCategory::agentWorktrees);
  }
}

}  // namespace ostrel
