/*
 * Works out the list, grouping, header, empty text and footer of one disk category from the
 * model's report and selection. The list is filtered and sorted first, and groups then takes such
 * a list and splits it by project folder. The model is read and not changed: withSafe returns a
 * new selection that the caller has to apply. The header's selected bytes are those of one
 * category, while the footer's count and size cover the selection across categories.
 */
#include "OstrelApp/Models/Disk/DiskCategoryRules.h"

#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Disk/DiskHomeRules.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <map>

namespace ostrel::DiskCategoryRules {
namespace {

// Joins the searched fields with spaces, so that the last word of one does not run into the first
// word of the next.
std::string searchText(const CleanItem& item) {
  std::string text = item.title + " " + item.detail + " " + item.note.value_or("") + " ";
  for (std::size_t i = 0; i < item.paths.size(); ++i) text += (i == 0 ? "" : " ") + item.paths[i];
  return text;
}

}  // namespace

std::vector<CleanItem> items(const DiskModel& model, CleanCategory category, std::string_view search) {
  std::vector<CleanItem> result;
  if (!model.report()) return result;
  const std::string query = TextSearch::trimmed(search);
  for (const CleanItem& item : model.report()->items) {
    if (item.category != category) continue;
    // A search of nothing but blanks is trimmed to an empty query and lets the whole category
    // through.
    if (!query.empty() && !TextSearch::contains(searchText(item), query)) continue;
    result.push_back(item);
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const CleanItem& a, const CleanItem& b) { return a.bytes > b.bytes; });
  return result;
}

std::vector<Group> groups(const std::vector<CleanItem>& items, CleanCategory category,
                          const std::string& home, Date now) {
  if (category != CleanCategory::projects) return {};
  std::vector<Group> result;
  // Maps a key to its group's position rather than its address, because result may move its
  // elements as it grows.
  std::map<std::string, std::size_t> index;
  for (const CleanItem& item : items) {
    const std::string key = item.group.value_or("");
    // The size before the push is the position the new group will get. For keys a, b, a the
    // positions are 0, 1 and then 0 again, as the third emplace finds the first entry.
    auto [at, added] = index.emplace(key, result.size());
    if (added) result.push_back(Group{key, Strings::display(key, home), std::nullopt, 0, {}});
    result[at->second].items.push_back(item);
  }
  if (result.size() < 2) return {};
  for (Group& group : result) {
    std::optional<Date> newest;
    for (const CleanItem& item : group.items) {
      group.bytes += item.bytes;
      // Items without a date are passed over; a group with no dated item shows no "last used"
      // text.
      if (item.lastUsed && (!newest || *item.lastUsed > *newest)) newest = item.lastUsed;
    }
    if (newest) group.lastUsed = tr("last used %1$@", AgeFormat::string(newest, now));
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
  return result;
}

std::string summary(const DiskModel& model, CleanCategory category) {
  const std::string size =
      model.report() ? DiskHomeRules::categorySize(*model.report(), category) : ByteFormat::string(0);
  std::int64_t selected = 0;
  for (const CleanItem& item : model.selectedItems()) {
    if (item.category == category) selected += item.bytes;
  }
  return tr("%1$@ · %2$@ selected", size, ByteFormat::string(selected));
}

// The order of the checks matters: a running scan hides the rest, and a stopped scan is reported
// even when a search is what left the list empty.
EmptyState emptyState(const DiskModel& model, CleanCategory category, std::string_view search) {
  if (model.scanning()) return {"hourglass", tr("Looking…"), std::nullopt};
  const auto& report = model.report();
  // A report without a category list counts as covering every category. Since covered is false
  // without a report, the reads of report below need no further check.
  const bool covered =
      report && (!report->categories || std::find(report->categories->begin(), report->categories->end(),
                                                  category) != report->categories->end());
  if (!covered) return {"magnifyingglass", tr("Find space you can free"), tr("Scan")};
  if (report->cancelled)
    return {"pause.circle", tr("Scan stopped. These are partial results."), tr("Scan again")};
  if (TextSearch::trimmed(search).empty()) {
    EmptyState nothing{std::nullopt, tr("Nothing here."), std::nullopt};
    // The category holds no item, so every selected one is another category's.
    if (const auto elsewhere = static_cast<long long>(model.selectedItems().size()); elsewhere > 0)
      nothing.note = trCount(elsewhere, "%1$@ item in other categories is selected",
                             "%1$@ items in other categories are selected");
    return nothing;
  }
  return {std::nullopt, tr("No matching items"), std::nullopt};
}

std::string selectedCount(const DiskModel& model) {
  return trCount(static_cast<long long>(model.selectedItems().size()), "%1$@ item selected",
                 "%1$@ items selected");
}

std::string cleanTitle(const DiskModel& model) {
  return tr("Clean %1$@", ByteFormat::string(model.selectedBytes()));
}

std::set<std::string> withSafe(const DiskModel& model, CleanCategory category) {
  std::set<std::string> selected = model.selected();
  if (!model.report()) return selected;
  for (const CleanItem& item : model.report()->items) {
    // Items selected before stay in, whatever their safety; only the additions are limited to this
    // category's safe, cleanable items.
    if (item.category == category && item.cleanable() && item.safety == Safety::safe)
      selected.insert(item.id);
  }
  return selected;
}

}  // namespace ostrel::DiskCategoryRules
