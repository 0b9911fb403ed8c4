#pragma once

#include "OstrelKit/Helper/HelperSelfUpdate.h"

#include <optional>
#include <string>

namespace ostrel {

// What the daemon logs about its periodic self-update checks, so that a source that keeps failing
// for the same reason fills the log with one line, not one every 30 s:
//   rejected with a new reason      "self-update skipped: <reason>"
//   rejected for the same reason    nothing
//   unchanged after a rejection     "self-update: <source> is current" (once)
//   unchanged otherwise             nothing
//   updated                         "updated itself to <version> from <source>" (the stop reason)
class SelfUpdateNotes {
 public:
  explicit SelfUpdateNotes(std::string source) : source_(std::move(source)) {}

  std::optional<std::string> note(const HelperSelfUpdate::Outcome& outcome);

 private:
  std::string source_;
  std::string lastRejection_;
};

}  // namespace ostrel
