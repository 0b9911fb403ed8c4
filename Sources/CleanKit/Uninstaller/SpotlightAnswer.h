#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// What the metadata search ("mdfind") said about one bundle identifier. When it could not be
// asked (missing, failed, timed out) the identifier is taken as known, so no data is offered that
// an application elsewhere on the disk may still use; `failure` then says why, so that the caller
// can tell "nothing left behind" from "could not check".
struct SpotlightAnswer {
  // An application with the identifier must be taken as known.
  bool known = true;
  // Why the search could not be asked (translated); none when it answered.
  std::optional<std::string> failure;

  bool operator==(const SpotlightAnswer&) const = default;

  static SpotlightAnswer answered(bool known) { return SpotlightAnswer{known, std::nullopt}; }
  static SpotlightAnswer unanswered(std::string why) { return SpotlightAnswer{true, std::move(why)}; }
};

// The metadata search as the orphan search asks it: bundle identifier -> answer.
using SpotlightTest = std::function<SpotlightAnswer(const std::string& bundleID)>;

}  // namespace ostrel
