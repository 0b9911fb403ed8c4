/*
 * Looks the update feed up in the bundle's texts and turns an unusable entry into no feed.
 */
#include "OstrelApp/Models/System/Updates.h"

namespace ostrel {

std::optional<std::string> Updates::feedURL(const std::optional<AppInfo::Bundle>& bundle) {
  if (!bundle) return std::nullopt;
  auto feed = bundle->value(feedKey);
  if (!feed || feed->empty() || feed->rfind("__", 0) == 0) return std::nullopt;
  return feed;
}

}  // namespace ostrel
