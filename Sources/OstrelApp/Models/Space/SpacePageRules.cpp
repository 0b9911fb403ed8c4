/*
 * Works out what the Space Lens tabs show from the model's tree, basket, mounts and duplicate
 * search, keeping no state between calls. The tree may be absent until a walk has ended, so
 * functions that need it fall back to a neutral text, an empty list or no value. Row functions
 * combine a path or an entry with the model's answers about picks, refusals and mounts. Some
 * functions lean on each other and have to stay in step: the smaller-items line yields to the
 * empty-folder text, and the left-out note follows the duplicates state. The current time is
 * passed in, so ages and cutoffs on one page can share the same moment.
 */
#include "OstrelApp/Models/Space/SpacePageRules.h"

#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Space/SpaceLens.h"
#include "OstrelApp/Models/Support/ShownPaths.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/MountsBelow.h"

#include <algorithm>

namespace ostrel::SpacePageRules {

std::string subtitle(const SpaceLensModel& model, Date now) {
  // Scanning is tested before the tree, so during a repeated walk the running counts replace the
  // earlier total. With no progress report yet, or no root folder in the tree, the plain measuring
  // text is used.
  if (model.scanning()) {
    if (const auto& progress = model.progress())
      return trCount(progress->files, "Measuring… %1$@ file, %2$@", "Measuring… %1$@ files, %2$@",
                     {ByteFormat::string(progress->bytes)});
    return tr("Measuring your home folder…");
  }
  if (const auto& tree = model.tree()) {
    if (const SpaceFolder* root = tree->folder(tree->root))
      return tr("Home folder %1$@ · measured %2$@", ByteFormat::string(root->entry.bytes),
                AgeFormat::string(tree->scanned, now));
  }
  return tr("Measuring your home folder…");
}

bool picked(const SpaceLensModel& model, const std::string& path) {
  return model.basket().contains(path) || model.isCovered(path);
}

Tick tick(const SpaceLensModel& model, const std::string& path) {
  Tick tick;
  tick.picked = picked(model, path);
  // Until its check answers, a path shows as one that can be picked (a pick waits for the
  // answer), but a mount point of the tree is known for one at once.
  std::optional<std::string> refusal = model.refusal(path).reason;
  // The mount test fills in a reason only where the model gave none, so a refusal from the check
  // keeps its own wording.
  if (!refusal && model.mountAt(path) != nullptr) refusal = tr("a file system is mounted there or inside it");
  // A refusal decides the symbol even for a picked path, which then shows a lock in the picked
  // colour.
  tick.symbol = refusal ? "lock.fill" : tick.picked ? "checkmark.circle.fill" : "circle";
  tick.small = refusal.has_value();
  tick.color = tick.picked ? Palette::cyan : Palette::whiteAt(refusal ? 0.3 : 0.5);
  // A path inside a picked folder shows as picked but can't be toggled by itself: with "/srv/a" in
  // the basket, the tick of "/srv/a/b" is disabled until "/srv/a" is unpicked. A path that is in
  // the basket itself stays enabled, so that it can be taken out again.
  tick.enabled = !refusal && !model.working() && !(model.isCovered(path) && !model.basket().contains(path));
  tick.help = refusal       ? *refusal
              : tick.picked ? tr("Picked to move to the Trash")
                            : tr("Pick to move to the Trash");
  return tick;
}

std::string entryDetails(const SpaceEntry& entry, Date now) {
  std::vector<std::string> parts;
  if (entry.mount) {
    parts.push_back(SpaceLens::mountKind(entry.mount->type));
    if (!entry.mount->source.empty()) parts.push_back(entry.mount->source);
    if (!entry.mount->measured) parts.push_back(tr("not measured"));
  }
  // A mount that hasn't been measured gets no file count, because a number beside "not measured"
  // would read as a result.
  if (entry.isDir && (!entry.mount || entry.mount->measured))
    parts.push_back(trCount(entry.files, "%1$@ file", "%1$@ files"));
  if (entry.newest) parts.push_back(tr("changed %1$@", AgeFormat::string(entry.newest, now)));
  std::string line;
  // The separator goes in only once the line has text, so any part can be missing without leaving
  // a stray dot at either end.
  for (const std::string& part : parts) line += (line.empty() ? "" : " · ") + part;
  return line;
}

double sizeBarWidth(std::int64_t bytes, std::int64_t parentBytes, double width) {
  // With a width of 120, 50 bytes of a parent's 200 give 30 points, and an entry of 0 bytes still
  // gets 2. Taking the parent as at least 1 avoids a division by zero in an empty folder.
  return std::max(
      2.0, width * static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(parentBytes, 1)));
}

bool opens(const SpaceLensModel& model, const SpaceEntry& entry) {
  if (!entry.isDir || !model.tree()) return false;
  // Being a directory isn't enough: the tree must hold a folder record for the path, or there
  // would be nothing to show after opening it.
  if (model.tree()->folder(entry.path) != nullptr) return true;
  // This exception lets an unmeasured mount open without a record, but not during a walk.
  return entry.mount && !entry.mount->measured && !model.scanning();
}

std::string mountSymbol(const SpaceMount& mount) {
  return MountsBelow::kindOf(mount.type) == MountsBelow::Kind::network ? "server.rack" : "externaldrive";
}

std::optional<std::string> symbolInsteadOfIcon(const SpaceLensModel& model, const SpaceEntry& entry) {
  if (entry.mount) return mountSymbol(*entry.mount);
  if (model.mountAround(entry.path) != nullptr)
    return std::string(entry.isDir ? "folder.fill" : "doc.on.doc");
  return std::nullopt;
}

std::vector<SpaceEntry> tiles(const SpaceFolder& folder) {
  std::vector<SpaceEntry> shown;
  for (const SpaceEntry& child : folder.children) {
    // Mount points are skipped because their bytes aren't part of the folder's size, and tiles for
    // them would claim area that the total doesn't cover. The order of the remaining children is
    // kept.
    if (!child.mount) shown.push_back(child);
  }
  return shown;
}

std::string parentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // "/srv/data" gives "/srv", and "/srv" gives "/", since cutting at position 0 would leave an
  // empty path. "/" gives itself, so going up from there stays put. A path without a slash comes
  // back unchanged, and one that ends in a slash loses just that slash.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> emptyFolderText(const SpaceLensModel& model) {
  const SpaceFolder* folder = model.folder();
  if (folder == nullptr) return std::nullopt;
  const bool home = model.path() == model.root();
  // Ostrel's own files (its settings and caches) are none of the user's.
  if (home && model.onlyOwnFiles()) return tr("Your home folder is empty: nothing in it takes space.");
  // Items too small for a row of their own are counted in otherCount, so a folder without children
  // but with such items isn't empty.
  if (!folder->children.empty() || folder->otherCount >= 1) return std::nullopt;
  if (home) return tr("Your home folder is empty: nothing in it takes space.");
  return tr("This folder is empty.");
}

bool showsSmallerItems(const SpaceLensModel& model) {
  const SpaceFolder* folder = model.folder();
  // Asking emptyFolderText() keeps the page from calling a folder empty and listing smaller items
  // in it at the same time.
  return folder != nullptr && folder->otherCount >= 1 && !emptyFolderText(model);
}

std::string basketText(const SpaceLensModel& model) {
  if (model.basket().empty()) return tr("Tick files or folders to remove them");
  return trCount(static_cast<long long>(model.basket().size()), "%1$@ picked", "%1$@ picked");
}

std::string moveTitle(const SpaceLensModel& model) {
  if (model.basket().empty()) return tr("Move to Trash");
  return tr("Review %1$@…", ByteFormat::string(model.basketBytes()));
}

// The basket isn't checked for being empty here, so callers should ask for the confirmation only
// when something is picked. The title's size, the count and the lines all come from the model at
// the time of the call; a request built before the basket changed no longer matches it.
ConfirmRequest trashConfirmation(const SpaceLensModel& model) {
  ConfirmRequest request;
  request.title = tr("Move %1$@ to the Trash?", ByteFormat::string(model.basketBytes()));
  request.summary =
      trCount(static_cast<long long>(model.basket().size()),
              "%1$@ item you picked goes to the Trash. It is checked again first, and skipped if a "
              "program has it open.",
              "%1$@ items you picked go to the Trash. Each one is checked again first; anything a "
              "program has open is skipped.");
  request.destructive = false;
  request.heading = tr("What will be moved to the Trash");
  request.lines = model.basketLines();
  request.footnote =
      tr("You can put them back from the Trash. Moves are listed in %1$@.", ShownPaths::cleanLog(model.root()));
  request.confirmTitle = tr("Move to Trash");
  return request;
}

std::vector<LargeFile> largeFiles(const SpaceLensModel& model, int olderThan, Date now) {
  if (!model.tree()) return {};
  const std::vector<LargeFile>& files = model.tree()->large;
  if (olderThan < 1) return files;
  // An age of 90 days puts the cutoff 90 * 86,400 = 7,776,000 seconds before now.
  const Date cutoff = dateFromSeconds(secondsSince1970(now) - olderThan * 86'400.0);
  std::vector<LargeFile> kept;
  for (const LargeFile& file : files) {
    Date lastUse = file.modified;
    // A path can be in the map without a date, so both the entry and its value are tested before
    // the modification time is replaced. largeFileAge() makes the same choice, which keeps the age
    // on a row in line with the filter that let it through.
    if (const auto found = model.lastOpened().find(file.path);
        found != model.lastOpened().end() && found->second)
      lastUse = *found->second;
    // A file last used exactly at the cutoff is left out.
    if (lastUse < cutoff) kept.push_back(file);
  }
  return kept;
}

std::string noLargeFiles(int olderThan) {
  // The longer age is tested first, since 365 would also pass the test for 90.
  if (olderThan >= 365) return tr("No files of 100 MB or more not opened for a year in your home folder.");
  if (olderThan >= 90) return tr("No files of 100 MB or more not opened for 3 months in your home folder.");
  return tr("No files of 100 MB or more in your home folder.");
}

std::string largeFileAge(const SpaceLensModel& model, const LargeFile& file, Date now) {
  if (const auto found = model.lastOpened().find(file.path);
      found != model.lastOpened().end() && found->second)
    return tr("opened %1$@", AgeFormat::string(found->second, now));
  return tr("changed %1$@", AgeFormat::string(file.modified, now));
}

DuplicatesState duplicatesState(const SpaceLensModel& model) {
  // A running search comes first, so results from an earlier one don't count as found meanwhile.
  // After that, a missing list means that no search has given a result, and an empty list that one
  // ended without finding any.
  if (model.findingDuplicates()) return DuplicatesState::searching;
  if (!model.duplicates()) return DuplicatesState::neverSearched;
  if (model.duplicates()->empty()) return DuplicatesState::noneFound;
  return DuplicatesState::found;
}

std::string searchProgress(const SpaceLensModel& model) {
  const auto& progress = model.duplicateProgress();
  if (!progress) return tr("Looking…");
  // A total of 0 leaves the stage alone, so the page never shows a count such as "0/0"; with 12
  // done of 40, the stage is followed by "12/40".
  if (progress->total > 0)
    return progress->stage + " " + std::to_string(progress->done) + "/" + std::to_string(progress->total);
  return progress->stage;
}

std::string freedSummary(const SpaceLensModel& model) {
  std::int64_t freed = 0;
  // Before a search has given a result, an empty list stands in and the sum is 0.
  for (const DuplicateGroup& group : model.duplicates().value_or(std::vector<DuplicateGroup>{}))
    freed += group.reclaimable;
  return tr("%1$@ could be freed by keeping one copy of each.", ByteFormat::string(freed));
}

std::optional<std::string> duplicatesLeftOut(const SpaceLensModel& model) {
  const DuplicatesState state = duplicatesState(model);
  // The note belongs to a finished search, so it is held back while a new one runs even if the
  // model still has shares from the last.
  if (state != DuplicatesState::noneFound && state != DuplicatesState::found) return std::nullopt;
  std::string note;
  for (const std::string& sentence : ShownPaths::sharesLeftOut(model.duplicatesLeftOut(), model.root()))
    note += (note.empty() ? "" : "\n") + sentence;
  if (note.empty()) return std::nullopt;
  return note;
}

std::string copies(const DuplicateGroup& group) {
  // The number of paths picks the singular or plural, and the size fills the second place.
  return trCount(static_cast<long long>(group.paths.size()), "%1$@ copy of %2$@", "%1$@ copies of %2$@",
                 {ByteFormat::string(group.size)});
}

std::string homeRelative(const std::string& path, const std::string& home) {
  return Strings::display(path, home);
}

}  // namespace ostrel::SpacePageRules
