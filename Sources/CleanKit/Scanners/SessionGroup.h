#pragma once

#include "CleanKit/Scanners/SessionFile.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The sessions of one project folder, turned into one item by AISessions::items.
struct SessionGroup {
  std::optional<std::string> cwd;  // the project folder the sessions ran in, when known
  std::string label;               // its short display name
  std::vector<SessionFile> sessions;
  std::vector<std::string> titles;  // fallback titles when no removable session has one
  // The text the item id is made from when the group has no folder; none: the label. A group
  // whose label is translated sets it, so its id is the same in every language.
  std::optional<std::string> idKey;
};

}  // namespace ostrel
