#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Model/CleanItem.h"
#include "OstrelApp/Models/Disk/DiskModel.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a disk category page shows and does, as plain functions over the disk model; the page
// only paints them.
namespace ostrel::DiskCategoryRules {

// The report's items of the category that match the search (trimmed; any part of the title,
// detail, note or a path, ignoring letter case), largest first, equal sizes in report order.
std::vector<CleanItem> items(const DiskModel& model, CleanCategory category, std::string_view search);

// Build output grouped by project folder: only in the projects category and with two groups or
// more (otherwise the list is flat and this is empty). Items without a folder share the group
// with the empty key. Largest group first; items keep their order.
struct Group {
  std::string key;
  std::string name;                     // the key, home folder as "~"
  std::optional<std::string> lastUsed;  // "last used … ago" of the newest item
  std::int64_t bytes = 0;
  std::vector<CleanItem> items;
};
std::vector<Group> groups(const std::vector<CleanItem>& items, CleanCategory category,
                          const std::string& home, Date now);

// The header line: the category's size (held-back bytes included) and the selected bytes of the
// category, parts counted as ticked.
std::string summary(const DiskModel& model, CleanCategory category);

// What stands in the list's place when it is empty, by the first state that holds.
// An empty category whose footer still counts items ticked on other category pages says so below
// its text, so the count and the Clean button are not taken for this page's.
struct EmptyState {
  std::optional<std::string> symbol;
  std::string text;
  std::optional<std::string> button;  // "Scan" or "Scan again": a scan of the category
  std::optional<std::string> note = std::nullopt;  // "3 items in other categories are selected"
  bool operator==(const EmptyState&) const = default;
};
EmptyState emptyState(const DiskModel& model, CleanCategory category, std::string_view search);

// The selection footer's count of every selected item ("… items selected") and the Clean label.
std::string selectedCount(const DiskModel& model);
std::string cleanTitle(const DiskModel& model);

// Safe: the selection with the category's safe cleanable items added. Part exclusions are not
// touched; the search does not limit it. (None clears the whole selection, every page's: the
// footer counts and cleans every selected item, whatever page shows it.)
std::set<std::string> withSafe(const DiskModel& model, CleanCategory category);

}  // namespace ostrel::DiskCategoryRules
