#pragma once

#include <string>

namespace ostrel::ShownPaths {

// Where this program keeps the removal log, the repair log and the repair backups of `home`, as
// the confirmations and notes name them: below the home folder as "~/…", elsewhere (a state or
// data folder the user placed outside the home) in full.
std::string cleanLog(const std::string& home);
std::string repairLog(const std::string& home);
std::string backups(const std::string& home);

}  // namespace ostrel::ShownPaths
