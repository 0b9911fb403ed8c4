/*
 * Turns each update outcome into at most one line, remembering the last rejection's reason so that
 * a repeat stays silent.
 */
#include "OstrelHelper/SelfUpdateNotes.h"

namespace ostrel {

std::optional<std::string> SelfUpdateNotes::note(const HelperSelfUpdate::Outcome& outcome) {
  if (auto* updated = std::get_if<HelperSelfUpdate::Updated>(&outcome)) {
    return "updated itself to " + updated->version + " from " + source_;
  }
  if (auto* rejected = std::get_if<HelperSelfUpdate::Rejected>(&outcome)) {
    if (rejected->reason == lastRejection_) return std::nullopt;
    lastRejection_ = rejected->reason;
    return "self-update skipped: " + rejected->reason;
  }
  if (lastRejection_.empty()) return std::nullopt;
  // Forgetting the reason lets the same rejection be logged again if it comes back later.
  lastRejection_.clear();
  return "self-update: " + source_ + " is current";
}

}  // namespace ostrel
