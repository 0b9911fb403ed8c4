#pragma once

#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Model/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The result of one disk scan. The last five fields record the scan's scope; the scan-report
// cache keys its files by them, and a report without them has no recorded scope.
struct ScanReport {
  std::vector<CleanItem> items;     // in the order the scanner sorted them
  std::vector<std::string> denied;  // paths the scan was denied access to
  // Files the scanners found but did not read (no regular file, larger than their bound), each a
  // sentence in the scan's language saying so and what the scan did without it.
  std::vector<std::string> unreadFiles;
  // The mount points of the network or FUSE shares the scan did not ask (a place of the home
  // leads onto one, or lies on one), each once, in the order first met.
  std::vector<std::string> leftOut;
  Date started;
  double duration = 0;  // seconds
  std::optional<int> claudeCleanupDays;
  bool cancelled = false;  // stopped early; the items are partial
  std::optional<std::vector<CleanCategory>> categories;
  std::optional<int> olderThanDays;
  std::optional<std::vector<std::string>> projectRoots;
  std::optional<bool> discoverProjectRoots;
  std::optional<std::string> language;  // "en" or "zh-Hans"

  // Sums of item bytes (saturating at the 64-bit limits): over the cleanable items; over the
  // cleanable items of one category; over the blocked items of one category.
  std::int64_t totalBytes() const;
  std::int64_t bytes(CleanCategory category) const;
  std::int64_t blockedBytes(CleanCategory category) const;

  // The items chosen by selection words, each once, in the order first chosen (by word, then in
  // report order). Ids and words compare lower-cased:
  //   "<id>"              that item, whatever its safety
  //   "<id>#<p1>,<p2>"    that item reduced to those parts (part ids as typed); nothing when it
  //                       keeps no part, and the item is then taken for later words too
  //   "<family>", "<prefix>*"   items whose ids start with "<family>/" or "<prefix>"
  //   "all", "ai", "safe", a category's raw value   everything, the AI categories, the safe items,
  //                                                 that category
  // Only an exact id or a parts word chooses a risky item.
  std::vector<CleanItem> select(const std::vector<std::string>& words) const;
};

// Encoding always writes "cancelled", and "unreadFiles" and "leftOut" only when there are any; decoding takes a
// missing one as false or empty. Decoding is all or
// nothing (CleanKitError), except that items with ids "worktree/..." filed under AI sessions move
// to agent worktrees, and that category is then added to `categories` when those are listed.
void to_json(nlohmann::json& json, const ScanReport& report);
void from_json(const nlohmann::json& json, ScanReport& report);

}  // namespace ostrel
