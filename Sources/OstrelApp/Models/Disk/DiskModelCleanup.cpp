// The disk model's selection, its confirmation texts and the cleanup itself.

#include "OstrelApp/Models/Disk/DiskModel.h"

#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/DiskSpace/DiskSpaceObservation.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Removal/Cleaner.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <algorithm>

namespace ostrel {

// What a cleanup run gathers on the queue and hands to applyCleanup in one piece. An id in
// `attempted` without an entry in `remainders` means that nothing is left of that item.
struct DiskModel::Outcome {
  bool removedSomething = false;
  bool failures = false;
  CleanupSummary summary;
  std::set<std::string> attempted;
  std::map<std::string, CleanItem> remainders;
  std::set<std::string> removedPaths;
};

// ---- Selection ----------------------------------------------------------------------------------

bool DiskModel::isTicked(const CleanPart& part, const CleanItem& item) const {
  // An item without an entry in excluded_ has all its parts ticked, so exclusions are stored only
  // where a part was unticked.
  if (!selected_.contains(item.id)) return false;
  const auto entry = excluded_.find(item.id);
  return entry == excluded_.end() || !entry->second.contains(part.id);
}

// Ticking an item drops its exclusions, so it comes back with all parts. Unticking leaves them in
// place; they have no effect while the item is not selected.
void DiskModel::toggle(const CleanItem& item) {
  if (selected_.contains(item.id)) {
    selected_.erase(item.id);
  } else {
    selected_.insert(item.id);
    excluded_.erase(item.id);
  }
  observers_.notify();
}

// Keeps the item's tick in step with its parts. With parts a, b and c ticked, unticking a and then
// b gives the exclusions {a, b}; unticking c as well would exclude all three, so the item itself
// is unselected and its entry removed.
void DiskModel::toggle(const CleanPart& part, const CleanItem& item) {
  const std::size_t partCount = item.parts ? item.parts->size() : 0;
  if (isTicked(part, item)) {
    auto& entry = excluded_[item.id];
    entry.insert(part.id);
    // An item without a part list has nothing to count against, so unticking a part there
    // unselects the whole item.
    if (partCount == 0 || entry.size() >= partCount) {
      selected_.erase(item.id);
      excluded_.erase(item.id);
    }
  } else if (selected_.contains(item.id)) {
    // The entry may end up empty, which isTicked and selectedItems treat like no entry.
    if (const auto entry = excluded_.find(item.id); entry != excluded_.end()) entry->second.erase(part.id);
  } else {
    // Ticking a part of an unselected item selects that part alone: ticking b of a, b and c
    // excludes {a, c}. Exclusions left from before are overwritten.
    selected_.insert(item.id);
    std::set<std::string> others;
    for (const CleanPart& other : item.parts.value_or(std::vector<CleanPart>{})) {
      if (other.id != part.id) others.insert(other.id);
    }
    excluded_[item.id] = std::move(others);
  }
  observers_.notify();
}

void DiskModel::selectSafe() {
  std::set<std::string> safe;
  for (const CleanItem& item : safeItems()) safe.insert(item.id);
  selected_ = std::move(safe);
  observers_.notify();
}

// The one source for the plan, the summary, the byte total and clean(), so the confirmation and
// the removal apply the same rules to the ticks.
std::vector<CleanItem> DiskModel::selectedItems() const {
  std::vector<CleanItem> result;
  for (const CleanItem& item : reportItems()) {
    if (!selected_.contains(item.id) || !item.cleanable()) continue;
    const auto entry = excluded_.find(item.id);
    if (item.parts && entry != excluded_.end() && !entry->second.empty()) {
      std::set<std::string> kept;
      for (const CleanPart& part : *item.parts) {
        if (!entry->second.contains(part.id)) kept.insert(part.id);
      }
      CleanItem reduced = item.only(kept);
      // This limit applies to reduced items only; a whole item of zero bytes still goes into the
      // list.
      if (reduced.bytes >= 1) result.push_back(std::move(reduced));
    } else {
      result.push_back(item);
    }
  }
  return result;
}

std::int64_t DiskModel::selectedBytes() const {
  std::int64_t sum = 0;
  for (const CleanItem& item : selectedItems()) sum += item.bytes;
  return sum;
}

std::vector<CleanItem> DiskModel::safeItems() const {
  std::vector<CleanItem> result;
  for (const CleanItem& item : reportItems()) {
    // Has to stay the same test as safeAndCleanable in the scan code, so that selectSafe ticks
    // what a fresh report would have ticked.
    if (item.cleanable() && item.safety == Safety::safe) result.push_back(item);
  }
  return result;
}

std::int64_t DiskModel::safeBytes() const {
  std::int64_t sum = 0;
  for (const CleanItem& item : safeItems()) sum += item.bytes;
  return sum;
}

// ---- Confirmation ---------------------------------------------------------------------------------

namespace {

bool hasCommands(const CleanItem& item) {
  return item.commands && !item.commands->empty();
}

// For display only: the words are not quoted, so a word containing a blank looks like two.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace

// Commands are tested first, so an item with commands is worded as a tool removal whatever
// deletesForGood would say about its paths.
std::vector<std::string> DiskModel::planLines() const {
  std::vector<std::string> lines;
  for (const CleanItem& item : selectedItems()) {
    // An item whose removal cannot be undone (a cache deleted, the Trash emptied) is never
    // worded as going to the Trash.
    const std::string mode = hasCommands(item) ? tr("permanent tool removal")
                             : Cleaner::deletesForGood(item, RemovalMode::automatic, parts_.home)
                                 ? tr("delete")
                                 : tr("trash");
    lines.push_back(mode + " · " + ByteFormat::string(item.bytes) + " · " + item.title + " (" +
                    trCount(static_cast<long long>(item.paths.size()), "%1$@ path", "%1$@ paths") + ")");
    for (const std::string& path : item.paths) lines.push_back("    " + Strings::display(path, parts_.home));
    for (const auto& command : item.commands.value_or(std::vector<std::vector<std::string>>{}))
      lines.push_back("    " + joined(command));
    // What runs once the paths are gone (git removing a worktree's entry) is said too.
    for (const std::string& line : item.afterClean.value_or(std::vector<std::string>{}))
      lines.push_back("    " + tr("then: %1$@", line));
  }
  return lines;
}

std::string DiskModel::confirmSummary() const {
  const std::vector<CleanItem> items = selectedItems();
  std::vector<std::string> sentences = {
      trCount(static_cast<long long>(items.size()), "%1$@ item.", "%1$@ items.")};
  // Commands are not looked at here, so a safe item with both paths and commands brings up this
  // sentence and the one on tool-managed items.
  const bool deletes = std::any_of(items.begin(), items.end(), [](const CleanItem& item) {
    return item.safety == Safety::safe && !item.paths.empty();
  });
  if (deletes) sentences.push_back(tr("Caches and build output are deleted."));
  // Leaves out items with commands, which have a sentence of their own below.
  const auto forGood = [&](const CleanItem& item) {
    return !hasCommands(item) && Cleaner::deletesForGood(item, RemovalMode::automatic, parts_.home);
  };
  // What is already in the Trash goes nowhere else: emptying it cannot be undone.
  if (std::any_of(items.begin(), items.end(),
                  [&](const CleanItem& item) { return item.safety != Safety::safe && forGood(item); })) {
    sentences.push_back(tr("What is already in the Trash is deleted for good."));
  }
  // Counts what remains once safe items, tool removals and final deletions are set aside. One safe
  // item with paths and two such others give "3 items.", the sentence on caches and "2 items with
  // your data".
  const auto trashed = std::count_if(items.begin(), items.end(), [&](const CleanItem& item) {
    return item.safety != Safety::safe && !hasCommands(item) && !forGood(item);
  });
  if (trashed > 0) {
    sentences.push_back(trCount(trashed,
                                "%1$@ item with your data (sessions, models, worktrees) goes to the Trash.",
                                "%1$@ items with your data (sessions, models, worktrees) go to the Trash."));
  }
  if (std::any_of(items.begin(), items.end(), hasCommands))
    sentences.push_back(tr("Tool-managed items are removed permanently; they do not go to the Trash."));
  if (std::any_of(items.begin(), items.end(), [](const CleanItem& item) {
        return item.category == CleanCategory::agentWorktrees && item.afterClean && !item.afterClean->empty();
      })) {
    sentences.push_back(
        tr("For each worktree its repository lists, git is then asked to remove that worktree's entry alone; the "
           "repository's other worktrees stay listed."));
  }
  // Joined as each language writes sentences: no blank after a full-width stop.
  std::string summary;
  for (const std::string& sentence : sentences) summary = MachinePulse::sentences(summary, sentence);
  return summary;
}

// ---- Cleanup --------------------------------------------------------------------------------------

void DiskModel::clean() {
  // The items, the scan's start and the full report items are copied on the main thread, so the
  // queue works from a snapshot and never reads the model.
  std::vector<CleanItem> items = selectedItems();
  const std::optional<Date> scannedAt = report_ ? std::optional<Date>(report_->started) : std::nullopt;
  // The selected items may be reduced to some of their parts; remainder() needs the whole item to
  // tell what was not touched.
  std::map<std::string, CleanItem> unreduced;
  for (const CleanItem& item : reportItems()) unreduced.emplace(item.id, item);
  if (items.empty() || cleaning_ || scanning_) return;
  // Set before the work is queued: from here until applyCleanup clears it, scan() and a second
  // clean() are refused.
  cleaning_ = true;
  cleaningDone_ = 0;
  cleaningTotal_ = static_cast<int>(items.size());
  observers_.notify();

  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  queue_->async([this, alive, &main, items = std::move(items), scannedAt, unreduced = std::move(unreduced),
                 parts = parts_] {
    // What is looked at between the removals (what stayed, its size) keeps off the shares.
    const UserFiles files = UserFiles::ofRun(parts.home);
    const FS::KeepOff keepOff(&files);
    const ItemRemoval clean = parts.cleanup();
    // Done before the first removal, so that no report saved earlier can be loaded that still
    // lists what is about to go.
    parts.invalidateReports();
    const auto before = parts.measureSpace();
    Outcome outcome;
    std::int64_t deleted = 0;
    std::int64_t trashed = 0;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const CleanItem& item = items[i];
      // Posted before the removal, with `i` as the number of items already done: the first of
      // three items shows 0, the last 2.
      main.onMain([this, alive, title = item.title, i] {
        if (!alive.lock()) return;
        cleaningStep_ = title;
        cleaningDone_ = static_cast<int>(i);
        observers_.notify();
      });
      const CleanResult result = clean(item, scannedAt);
      for (const std::string& removed : result.removed) {
        outcome.removedSomething = true;
        // An entry that is not an absolute path still counts as something removed but is not
        // passed on as a path.
        if (removed.starts_with("/")) outcome.removedPaths.insert(removed);
      }
      (result.trashed ? trashed : deleted) += result.bytes;
      failures += result.failed.size();
      outcome.attempted.insert(item.id);
      if (const auto original = unreduced.find(item.id); original != unreduced.end()) {
        // Worked out right after the item's removal and on the queue, since it checks and measures
        // files.
        if (auto left = remainder(original->second, item, result, parts.size))
          outcome.remainders.emplace(item.id, std::move(*left));
      }
    }
    // The values follow the order of CleanupSummary's fields. Free space is measured a second time
    // here, after the last removal.
    outcome.summary = {deleted, trashed, failures, DiskSpaceObservation(before, parts.measureSpace())};
    outcome.failures = failures >= 1;
    main.onMain([this, alive, outcome = std::move(outcome)]() mutable {
      if (alive.lock()) applyCleanup(std::move(outcome));
    });
  });
}

std::string DiskModel::CleanupSummary::text() const {
  // The deleted figure is shown even when it is zero; the Trash and failure parts appear only when
  // there is something to tell.
  std::string text = tr("deleted %1$@ (estimated file size)", ByteFormat::string(deleted));
  if (trashed > 0) text += tr(", %1$@ moved to the Trash", ByteFormat::string(trashed));
  if (failures >= 1) {
    text += " · " + trCount(static_cast<long long>(failures), "%1$@ path could not be removed (see log)",
                            "%1$@ paths could not be removed (see log)");
  }
  return text + "\n" + space.summary();
}

std::optional<std::string> DiskModel::lastResult() const {
  if (!lastResult_) return std::nullopt;
  return lastResult_->text();
}

// Runs on the main thread and ends the cleanup. afterCleanup is told while cleaning() is still
// true; the observers run once, when all fields agree.
void DiskModel::applyCleanup(Outcome outcome) {
  if (outcome.removedSomething) parts_.afterCleanup(outcome.removedPaths);
  cleaning_ = false;
  cleaningDone_ = cleaningTotal_;
  resultsNeedRefresh_ = outcome.failures;
  cleaningStep_.clear();
  lastResult_ = outcome.summary;
  if (report_) {
    std::vector<CleanItem> items;
    for (CleanItem& item : report_->items) {
      // Items not attempted stay as they are, and attempted ones give way to their remainder or
      // disappear. A remainder keeps its old place, as the list is not sorted again.
      if (!outcome.attempted.contains(item.id)) {
        items.push_back(std::move(item));
      } else if (const auto left = outcome.remainders.find(item.id); left != outcome.remainders.end()) {
        items.push_back(left->second);
      }
    }
    report_->items = std::move(items);
  }
  // What is left of an attempted item is shown unticked, so the user has to tick it again to
  // retry.
  for (const std::string& id : outcome.attempted) {
    selected_.erase(id);
    excluded_.erase(id);
  }
  observers_.notify();
}

namespace {

// The paths of `paths` that are still there, with their sizes now; a vanished path the removal
// reported a failure for stays with `estimate`.
std::vector<std::pair<std::string, std::int64_t>> staying(const std::vector<std::string>& paths,
                                                          const CleanResult& result, std::int64_t estimate,
                                                          const PathSize& size) {
  std::vector<std::pair<std::string, std::int64_t>> kept;
  for (const std::string& path : paths) {
    // The disk decides first: a path that still exists stays even if no failure was reported for
    // it. One whose size cannot be told counts as 0 bytes.
    if (FS::exists(path))
      kept.emplace_back(path, size(path).value_or(0));
    else if (result.failed.contains(path))
      kept.emplace_back(path, estimate);
  }
  return kept;
}

// An item or a part (both have paths and bytes) reduced to the staying paths and their sizes.
template <class Removable>
Removable keeping(Removable whole, const std::vector<std::pair<std::string, std::int64_t>>& kept) {
  whole.paths.clear();
  whole.bytes = 0;
  for (const auto& [path, bytes] : kept) {
    whole.paths.push_back(path);
    whole.bytes += bytes;
  }
  return whole;
}

// Whole-number share per path: 1000 bytes over 3 paths give 333. Negative bytes become 0, and a
// count of 0 is taken as 1 to avoid dividing by zero.
std::int64_t perPath(std::int64_t bytes, std::size_t count) {
  return std::max<std::int64_t>(bytes, 0) / static_cast<std::int64_t>(std::max<std::size_t>(count, 1));
}

}  // namespace

// Compares what was tried with what the disk holds now and returns the item to keep in the report,
// with fresh sizes for the paths that stayed.
std::optional<CleanItem> DiskModel::remainder(const CleanItem& item, const CleanItem& attempted,
                                              const CleanResult& result, const PathSize& size) {
  // Commands succeed or fail as a whole here: a single failure keeps the full item, as its paths
  // are not checked one by one.
  if (hasCommands(item)) {
    if (result.failed.empty()) return std::nullopt;
    return item;
  }
  // A failure recorded under the item's own id instead of a path keeps the whole item unchanged.
  if (result.failed.contains(item.id)) return item;
  if (!item.parts) {
    // The estimate spreads the bytes not reported as removed: 1000 bytes with 400 removed over 3
    // paths give 200 each.
    const auto kept =
        staying(item.paths, result, perPath(item.bytes - result.bytes, item.paths.size()), size);
    if (kept.empty()) return std::nullopt;
    return keeping(item, kept);
  }
  // Shows which parts the removal was given, as `attempted` may hold only some of them. A part
  // none of whose paths were tried is kept unchanged, without a look at the disk.
  const std::set<std::string> tried(attempted.paths.begin(), attempted.paths.end());
  std::vector<CleanPart> parts;
  std::set<std::string> ids;
  for (const CleanPart& part : *item.parts) {
    const bool touched = std::any_of(part.paths.begin(), part.paths.end(),
                                     [&](const std::string& p) { return tried.contains(p); });
    if (!touched) {
      parts.push_back(part);
      ids.insert(part.id);
      continue;
    }
    // The estimate uses the part's full bytes, because result.bytes covers the whole item and
    // cannot be split by part.
    const auto kept = staying(part.paths, result, perPath(part.bytes, part.paths.size()), size);
    if (kept.empty()) continue;
    parts.push_back(keeping(part, kept));
    ids.insert(part.id);
  }
  if (parts.empty()) return std::nullopt;
  // Paths and bytes are rebuilt from the kept parts, since the item still carries the figures from
  // the scan. With a part of 300 bytes gone, one of 200 untouched and one of 100 shrunk to 40, the
  // item ends at 240.
  CleanItem left = item.only(ids);
  left.paths.clear();
  left.bytes = 0;
  for (const CleanPart& part : parts) {
    left.paths.insert(left.paths.end(), part.paths.begin(), part.paths.end());
    left.bytes += part.bytes;
  }
  left.parts = std::move(parts);
  return left;
}

void DiskModel::reveal(const CleanItem& item) const {
  if (item.paths.empty()) return;
  // Capped by the number of paths too, so that the range below never runs past the end.
  const std::size_t count = std::min<std::size_t>(item.paths.size(), 20);
  parts_.reveal(std::vector<std::string>(item.paths.begin(), item.paths.begin() + count));
}

}  // namespace ostrel
