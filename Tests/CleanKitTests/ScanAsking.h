#pragma once

#include "CleanKit/Scanners/DiskScanner.h"
#include "Platform/Files/OwnMounts.h"
#include "Platform/Volumes/MountTable.h"
#include "Support/StuckMount.h"

#include <memory>
#include <optional>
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

// This process's mount table with the mount at `point` listed as a local disk (ext4), as a disk
// that stopped answering is listed: nothing tells the scan beforehand that it may not answer. A
// scan run while the reading is shared with its thread (OwnMounts::Sharing) takes it for its own.
// None when the table cannot be read.
inline std::shared_ptr<const OwnMounts::Reading> readingWithLocalDisk(const std::string& point) {
  std::optional<MountTable> table = MountTable::current();
  if (!table) return nullptr;
  for (MountTable::Mount& mount : table->mounts) {
    if (mount.point == point) mount.type = "ext4";
  }
  return std::make_shared<const OwnMounts::Reading>(std::move(*table));
}

}  // namespace ostrel::testing
