/*
 * Builds what the cleanup home page shows: the hero, the category cards, the notices about unread
 * locations and the confirmation sheet. The hero and the confirmation read the live model, while
 * the cards and notices need only a finished or partial report. Results are plain values holding
 * their own text, so they have to be built again when the model changes. Optional notices come
 * back empty when there is nothing to say.
 */
#include "OstrelApp/Models/Disk/DiskHomeRules.h"

#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/CleanCategory.h"
#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Models/Support/ShownPaths.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::DiskHomeRules {

// Each state fills the hero and returns at once, so an earlier state wins: cleaning hides
// scanning, and scanning hides results. A hero that reaches the end keeps the default state,
// notScanned.
Hero hero(const DiskModel& model) {
  Hero hero;
  if (model.cleaning()) {
    hero.state = Hero::State::cleaning;
    hero.symbol = "trash.fill";
    hero.color = Palette::orange;
    hero.title = tr("Cleaning…");
    hero.subtitle = model.cleaningStep();
    // The cast comes before the division, so 3 of 12 steps give 0.25 and not 0. The divisor is at
    // least 1, which avoids dividing by zero while the total is still 0.
    hero.progress = static_cast<double>(model.cleaningDone()) / std::max(model.cleaningTotal(), 1);
    return hero;
  }
  if (model.scanning()) {
    hero.state = Hero::State::scanning;
    hero.symbol = "magnifyingglass";
    hero.color = scanBlue;
    // A report may already exist while the scan runs; its total is then shown as a running figure.
    hero.title = model.report() ? tr("%1$@ found so far", ByteFormat::string(model.report()->totalBytes()))
                                : tr("Looking for space you can free…");
    hero.subtitle = model.progress();
    hero.spinning = true;
    return hero;
  }
  if (model.report()) {
    const std::int64_t total = model.report()->totalBytes();
    hero.state = Hero::State::results;
    hero.symbol = total > 0 ? "internaldrive.fill" : "checkmark";
    hero.color = total >= 1 ? Palette::pink : Palette::green;
    hero.title = total >= 1 ? tr("%1$@ can be freed", ByteFormat::string(total)) : tr("Nothing to clean.");
    // A scan that found nothing says only that: no size of nothing, no button to clean nothing.
    const bool safe = !model.safeItems().empty();
    // Having something to free and having something safe to remove are separate questions: with
    // only review or risky items the title still gives the size, but no Clean button is offered.
    if (safe) {
      hero.subtitle = tr("%1$@ is safe to remove now (caches, build output); the rest is yours to review.",
                         ByteFormat::string(model.safeBytes()));
    } else if (total >= 1) {
      hero.subtitle = tr("Everything found is yours to review.");
    } else {
      // Nothing found says where it was looked for: the categories the scan covered (every one when
      // the report does not say).
      const auto& report = *model.report();
      const std::vector<CleanCategory> covered =
          report.categories.value_or(std::vector<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end()));
      std::string looked;
      for (const CleanCategory category : covered) looked += (looked.empty() ? "" : tr(", ")) + ostrel::title(category);
      if (!looked.empty()) hero.subtitle = tr("Looked through: %1$@.", looked);
    }
    hero.offersClean = safe;
    return hero;
  }
  hero.symbol = "internaldrive.fill";
  hero.color = scanBlue;
  hero.title = tr("Find space you can free");
  hero.subtitle = tr(
      "Old AI sessions, model downloads, agent leftovers, build output and caches. Nothing is removed until "
      "you choose.");
  return hero;
}

std::string categorySize(const ScanReport& report, CleanCategory category) {
  const std::string size = ByteFormat::string(report.bytes(category));
  const std::int64_t heldBack = report.blockedBytes(category);
  if (heldBack >= 1) return tr("%1$@ · %2$@ held back", size, ByteFormat::string(heldBack));
  return size;
}

std::vector<Card> cards(const ScanReport& report) {
  std::vector<Card> result;
  for (const CleanCategory category : allCleanCategories) {
    // Counts cleanable items only, so blocked ones do not raise the number on the card.
    const long long count =
        std::count_if(report.items.begin(), report.items.end(),
                      [&](const CleanItem& item) { return item.category == category && item.cleanable(); });
    // A category whose bytes are all held back still gets a card, with a count of 0, so that its
    // held-back size is not hidden.
    if (count == 0 && report.blockedBytes(category) <= 0) continue;
    result.push_back({category, DiskStyle::symbol(category), DiskStyle::tint(category), title(category),
                      categorySize(report, category), count});
  }
  return result;
}

std::optional<std::string> unreadableNotice(const ScanReport& report) {
  if (report.denied.empty()) return std::nullopt;
  return trCount(static_cast<long long>(report.denied.size()),
                 "%1$@ location could not be read. Results may be incomplete.",
                 "%1$@ locations could not be read. Results may be incomplete.");
}

// Paths are cleaned up, sorted and made unique before folders are counted, so repeats do not use
// up the limit and the result does not depend on the input order. With maxFolders at 0 the result
// is empty.
std::vector<std::string> locationsToShow(const std::vector<std::string>& locations, std::size_t maxFolders) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& location : locations) {
    // This works on the text alone, without touching the disk: "/a/./b/../c" becomes "/a/c", and
    // links are not resolved.
    std::filesystem::path path = std::filesystem::path(location).lexically_normal();
    if (!path.is_absolute()) continue;
    // Normalising keeps a trailing slash, and "/a/b/" would then differ from "/a/b" and have
    // itself as its parent folder.
    if (path.has_parent_path() && !path.has_filename()) path = path.parent_path();  // "/a/b/" as "/a/b"
    paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  // unique removes only neighbouring repeats, which is why the sort comes first.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> shown;
  for (const auto& path : paths) {
    const auto folder = path.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      // Skips instead of stopping, since a later path may lie in a folder already taken. With a
      // limit of 1, "/a/b" takes "/a", "/a/b/c" is skipped for its folder "/a/b", and "/a/d" is
      // still shown.
      if (folders.size() == maxFolders) continue;
      folders.push_back(folder);
    }
    shown.push_back(path.string());
  }
  return shown;
}

std::optional<std::string> claudeNote(const ScanReport& report) {
  // Tests whether the value is present, not whether it is above zero.
  if (!report.claudeCleanupDays) return std::nullopt;
  return trCount(*report.claudeCleanupDays,
                 "Claude Code deletes its own sessions after %1$@ day (cleanupPeriodDays).",
                 "Claude Code deletes its own sessions after %1$@ days (cleanupPeriodDays).");
}

std::optional<std::string> unreadFilesNote(const ScanReport& report, const std::string& home) {
  // Shares left out come first and unread files after them; the loop below puts a line break
  // between sentences and none at the end.
  std::vector<std::string> sentences = ShownPaths::sharesLeftOut(report.leftOut, home);
  sentences.insert(sentences.end(), report.unreadFiles.begin(), report.unreadFiles.end());
  if (sentences.empty()) return std::nullopt;
  std::string note;
  for (const std::string& sentence : sentences) note += (note.empty() ? "" : "\n") + sentence;
  return note;
}

// The sheet is a snapshot of the selection at the time of the call. confirmable and ticks keep
// their defaults, so the confirming button is enabled and no line has a tick box.
ConfirmRequest cleanupConfirmation(const DiskModel& model) {
  ConfirmRequest request;
  request.title = tr("Clean %1$@?", ByteFormat::string(model.selectedBytes()));
  request.summary = model.confirmSummary();
  request.destructive = true;
  request.heading = tr("What will be removed");
  request.lines = model.planLines();
  request.footnote =
      tr("Removed items are listed in %1$@. Anything changed since the scan is skipped.",
         ShownPaths::cleanLog(model.home()));
  request.confirmTitle = tr("Clean");
  return request;
}

}  // namespace ostrel::DiskHomeRules
