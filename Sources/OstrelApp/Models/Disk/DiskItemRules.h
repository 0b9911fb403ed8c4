#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Model/CleanItem.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Disk/DiskModel.h"

#include <optional>
#include <string>
#include <vector>

// What an item's card and its opened detail show, and the detail's All and None, as plain
// functions over the disk model; the card and the detail only paint them.
namespace ostrel::DiskItemRules {

// The card's safety badge: "info" (cyan) for an item without paths, else "safe", "review" or
// "risky" in green, orange or red.
struct Badge {
  std::string text;
  Rgba color;
  bool operator==(const Badge&) const = default;
};
Badge badge(const CleanItem& item);

// The card's second line: the blocking reason (orange), else the detail and the age of the last
// use joined by " · " (either may be missing).
struct DetailLine {
  std::string text;
  bool blocked = false;
  bool operator==(const DetailLine&) const = default;
};
DetailLine detailLine(const CleanItem& item, Date now);

// The size the card shows: the bytes of the item's ticked parts while it is selected, else its
// own bytes.
std::int64_t shownBytes(const DiskModel& model, const CleanItem& item);

// The tick's colour: white at 20 % when the item cannot be cleaned, pink when ticked, else white
// at 50 %.
Rgba tickColor(const CleanItem& item, bool ticked);

// How the item would be removed, in one sentence.
std::string safetyText(const CleanItem& item);

// What the detail lists under the safety sentence: the parts (two or more), else the paths, else
// nothing.
enum class Listing { parts, paths, nothing };
Listing listing(const CleanItem& item);
// The first 12 paths; and "… and N more" when there are more.
std::vector<std::string> listedPaths(const CleanItem& item);
std::optional<std::string> morePaths(const CleanItem& item);

// "All": every part ticked and the item selected. "None": the item unselected and its unticked
// parts forgotten.
void tickAll(DiskModel& model, const CleanItem& item);
void tickNone(DiskModel& model, const CleanItem& item);

}  // namespace ostrel::DiskItemRules
