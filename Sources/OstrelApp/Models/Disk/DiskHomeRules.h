#pragma once

#include "CleanKit/Model/ScanReport.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Disk/DiskModel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the disk cleanup home page shows, as plain functions over the disk model; the page only
// paints them.
namespace ostrel::DiskHomeRules {

inline constexpr Rgba scanBlue{0.4, 0.5, 1.0, 1.0};         // the hero while scanning or not scanned
inline constexpr Rgba scanButtonBlue{0.35, 0.5, 1.0, 1.0};  // the round Scan button

// The hero: what the cleanup is doing or has found, by the first state that holds.
struct Hero {
  enum class State { cleaning, scanning, results, notScanned };
  State state = State::notScanned;
  std::string symbol;
  Rgba color;
  std::string title;
  std::string subtitle;
  std::optional<double> progress;  // 0 to 1
  bool spinning = false;
  bool offersClean = false;  // results with items safe to remove: the Clean button is shown
  bool operator==(const Hero&) const = default;
};
Hero hero(const DiskModel& model);

// One card per category with cleanable items or held-back (blocked) bytes, in category order.
struct Card {
  CleanCategory category = CleanCategory::system;
  std::string symbol;
  Rgba color;
  std::string title;
  std::string status;   // cleanable bytes, and what is held back
  long long count = 0;  // cleanable items; 0 shows the done mark
  bool operator==(const Card&) const = default;
};
std::vector<Card> cards(const ScanReport& report);
// The category's size as its card and its page state it: the cleanable bytes, followed by the
// held-back bytes when there are any.
std::string categorySize(const ScanReport& report, CleanCategory category);

// "%1$@ locations could not be read. Results may be incomplete." for a report with denied
// locations; nothing otherwise.
std::optional<std::string> unreadableNotice(const ScanReport& report);
// What the notice's button shows in the file manager, of the locations a scan or measurement could
// not read: the absolute paths, each once and in order, lying in at most `maxFolders` folders (the
// first ones in that order), since a file manager opens a window for each folder holding a shown
// item and one press should not open dozens.
std::vector<std::string> locationsToShow(const std::vector<std::string>& locations, std::size_t maxFolders = 4);
// The note on Claude Code's own clean-up of its sessions, when the report carries its days.
std::optional<std::string> claudeNote(const ScanReport& report);
// What the scan did not read, one sentence a line: each share it left unasked, once (below `home`
// shown as "~/…"), then each file it found but did not read, saying why and what the scan did
// without it; nothing when it read everything it looked at.
std::optional<std::string> unreadFilesNote(const ScanReport& report, const std::string& home);

// The confirmation of a cleanup of the selection: "Clean …?", the summary, the plan and the note
// on the removal log.
ConfirmRequest cleanupConfirmation(const DiskModel& model);

}  // namespace ostrel::DiskHomeRules
