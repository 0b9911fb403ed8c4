#pragma once

#include <string>
#include <vector>

namespace ostrel::ShownPaths {

// Where this program keeps the removal log, the repair log and the repair backups of `home`, as
// the confirmations and notes name them: below the home folder as "~/…", elsewhere (a state or
// data folder the user placed outside the home) in full.
std::string cleanLog(const std::string& home);
std::string repairLog(const std::string& home);
std::string backups(const std::string& home);

// One sentence for each share a run left unasked (its mount point, below the home as "~/…"), in
// the order given: "… is on a network share that is not answered; it is left alone".
std::vector<std::string> sharesLeftOut(const std::vector<std::string>& points, const std::string& home);

}  // namespace ostrel::ShownPaths
