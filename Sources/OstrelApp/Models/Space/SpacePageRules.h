#pragma once

#include "CleanKit/Duplicates/DuplicateGroup.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the Space Lens page shows on its three tabs, as plain functions over its model; the page
// only paints them.
namespace ostrel::SpacePageRules {

// The header's second line, the same on every tab.
std::string subtitle(const SpaceLensModel& model, Date now);

// A row's tick: a lock for a path removal refuses (once its check has answered) and for a mount
// point, a filled check when picked (or inside a picked folder), else an empty circle.
struct Tick {
  std::string symbol;
  bool small = false;  // caption size with a lock
  Rgba color;
  bool enabled = true;
  std::string help;
  bool picked = false;
  bool operator==(const Tick&) const = default;
};
Tick tick(const SpaceLensModel& model, const std::string& path);
// Picked: in the basket, or inside a picked folder.
bool picked(const SpaceLensModel& model, const std::string& path);

// A folder row's second line: the file count of a folder and the age of its newest change; for a
// mount point first what kind of mount it is and what is mounted, and "not measured" until it is.
std::string entryDetails(const SpaceEntry& entry, Date now);
// A size bar's filled width: the share of the parent (at least 1) of `width`, at least 2 points.
double sizeBarWidth(std::int64_t bytes, std::int64_t parentBytes, double width);
// A folder row opens when it is a folder the tree measured, or a mount point not measured yet
// while no walk runs (opening it measures it).
bool opens(const SpaceLensModel& model, const SpaceEntry& entry);
// The symbol a mount point's row shows in place of the desktop's icon.
std::string mountSymbol(const SpaceMount& mount);
// The symbol a row shows in place of the desktop's icon, whose lookup asks the file itself: a
// mount point's, and a plain folder's or file's for what lies in a mount (measured on request,
// the mount may have stopped answering since). Nothing for the home's own files.
std::optional<std::string> symbolInsteadOfIcon(const SpaceLensModel& model, const SpaceEntry& entry);
// The children the treemap draws: a folder's own, without its mount points, which the folder's
// size does not hold.
std::vector<SpaceEntry> tiles(const SpaceFolder& folder);
// The folder shown when the Back button is pressed.
std::string parentPath(const std::string& path);

// What the Folders tab says in place of the treemap when the folder shown holds nothing (the home
// folder itself, or a folder inside it), or when it is the home and holds only Ostrel's own files;
// nothing while it holds something or is not yet measured.
std::optional<std::string> emptyFolderText(const SpaceLensModel& model);
// The line of the folded smaller items: where there are some and the folder is not said to be
// empty (a home holding only Ostrel's own files).
bool showsSmallerItems(const SpaceLensModel& model);

// The footer's hint or count, and the move button's title.
std::string basketText(const SpaceLensModel& model);
std::string moveTitle(const SpaceLensModel& model);
// The confirmation of the move to the Trash.
ConfirmRequest trashConfirmation(const SpaceLensModel& model);

// The large files of the tree whose last use (the last-opened date when known, else the
// modification time) is strictly before `olderThan` days ago; all of them for 0. Tree order.
std::vector<LargeFile> largeFiles(const SpaceLensModel& model, int olderThan, Date now);
// What the Large files tab says when no file passes: what was looked for and where, with the age
// chosen as the tab's picker names it (a year from 365 days, 3 months from 90).
std::string noLargeFiles(int olderThan);
// "opened …" with the last-opened date when known, else "changed …" with the modification time.
std::string largeFileAge(const SpaceLensModel& model, const LargeFile& file, Date now);

// The duplicates tab's state, read in this order.
enum class DuplicatesState { searching, neverSearched, noneFound, found };
DuplicatesState duplicatesState(const SpaceLensModel& model);
// "Looking…" before the first report, then its stage with done/total once there is a total.
std::string searchProgress(const SpaceLensModel& model);
// "… could be freed by keeping one copy of each." over every group.
std::string freedSummary(const SpaceLensModel& model);
// "n copies of …".
std::string copies(const DuplicateGroup& group);
// What the last finished search left out, one line for each share it did not ask; nothing while
// it searches, before any search, or when it asked every folder.
std::optional<std::string> duplicatesLeftOut(const SpaceLensModel& model);

// A path as the rows show it: below the home folder as "~/…", anything else unchanged.
std::string homeRelative(const std::string& path, const std::string& home);

}  // namespace ostrel::SpacePageRules
