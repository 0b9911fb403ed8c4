#pragma once

#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/Support/FileViewer.h"
#include "Support/PulseFakes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

// A cleaning item of the tests: `bytes` over `paths` (one made-up path by default).
inline CleanItem cleanItem(const std::string& id, CleanCategory category, std::int64_t bytes,
                           Safety safety = Safety::safe, std::vector<std::string> paths = {}) {
  CleanItem item;
  item.id = id;
  item.category = category;
  item.title = id;
  item.detail = "detail of " + id;
  item.safety = safety;
  item.bytes = bytes;
  item.paths = paths.empty() ? std::vector<std::string>{"/nowhere/" + id} : std::move(paths);
  return item;
}

inline CleanPart cleanPart(const std::string& id, std::int64_t bytes, std::vector<std::string> paths) {
  CleanPart part;
  part.id = id;
  part.title = id;
  part.bytes = bytes;
  part.paths = std::move(paths);
  return part;
}

// An item made of parts, its paths and bytes those of the parts.
inline CleanItem partedItem(const std::string& id, std::vector<CleanPart> parts,
                            Safety safety = Safety::review) {
  CleanItem item = cleanItem(id, CleanCategory::aiSessions, 0, safety);
  item.paths.clear();
  for (const CleanPart& part : parts) {
    item.bytes += part.bytes;
    item.paths.insert(item.paths.end(), part.paths.begin(), part.paths.end());
  }
  item.parts = std::move(parts);
  return item;
}

// A scan the test scripts: it hands out its batches (with a progress text each), runs `midway`
// (the main thread's moment between the last batch and the end), and returns `final`, marked
// cancelled when it was cancelled.
class FakeScan : public DiskScan {
 public:
  explicit FakeScan(ScanOptions options) : options(std::move(options)) {}
  ScanReport scan() override {
    for (const auto& batch : batches) {
      if (onItems) onItems(batch);
      if (onProgress) onProgress("job of " + (batch.empty() ? std::string() : batch.front().id));
    }
    if (midway) midway();
    ScanReport report = final;
    if (cancelled) report.cancelled = true;
    return report;
  }
  void cancel() override { cancelled = true; }

  ScanOptions options;
  std::vector<std::vector<CleanItem>> batches;
  ScanReport final;
  std::function<void()> midway;
  bool cancelled = false;
};

// A disk model over the fake loop: scans are FakeScans the test prepares in `next` (an empty one
// when none is prepared), removals answer from `removals` (every path removed by default).
struct DiskRig {
  FakeLoop loop;
  FakeNotifier notifier;
  std::vector<std::shared_ptr<FakeScan>> scans;
  std::function<void(FakeScan&)> prepare;
  std::vector<std::string> labels;
  int permissionRequests = 0;
  bool inFront = false;
  std::optional<std::string> bundleIdentifier = std::string("dev.ostrel.app");
  std::function<CleanResult(const CleanItem&)> removal;
  std::vector<CleanItem> attempted;
  int cleanups = 0;  // cleanups started (each with one removal for all its items)
  std::vector<std::set<std::string>> cleanupsTold;
  std::vector<std::vector<std::string>> revealed;
  int reportInvalidations = 0;
  std::optional<DiskSpaceSnapshot> space;
  std::string home = "/home/me";
  std::optional<ScanReport> saved;  // the cache's report, when it fits
  int cacheReads = 0;
  int optionsMade = 0;  // the scans' options made (they look at the home)

  DiskModel::Parts parts() {
    DiskModel::Parts parts{loop, FakeQueue::factory(loop, &labels)};
    parts.home = home;
    fill(parts);
    parts.reveal = [this](const std::vector<std::string>& paths) { revealed.push_back(paths); };
    parts.requestNotificationPermission = [this] { ++permissionRequests; };
    parts.notifier = &notifier;
    parts.bundleIdentifier = bundleIdentifier;
    parts.inFront = [this] { return inFront; };
    parts.afterCleanup = [this](const std::set<std::string>& removed) { cleanupsTold.push_back(removed); };
    return parts;
  }

  // The scans, the cache, the removals and the measurements of `parts` become this rig's.
  void fill(DiskModel::Parts& parts) {
    parts.makeOptions = [this](DiskModel::Scope scope, std::optional<CleanCategory> category) {
      ++optionsMade;
      return DiskModel::scanOptions(scope, category);
    };
    parts.makeScan = [this](const ScanOptions& options) {
      auto scan = std::make_shared<FakeScan>(options);
      if (prepare) prepare(*scan);
      scans.push_back(scan);
      return scan;
    };
    parts.loadCached = [this](double, Date, const std::function<bool(const ScanReport&)>& matching) {
      ++cacheReads;
      return saved && matching(*saved) ? saved : std::nullopt;
    };
    parts.cleanup = [this]() -> ItemRemoval {
      ++cleanups;
      return [this](const CleanItem& item, std::optional<Date>) {
        attempted.push_back(item);
        if (removal) return removal(item);
        CleanResult result(item.id, item.safety != Safety::safe);
        result.removed = item.paths;
        result.bytes = item.bytes;
        return result;
      };
    };
    parts.invalidateReports = [this] { ++reportInvalidations; };
    parts.measureSpace = [this] { return space; };
    parts.size = [](const std::string&) { return std::optional<std::int64_t>(7); };
  }
};

// The desktop's file viewer as the tests see it: what was revealed and opened is recorded, and
// nothing opens.
class FakeFileViewer : public FileViewer {
 public:
  void reveal(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
  bool open(const std::string& pathOrLink) override {
    opened.push_back(pathOrLink);
    return false;
  }
  std::vector<std::vector<std::string>> revealed;
  std::vector<std::string> opened;
};

}  // namespace ostrel::testing
