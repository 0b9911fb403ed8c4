#pragma once

#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Space/SpaceOverviewModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the space overview page shows, as plain functions over its model; the page only paints
// them.
namespace ostrel::SpaceOverviewRules {

// The line under the title: the places measured so far while measuring (a row without a count
// counts 1), the time of the last measurement (written by `formatDate`), or nothing.
std::string subtitle(const SpaceOverviewModel& model, const std::function<std::string(Date)>& formatDate);

// The capacity bar's figures, as `df` shows the home's volume: the live reading when there is one
// (nothing purgeable), else the finished overview's, else no bar.
struct Capacity {
  std::int64_t capacity = 0;  // df's Size
  std::int64_t free = 0;      // df's Avail
  std::int64_t purgeable = 0;
  std::int64_t used = 0;  // df's Used
  bool operator==(const Capacity&) const = default;
};
std::optional<Capacity> capacity(const SpaceOverviewModel& model);
// The used share as df's "Use%" takes it, used / (used + free) (0 when both are 0), clamped to
// 0...1; its colour: red above 0.95, orange above 0.85, else the accent.
double usedFraction(const Capacity& capacity);
Rgba usedColor(double fraction);
// "… used of … · … free", and what macOS could free on demand when that is above 1 GB.
std::string capacityCaption(const Capacity& capacity);

// The scale of every row's bar: the disk's used space as df shows it (live reading, else the
// overview), else the
// sum of the rows; at least 1.
std::int64_t rowScale(const SpaceOverviewModel& model);
// A row bar's width: the row's share of the scale of `width`, at least 2 points, at most all.
double rowBarWidth(std::int64_t bytes, std::int64_t scale, double width);

// A row's size: "at least …" in orange while it is incomplete, else the size alone.
struct Size {
  std::string text;
  bool lowerBound = false;
  bool operator==(const Size&) const = default;
};
Size size(const SpaceOverview::Entry& entry);
// "n of m locations measured", only for an incomplete row that carries both counts.
std::optional<std::string> locationsCaption(const SpaceOverview::Entry& entry);
// The chevron or dot before a row's title.
std::string chevron(const SpaceOverview::Entry& entry, bool expanded);

// A suggested step as shown ("→ " and the text), and whether it is a command line.
std::string actionText(const std::string& action);
bool isCommand(const std::string& action);

// The cleanup a row leads to: its button label and the category (none: the cleanup home).
struct Route {
  std::string label;
  std::optional<CleanCategory> category;
  bool operator==(const Route&) const = default;
};
std::optional<Route> cleanupRoute(const std::string& id);

// The notes under the capacity bar, each only in its state.
std::optional<std::string> refreshNote(const SpaceOverviewModel& model);
std::optional<std::string> unreadableNote(const SpaceOverviewModel& model);
std::optional<std::string> overcountNote(const SpaceOverviewModel& model);
std::optional<std::string> stoppedNote(const SpaceOverviewModel& model);

// What stands in the list's place when there are no rows.
enum class Placeholder { none, nothingFinished, measuring };
Placeholder placeholder(const SpaceOverviewModel& model);

}  // namespace ostrel::SpaceOverviewRules
