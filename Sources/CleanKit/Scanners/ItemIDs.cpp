/*
 * Makes coinciding item ids distinct by a suffix hashed from a key of the item.
 */
#include "CleanKit/Scanners/ItemIDs.h"

#include "AgentCore/Text/Sha256.h"

#include <map>

namespace ostrel::ItemIDs {

void disambiguate(std::vector<CleanItem>& items, const std::function<std::string(const CleanItem&)>& key) {
  std::map<std::string, int> uses;
  // Counted before any id changes, so every member of a group gets the suffix, the first included.
  for (const CleanItem& item : items) ++uses[item.id];
  for (CleanItem& item : items) {
    if (uses[item.id] > 1) item.id.append(1, '~').append(Sha256::hex(key(item)), 0, 8);
  }
}

std::string firstPath(const CleanItem& item) {
  return item.paths.empty() ? item.detail : item.paths.front();
}

}  // namespace ostrel::ItemIDs
