#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/FileSystem/TreeSize.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One agent session on disk, as a session scanner found it.
struct SessionFile {
  std::string id;                  // the session's id as the agent names it; the id of its part
  std::vector<std::string> paths;  // every file and folder of the session
  TreeSize size;                   // meaningful only when `needsSize` is false
  Date modified;                   // the session's last activity
  std::optional<std::string> title;
  bool needsSize = true;  // measured only if it is offered for removal
};

}  // namespace ostrel
