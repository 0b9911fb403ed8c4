#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What performing one action did.
struct ActionResult {
  bool ok = false;                   // every step succeeded (also true for an action without steps)
  std::vector<std::string> log;      // one line per attempted step: "✓ …" or "✗ … — reason"
  std::vector<std::string> backups;  // full paths of the backup copies made or reused, in order
};

}  // namespace ostrel
