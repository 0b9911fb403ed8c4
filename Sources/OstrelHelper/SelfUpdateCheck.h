#pragma once

#include "OstrelHelper/SelfUpdateNotes.h"
#include "OstrelKit/Helper/HelperSelfUpdate.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// The daemon's self-update check, each time its timer fires. The candidate is judged (read,
// compared, maybe staged and run) only when its stamp (device, inode, size, modification time)
// changed since it was last judged, or when the last judgement may turn out otherwise next time
// (a transient rejection): a daemon whose app copy stays the same reads nothing at all. A copy
// that is not root's alone has no stamp: each check walks its path only as far as the folder or
// file another account could change, reads nothing of it, and logs the reason once. What happened
// is said through SelfUpdateNotes.
class SelfUpdateCheck {
 public:
  using Update = std::function<HelperSelfUpdate::Outcome()>;

  SelfUpdateCheck(std::filesystem::path source, Update update);

  struct Result {
    std::optional<std::string> note;  // the line to log, or the stop reason when updated
    bool updated = false;
  };
  Result run();

 private:
  std::filesystem::path source_;
  Update update_;
  SelfUpdateNotes notes_;
  std::optional<HelperSelfUpdate::Stamp> judged_;
};

}  // namespace ostrel
