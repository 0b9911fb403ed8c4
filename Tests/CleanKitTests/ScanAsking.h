#pragma once

#include "CleanKit/Scanners/DiskScanner.h"
#include "Support/StuckMount.h"

#include <string>

namespace ostrel::testing {

// A whole Smart Scan with `options` (no processes, no report saved), run while `stuck` holds
// whatever is asked of it: what the scan asked the mount ("" when nothing). The report goes to
// `report`.
inline std::string scanAsking(StuckMount& stuck, const ScanOptions& options, ScanReport& report) {
  DiskScanner scanner(options);
  scanner.listProcesses = [] { return ProcessTable{}; };
  scanner.saveReport = false;
  return askedWhile(stuck, [&] { report = scanner.scan(); });
}

}  // namespace ostrel::testing
