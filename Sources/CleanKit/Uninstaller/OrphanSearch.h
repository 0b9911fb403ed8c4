#pragma once

#include "CleanKit/Uninstaller/OrphanData.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The outcome of one search for data of applications that are gone.
struct OrphanSearch {
  // The groups offered, largest first.
  std::vector<OrphanData> groups;
  // Identifiers whose data passed every other test but that the metadata search could not be
  // asked about, in the order they were tried; their data is not offered.
  std::vector<std::string> unchecked;
  // Why the metadata search could not be asked (translated; the first such answer); none when
  // every question was answered. With it, an empty `groups` means "could not check", not
  // "nothing left behind".
  std::optional<std::string> spotlightFailure;
};

}  // namespace ostrel
