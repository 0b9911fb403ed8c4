/*
 * Decides how one found item is shown and ticked: its badge, detail line, size, colours, safety
 * text and path list. Most of this is read from the item alone, while the shown size also depends
 * on the model's selection. The tick functions are the ones that change the model, through both
 * its selected ids and its excluded parts.
 */
#include "OstrelApp/Models/Disk/DiskItemRules.h"

#include "CleanKit/Format/AgeFormat.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel::DiskItemRules {

Badge badge(const CleanItem& item) {
  // An item without paths is information only, so this comes before its safety is looked at.
  if (item.paths.empty()) return {tr("info"), Palette::cyan};
  switch (item.safety) {
    case Safety::safe:
      return {tr("safe"), Palette::green};
    case Safety::review:
      return {tr("review"), Palette::orange};
    case Safety::risky:
      return {tr("risky"), Palette::red};
  }
  return {tr("review"), Palette::orange};
}

DetailLine detailLine(const CleanItem& item, Date now) {
  // The reason for blocking replaces both detail and age, and sets the line's flag.
  if (item.blocked) return {*item.blocked, true};
  const std::string age = AgeFormat::string(item.lastUsed, now);
  if (item.detail.empty()) return {age, false};
  if (age.empty()) return {item.detail, false};
  return {item.detail + " · " + age, false};
}

std::int64_t shownBytes(const DiskModel& model, const CleanItem& item) {
  // The model's selected copy of an item carries the bytes of its ticked parts; an unselected item
  // shows its full size.
  if (!model.selected().contains(item.id)) return item.bytes;
  for (const CleanItem& selected : model.selectedItems()) {
    if (selected.id == item.id) return selected.bytes;
  }
  return item.bytes;
}

Rgba tickColor(const CleanItem& item, bool ticked) {
  if (!item.cleanable()) return Palette::whiteAt(0.2);
  return ticked ? Palette::pink : Palette::whiteAt(0.5);
}

std::string safetyText(const CleanItem& item) {
  // Commands are checked first because the Trash promise below does not hold for tool-managed
  // items.
  if (item.commands && !item.commands->empty())
    return tr("Tool-managed items are removed permanently; they do not go to the Trash.");
  switch (item.safety) {
    case Safety::safe:
      return tr(
          "Safe: this is regenerated automatically (caches, logs, build output). It is deleted, not moved to "
          "the "
          "Trash.");
    case Safety::review:
      return tr("Your data, probably no longer needed. It goes to the Trash, so you can still get it back.");
    case Safety::risky:
      return tr("Could lose work (for example uncommitted changes). Only removed when you tick it yourself.");
  }
  return {};
}

Listing listing(const CleanItem& item) {
  // A single part is not worth its own tick box, so such an item lists its paths instead.
  if (item.parts && item.parts->size() >= 2) return Listing::parts;
  if (!item.paths.empty()) return Listing::paths;
  return Listing::nothing;
}

std::vector<std::string> listedPaths(const CleanItem& item) {
  const std::size_t count = std::min<std::size_t>(item.paths.size(), 12);
  return std::vector<std::string>(item.paths.begin(),
                                  item.paths.begin() + static_cast<std::ptrdiff_t>(count));
}

std::optional<std::string> morePaths(const CleanItem& item) {
  // Uses the same limit of 12 as listedPaths: 15 paths give 12 lines and "… and 3 more".
  if (item.paths.size() <= 12) return std::nullopt;
  return tr("… and %1$@ more", std::to_string(item.paths.size() - 12));
}

void tickAll(DiskModel& model, const CleanItem& item) {
  auto excluded = model.excluded();
  excluded.erase(item.id);
  model.setExcluded(std::move(excluded));
  // Called only for an unselected item, so one that is already ticked is not toggled.
  if (!model.selected().contains(item.id)) model.toggle(item);
}

// Exclusions are cleared as well, so that no part choice outlives the tick.
void tickNone(DiskModel& model, const CleanItem& item) {
  auto selected = model.selected();
  selected.erase(item.id);
  model.setSelected(std::move(selected));
  auto excluded = model.excluded();
  excluded.erase(item.id);
  model.setExcluded(std::move(excluded));
}

}  // namespace ostrel::DiskItemRules
