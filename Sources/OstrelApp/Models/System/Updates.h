#pragma once

#include "OstrelApp/Models/System/AppInfo.h"

#include <optional>
#include <string>

namespace ostrel {

// The software-update checker. It would start an updater only when the information property
// list names an update feed ("SUFeedURL": a non-empty text not starting with "__"); this build
// carries no update framework, so with or without a feed no check runs and canCheck stays false.
class Updates {
 public:
  static constexpr const char* feedKey = "SUFeedURL";
  static std::optional<std::string> feedURL(const std::optional<AppInfo::Bundle>& bundle);

  bool canCheck() const { return false; }
  bool active() const { return false; }
};

}  // namespace ostrel
