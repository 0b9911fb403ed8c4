/*
 * Runs disk scans and saved-report lookups for DiskModel and folds what they bring into the state
 * the pages read. Slow work goes to the serial queue and comes back through onMain, where each
 * block first checks `alive`, so that a late block cannot touch a model that is gone. scan()
 * clears the old state, the scanner's batches build a provisional report through adoptBatch, and
 * finishScan puts the final report in its place. loadSaved is the other route: it adopts a cached
 * report only while none is shown and no scan runs.
 */
#include "OstrelApp/Models/Disk/DiskModel.h"

#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace ostrel {
namespace {

// The cleaning library's scanner behind the model's seam.
class LibraryScan : public DiskScan {
 public:
  // The hooks forward through `this` and test the outer callback at each call, so a caller can set
  // onProgress and onItems after construction, as scan() does.
  explicit LibraryScan(const ScanOptions& options) : scanner_(options) {
    scanner_.onProgress = [this](const std::string& job) {
      if (onProgress) onProgress(job);
    };
    scanner_.onItems = [this](const std::vector<CleanItem>& items) {
      if (onItems) onItems(items);
    };
  }
  ScanReport scan() override { return scanner_.scan(); }
  void cancel() override { scanner_.cancel(); }

 private:
  DiskScanner scanner_;
};

// The rule for what gets ticked without the user asking; adoptSaved, adoptBatch and acceptScan
// share it.
bool safeAndCleanable(const CleanItem& item) {
  return item.cleanable() && item.safety == Safety::safe;
}

// std::unique drops only neighbouring equals, so the sort has to come first: {b, a, b} becomes {a,
// b}. loadSaved compares the result with a report's roots by plain equality, where order and
// duplicates would count.
std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace

// One scan as the main thread and the queue share it: the scanner once the queue made it, and
// whether Stop came first. A Stop before the scanner exists cancels it as soon as it is made.
struct DiskModel::Running {
  void stop() {
    std::shared_ptr<DiskScan> made;
    {
      std::lock_guard guard(lock);
      stopped = true;
      made = scanner;
    }
    // Called after the lock is released, so the scanner's own code never runs while this lock is
    // held.
    if (made) made->cancel();
  }
  // Works in either order with stop(): each side writes its own field and reads the other's under
  // one lock. If stop() came first, `stopped` is seen here and the scan is cancelled; if this came
  // first, stop() finds the scanner and cancels it.
  void adopt(const std::shared_ptr<DiskScan>& made) {
    bool stop = false;
    {
      std::lock_guard guard(lock);
      scanner = made;
      stop = stopped;
    }
    if (stop) made->cancel();
  }

  std::mutex lock;
  std::shared_ptr<DiskScan> scanner;
  bool stopped = false;
};

std::string_view rawValue(DiskModel::Scope scope) {
  return scope == DiskModel::Scope::ai ? "AI" : "Everything";
}

std::set<CleanCategory> DiskModel::categories(Scope scope) {
  std::set<CleanCategory> result;
  for (const CleanCategory category : allCleanCategories) {
    if (scope == Scope::all || isAI(category)) result.insert(category);
  }
  return result;
}

DiskModel::DiskModel(Parts parts, std::optional<ScanReport> report) : parts_(std::move(parts)) {
  if (parts_.home.empty()) parts_.home = SystemPaths::home().native();
  // Read after the fallback above has filled it in. The defaults below copy this string instead of
  // reaching into parts_, so they can run on the queue without reading the model.
  const std::string home = parts_.home;
  if (!parts_.makeScan)
    parts_.makeScan = [](const ScanOptions& options) { return std::make_shared<LibraryScan>(options); };
  if (!parts_.makeOptions) parts_.makeOptions = &DiskModel::scanOptions;
  if (!parts_.loadCached) {
    parts_.loadCached = [home](double maxAge, Date now,
                               const std::function<bool(const ScanReport&)>& matching) {
      return ScanReportCache::load(home, maxAge, now, matching);
    };
  }
  if (!parts_.cleanup) {
    // Each call builds one Guard, which the returned function shares across the removals of that
    // run. clean() makes the call on the queue, so the Guard is built when a cleanup starts and
    // not with the model.
    parts_.cleanup = [home]() -> ItemRemoval {
      auto guard = std::make_shared<const Guard>(home);
      return [guard](const CleanItem& item, std::optional<Date> scannedAt) {
        return Cleaner::clean(item, RemovalMode::automatic, *guard, scannedAt, std::nullopt);
      };
    };
  }
  if (!parts_.invalidateReports) parts_.invalidateReports = [home] { ScanReportCache::invalidate(home); };
  if (!parts_.measureSpace) parts_.measureSpace = [home] { return DiskSpaceSnapshot::measure(home); };
  if (!parts_.size) {
    parts_.size = [](const std::string& path) -> std::optional<std::int64_t> {
      return FS::size(path, false, nullptr).bytes;
    };
  }
  if (!parts_.reveal) parts_.reveal = [](const std::vector<std::string>&) {};
  if (!parts_.requestNotificationPermission) parts_.requestNotificationPermission = [] {};
  // Without this hook the application counts as not in front, so notifyFinished goes on to its
  // other conditions.
  if (!parts_.inFront) parts_.inFront = [] { return false; };
  if (!parts_.afterCleanup) parts_.afterCleanup = [](const std::set<std::string>&) {};
  queue_ = parts_.makeQueue("dev.ostrel.app.disk");
  report_ = std::move(report);
}

DiskModel::~DiskModel() {
  // Blocks still queued for the main thread find no model. A scan still running is stopped, so
  // that the queue's end (which waits for running work) does not wait for a whole scan whose
  // report nobody would take; a running cleanup is waited for, as removals must not be cut short.
  life_.reset();
  if (running_) running_->stop();
  queue_.reset();
}

std::string DiskModel::languageCode() {
  return std::string(ostrel::rawValue(L10n::current()));
}

// A running scan keeps the scope it was started with; acceptScan then compares what its report
// covers with the scope in force at that moment.
void DiskModel::setScope(Scope scope) {
  const bool changed = scope != scope_;
  scope_ = scope;
  if (changed && report_) stale_ = true;
  observers_.notify();
}

void DiskModel::setSelected(std::set<std::string> selected) {
  selected_ = std::move(selected);
  observers_.notify();
}

void DiskModel::setExcluded(std::map<std::string, std::set<std::string>> excluded) {
  excluded_ = std::move(excluded);
  observers_.notify();
}

void DiskModel::stopScan() {
  // A second press changes nothing. The flag `scanning_` stays set here, because the scan ends
  // only when finishScan takes its partial report.
  if (!scanning_ || stopping_ || !running_) return;
  stopping_ = true;
  progress_ = tr("stopping…");
  running_->stop();
  observers_.notify();
}

// ---- Order ------------------------------------------------------------------------------------

int DiskModel::order(CleanCategory category) {
  // A category missing from the list would get the list's length and so sort last.
  const auto at = std::find(allCleanCategories.begin(), allCleanCategories.end(), category);
  return static_cast<int>(at - allCleanCategories.begin());
}

std::vector<CleanItem> DiskModel::sorted(std::vector<CleanItem> items) {
  std::sort(items.begin(), items.end(), [](const CleanItem& a, const CleanItem& b) {
    // Bytes are negated so that larger items come first: within one category 9 bytes gives -9,
    // which sorts before -5. std::cref keeps the ids from being copied for each comparison.
    return std::make_tuple(order(a.category), -a.bytes, std::cref(a.id)) <
           std::make_tuple(order(b.category), -b.bytes, std::cref(b.id));
  });
  return items;
}

std::vector<CleanItem> DiskModel::reportItems() const {
  return report_ ? report_->items : std::vector<CleanItem>{};
}

// ---- Scans --------------------------------------------------------------------------------------

ScanOptions DiskModel::scanOptions(Scope scope, std::optional<CleanCategory> category) {
  ScanOptions options;
  // A category wins over the scope. With neither a category nor the AI scope, `categories` keeps
  // its default value.
  if (category)
    options.categories = {*category};
  else if (scope == Scope::ai)
    options.categories = categories(Scope::ai);
  options.lowPriority = false;
  return options;
}

void DiskModel::loadSaved(std::optional<CleanCategory> category, std::function<void(bool adopted)> then) {
  if (report_ || scanning_) {
    if (then) then(false);
    return;
  }
  // A counter and not a flag, as several loads may be queued at once; loadingSaved() turns false
  // when the last one has reported back.
  ++loadingSaved_;
  const Scope scope = scope_;
  const std::string language = languageCode();
  const Date now(parts_.main.now());
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  // The options look at the home for project folders and the cache reads a file of it: neither
  // may hold the main thread, so both are asked on the queue and the result handed back.
  queue_->async([this, alive, &main, makeOptions = parts_.makeOptions, load = parts_.loadCached, scope, category,
                 language, now, then = std::move(then)]() mutable {
    const std::set<CleanCategory> wanted = category ? std::set<CleanCategory>{*category} : categories(scope);
    const ScanOptions options = makeOptions(scope, category);
    const std::vector<std::string> roots = sortedUnique(options.projectRoots);
    // A report without a language or project roots is refused, and one without categories counts
    // as covering none. Covering more than is wanted is fine: a report over all categories can
    // serve the AI scope.
    const auto fits = [&](const ScanReport& report) {
      if (!report.language || *report.language != language) return false;
      const std::vector<CleanCategory> covered = report.categories.value_or(std::vector<CleanCategory>{});
      for (const CleanCategory c : wanted) {
        if (std::find(covered.begin(), covered.end(), c) == covered.end()) return false;
      }
      if (!report.projectRoots || *report.projectRoots != roots) return false;
      if (report.discoverProjectRoots != options.discoverProjectRoots) return false;
      return report.olderThanDays == options.olderThanDays;
    };
    std::optional<ScanReport> loaded = load(3600, now, fits);
    main.onMain([this, alive, scope, category, loaded = std::move(loaded), then = std::move(then)]() mutable {
      // If the model is gone, `then` is dropped without being called.
      if (!alive.lock()) return;
      --loadingSaved_;
      const bool adopted = adoptSaved(std::move(loaded), scope, category);
      // Needed even when nothing was adopted, since loadingSaved() may have changed.
      observers_.notify();
      if (then) then(adopted);
    });
  });
  observers_.notify();
}

bool DiskModel::adoptSaved(std::optional<ScanReport> loaded, Scope scope, std::optional<CleanCategory> category) {
  // A scan started, another load was adopted, or the scope the report was chosen for is gone.
  if (!loaded || report_ || scanning_ || (!category && scope != scope_)) return false;
  report_ = std::move(*loaded);
  selected_.clear();
  for (const CleanItem& item : report_->items) {
    if (safeAndCleanable(item)) selected_.insert(item.id);
  }
  return true;
}

void DiskModel::scan(std::optional<CleanCategory> category) {
  if (scanning_ || cleaning_) return;
  parts_.requestNotificationPermission();
  scanning_ = true;
  stopping_ = false;
  stale_ = false;
  resultsNeedRefresh_ = false;
  error_.reset();
  lastResult_.reset();
  progress_ = tr("starting…");
  report_.reset();
  selected_.clear();
  excluded_.clear();
  scanner_.reset();
  // Made here and not on the queue, so that stopScan has something to mark while the queue is
  // still busy with earlier work.
  const auto running = std::make_shared<Running>();
  running_ = running;
  const Date started(parts_.main.now());
  const std::string language = languageCode();
  const Scope scope = scope_;
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  // The options (the project folders among them) and the scanner are made on the queue, as they
  // look at the home; the worker holds the scanner, so a scan always runs to its end, and it
  // reaches the model only through the main thread.
  queue_->async([this, alive, &main, running, makeOptions = parts_.makeOptions, makeScan = parts_.makeScan, scope,
                 category, started, language] {
    const std::shared_ptr<DiskScan> scanner = makeScan(makeOptions(scope, category));
    scanner->onProgress = [this, alive, &main](const std::string& job) {
      main.onMain([this, alive, job] {
        if (!alive.lock()) return;
        progress_ = job;
        observers_.notify();
      });
    };
    scanner->onItems = [this, alive, &main, started, language](const std::vector<CleanItem>& batch) {
      main.onMain([this, alive, batch, started, language] {
        if (alive.lock()) adoptBatch(batch, started, language);
      });
    };
    // Placed after the callbacks are set and before scan(), so a Stop that came early cancels the
    // scanner before its work begins.
    running->adopt(scanner);
    main.onMain([this, alive, running, scanner] {
      // Compared with the current handle, so that the scanner of a scan that has ended is not
      // published.
      if (alive.lock() && running_ == running) scanner_ = scanner;
    });
    ScanReport report = scanner->scan();
    main.onMain([this, alive, report = std::move(report)]() mutable {
      if (alive.lock()) finishScan(std::move(report));
    });
  });
  observers_.notify();
}

// Adds a batch to what has come so far and sorts the whole again. The provisional report names no
// categories; scopeNeedsRefresh does not look at them while a scan runs.
void DiskModel::adoptBatch(const std::vector<CleanItem>& batch, Date started, const std::string& language) {
  if (!scanning_) return;  // a late batch of a scan that has ended
  std::vector<CleanItem> items = reportItems();
  items.insert(items.end(), batch.begin(), batch.end());
  ScanReport provisional;
  provisional.items = sorted(std::move(items));
  provisional.started = started;
  provisional.duration = secondsSince1970(Date(parts_.main.now())) - secondsSince1970(started);
  provisional.language = language;
  report_ = std::move(provisional);
  // Only the batch's own items are ticked. Going over the whole report would tick again what the
  // user had unticked in earlier batches.
  for (const CleanItem& item : batch) {
    if (safeAndCleanable(item)) selected_.insert(item.id);
  }
  observers_.notify();
}

void DiskModel::finishScan(ScanReport report) {
  const bool cancelled = report.cancelled;
  // Kept for the notification, as acceptScan takes the report itself.
  ScanReport finished = report;
  acceptScan(std::move(report));
  scanning_ = false;
  stopping_ = false;
  scanner_.reset();
  running_.reset();
  observers_.notify();
  if (!cancelled) notifyFinished(finished);
}

void DiskModel::acceptScan(ScanReport report) {
  std::set<std::string> previous;
  // Has to be read before report_ is replaced below, because it tells streamed items from new
  // ones. With A and B streamed, B unticked by the user and a safe C new in the final report, the
  // ticks become A and C.
  for (const CleanItem& item : reportItems()) previous.insert(item.id);
  std::set<std::string> cleanable;
  std::set<std::string> kept;
  for (const CleanItem& item : report.items) {
    if (item.cleanable()) cleanable.insert(item.id);
    if (!previous.contains(item.id) && safeAndCleanable(item)) kept.insert(item.id);
  }
  // Ticks on items that have vanished or can no longer be cleaned are dropped here.
  for (const std::string& id : selected_) {
    if (cleanable.contains(id)) kept.insert(id);
  }
  selected_ = std::move(kept);
  if (report.categories) {
    const std::set<CleanCategory> covered(report.categories->begin(), report.categories->end());
    // The sets must be equal, so a report covering more than the scope is stale as well as one
    // covering less. A report without categories leaves the flag as it was.
    stale_ = covered != categories(scope_);
  }
  report_ = std::move(report);
  observers_.notify();
}

void DiskModel::notifyFinished(const ScanReport& report) {
  if (parts_.inFront()) return;
  // The duration is in seconds; a scan of exactly 3.0 still posts nothing.
  if (report.duration <= 3.0) return;
  if (!parts_.bundleIdentifier || !parts_.notifier) return;
  const std::string body =
      report.items.empty()
          ? tr("Nothing to clean.")
          : tr("%1$@ reclaimable in %2$@", ByteFormat::string(report.totalBytes()),
               trCount(static_cast<long long>(report.items.size()), "%1$@ item", "%1$@ items"));
  parts_.notifier->post("ostrel.disk-scan", tr("Disk scan finished"), body);
}

bool DiskModel::scopeNeedsRefresh(std::optional<CleanCategory> category) const {
  if (scanning_ || !report_) return false;
  if (!category) return stale_;
  // A report without categories counts as covering none, so each category page then asks for a
  // refresh.
  const auto covered = report_->categories.value_or(std::vector<CleanCategory>{});
  return std::find(covered.begin(), covered.end(), *category) == covered.end();
}

bool DiskModel::languageStale() const {
  if (!report_) return false;
  return !report_->language || *report_->language != languageCode();
}

}  // namespace ostrel
