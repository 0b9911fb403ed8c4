#pragma once

// The disk cleanup model's ways out: the scanner, the scan-report cache, the removal engine, the
// free-space readings, the file viewer and the notification of a finished scan. The application
// composes the real ones (DiskModel::Parts fills in the cleaning library's); tests hand in fakes.

#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Removal/CleanResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// One disk scan as the disk model drives it: the cleaning library's DiskScanner in the
// application. The callbacks are set before `scan()` and called from the scan's worker threads.
class DiskScan {
 public:
  virtual ~DiskScan() = default;
  std::function<void(const std::string& job)> onProgress;
  std::function<void(const std::vector<CleanItem>& items)> onItems;
  // Runs the whole scan, blocking; a cancelled scan returns its partial report marked cancelled.
  virtual ScanReport scan() = 0;
  // Stops the scan from any thread and returns at once.
  virtual void cancel() = 0;
};
using DiskScanFactory = std::function<std::shared_ptr<DiskScan>(const ScanOptions& options)>;

// The scan-report cache as the model reads it: the newest fitting report of the home folder.
using CachedReportLoader = std::function<std::optional<ScanReport>(
    double maxAge, Date now, const std::function<bool(const ScanReport&)>& matching)>;

// Removes one item in the automatic mode, re-checked against the scan's start, with a deletion
// guard for the home folder and no process table (Cleaner::clean). Never throws.
using ItemRemoval = std::function<CleanResult(const CleanItem& item, std::optional<Date> scannedAt)>;
// Starts one cleanup: its removal of each item, with one guard (and so one gate) for all of them.
// Called on the thread that removes, once its gate is bound.
using CleanupStart = std::function<ItemRemoval()>;

// The bytes a path takes now, or nothing when it cannot be measured.
using PathSize = std::function<std::optional<std::int64_t>(const std::string& path)>;

// Shows the paths selected in the desktop's file viewer; the result is not looked at.
using RevealPaths = std::function<void(const std::vector<std::string>& paths)>;

}  // namespace ostrel
