/*
 * Compares two free-space readings, words the result for the user and converts it to and from
 * JSON. The change is worked out in the two-reading constructor; summary() and the JSON functions
 * use it as they find it. An empty change means the readings could not be compared, which is not
 * the same as a change of 0.
 */
#include "CleanKit/DiskSpace/DiskSpaceObservation.h"

#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"
#include "OstrelL10n/L10n.h"

#include <nlohmann/json.hpp>

namespace ostrel {

DiskSpaceObservation::DiskSpaceObservation(std::optional<DiskSpaceSnapshot> first,
                                           std::optional<DiskSpaceSnapshot> second)
    : before(std::move(first)), after(std::move(second)) {
  // Each early return leaves availableChangeBytes empty, while both readings stay stored.
  if (!before || !after) return;
  if (before->volumeID != after->volumeID) return;
  // Uptime is preferred because setting the system clock does not move it; equal values pass.
  if (before->uptimeNanoseconds && after->uptimeNanoseconds) {
    if (*after->uptimeNanoseconds < *before->uptimeNanoseconds) return;  // a restart in between
  } else if (after->measuredAt < before->measuredAt) {
    return;
  }
  // With neither figure negative the subtraction cannot overflow: 5000 before and 4200 after give
  // -800.
  if (before->availableBytes < 0 || after->availableBytes < 0) return;
  availableChangeBytes = after->availableBytes - before->availableBytes;
}

std::string DiskSpaceObservation::summary() const {
  // All three are checked because a decoded observation may hold a change without its readings.
  if (!before || !after || !availableChangeBytes) return tr("Disk free space could not be verified");
  const std::int64_t change = *availableChangeBytes;
  // A drop is shown as a positive size, so -800 is worded as a decrease by 800; the lowest 64-bit
  // value has no positive counterpart, hence saturatingNegate.
  const std::string changeText = change > 0 ? tr("increased by %1$@", ByteFormat::string(change))
                                 : change == 0
                                     ? tr("no increase")
                                     : tr("decreased by %1$@", ByteFormat::string(saturatingNegate(change)));
  return tr("Disk free space: %1$@ → %2$@ (%3$@)", ByteFormat::string(before->availableBytes),
            ByteFormat::string(after->availableBytes), changeText) +
         "\n" + tr("Measured before and after; includes other disk activity.");
}

void to_json(nlohmann::json& json, const DiskSpaceObservation& observation) {
  json = nlohmann::json::object();
  if (observation.before) json["before"] = *observation.before;
  if (observation.after) json["after"] = *observation.after;
  if (observation.availableChangeBytes) json["availableChangeBytes"] = *observation.availableChangeBytes;
}

void from_json(const nlohmann::json& json, DiskSpaceObservation& observation) {
  using namespace JsonRead;
  observation = DiskSpaceObservation{};
  if (const auto* value = optional(json, "before")) observation.before = value->get<DiskSpaceSnapshot>();
  if (const auto* value = optional(json, "after")) observation.after = value->get<DiskSpaceSnapshot>();
  if (const auto* value = optional(json, "availableChangeBytes")) {
    observation.availableChangeBytes = int64(*value, "availableChangeBytes");
  }
}

}  // namespace ostrel
