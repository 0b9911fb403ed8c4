#pragma once

#include "CleanKit/DiskSpace/DiskSpaceObservation.h"
#include "CleanKit/Model/CleanCategory.h"
#include "OstrelApp/Models/Disk/DiskSeams.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The model behind every disk cleanup page: the scan report shown (adopted from the cache or
// streamed in by a scan of the chosen scope), the user's ticks on items and their parts, the
// confirmation texts, and the cleanup that removes the ticked items one by one and leaves in the
// report only what is left of them. Scans and cleanups run on the model's serial queue "disk" and
// never overlap: each is refused while the other runs. What asks the file system (a scan's
// options with the project folders, the saved report) is made on that queue too, never on the
// main thread, and handed back to it. Every member is used on the main thread; observers run
// after each change.
class DiskModel {
 public:
  // Which categories a whole scan covers: the four AI categories ("AI") or every one
  // ("Everything").
  enum class Scope { ai, all };
  static std::set<CleanCategory> categories(Scope scope);

  struct Parts {
    MonitorLoop& main;       // the main thread and the clock
    QueueFactory makeQueue;  // the serial queue scans and cleanups run on
    // Empty members take the cleaning library's own for `home` (SystemPaths::home() when empty).
    std::string home = {};
    DiskScanFactory makeScan = {};
    // The options of a scan (scanOptions); asked on the queue only, as they look at the home.
    std::function<ScanOptions(Scope scope, std::optional<CleanCategory> category)> makeOptions = {};
    CachedReportLoader loadCached = {};
    CleanupStart cleanup = {};
    std::function<void()> invalidateReports = {};                         // ScanReportCache::invalidate
    std::function<std::optional<DiskSpaceSnapshot>()> measureSpace = {};  // the home folder's volume
    PathSize size = {};                                                   // FS::size, no newest date
    RevealPaths reveal = {};                                              // nothing by default
    // Asks for notification permission; the scan does not wait for it.
    std::function<void()> requestNotificationPermission = {};
    Notifier* notifier = nullptr;  // none: no finished-scan notification
    std::optional<std::string> bundleIdentifier = {};
    // Whether the application is in front with a visible key window.
    std::function<bool()> inFront = {};
    // Told the paths a cleanup removed, once it removed at least one (the space views drop them).
    std::function<void(const std::set<std::string>& removed)> afterCleanup = {};
  };

  // What a cleanup did, kept as figures so that its text is worded when it is shown.
  struct CleanupSummary {
    std::int64_t deleted = 0;   // bytes removed for good (the items' estimated file size)
    std::int64_t trashed = 0;   // bytes moved to the Trash
    std::size_t failures = 0;   // paths that could not be removed
    DiskSpaceObservation space;  // free space before and after
    // "deleted 1.8 GB (estimated file size), 4.0 MB moved to the Trash · 1 path could not be
    // removed (see log)", then on a line of its own the free space before and after; in the
    // language in force.
    std::string text() const;
  };

  explicit DiskModel(Parts parts, std::optional<ScanReport> report = std::nullopt);
  ~DiskModel();
  DiskModel(const DiskModel&) = delete;
  DiskModel& operator=(const DiskModel&) = delete;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  // Published state.
  const std::optional<ScanReport>& report() const { return report_; }
  bool scanning() const { return scanning_; }
  bool cleaning() const { return cleaning_; }
  const std::string& progress() const { return progress_; }
  const std::set<std::string>& selected() const { return selected_; }
  const std::map<std::string, std::set<std::string>>& excluded() const { return excluded_; }
  Scope scope() const { return scope_; }
  bool stale() const { return stale_; }
  bool resultsNeedRefresh() const { return resultsNeedRefresh_; }
  bool stopping() const { return stopping_; }
  // A saved report is being looked for on the queue (loadSaved); it is adopted when it comes.
  bool loadingSaved() const { return loadingSaved_ > 0; }
  // The last cleanup's summary text, in the language in force when asked.
  std::optional<std::string> lastResult() const;
  const std::optional<std::string>& error() const { return error_; }
  const std::string& cleaningStep() const { return cleaningStep_; }
  int cleaningDone() const { return cleaningDone_; }
  int cleaningTotal() const { return cleaningTotal_; }
  // The running scan once the queue made it (nothing before, and after it ended).
  const std::shared_ptr<DiskScan>& scanner() const { return scanner_; }
  const std::string& home() const { return parts_.home; }

  // Writes the pages make directly. A scope change marks an existing report stale (changing back
  // does not clear it).
  void setScope(Scope scope);
  void setSelected(std::set<std::string> selected);
  void setExcluded(std::map<std::string, std::set<std::string>> excluded);
  // The Stop control of the home and category pages: only while a scan runs, marks it stopping,
  // says "stopping…" and cancels the scanner (at once, or as soon as the queue has made it). The
  // scan then ends as usual with a partial report marked cancelled.
  void stopScan();

  // --- Scans ---

  // Looks on the queue for the newest cached report (at most an hour old) that fits the current
  // language, the wanted categories (the category, else the scope's) and the options' project
  // roots, discovery and age; back on the main thread adopts it and ticks its safe cleanable
  // items. `then` (when given) is told on the main thread whether a report was adopted: not when
  // a report is shown or a scan runs (then told at once), when the scope changed meanwhile, or
  // when nothing fits.
  void loadSaved(std::optional<CleanCategory> category, std::function<void(bool adopted)> then = {});
  // Starts a scan of the scope (no category) or of one category, clearing the report and the
  // ticks; ignored while a scan or a cleanup runs. The options and the scanner are made on the
  // queue, where the scan then runs.
  void scan(std::optional<CleanCategory> category);
  // Adopts a finished scan's report, keeping the ticks the user made on streamed items; new safe
  // cleanable items are ticked. Called by the scan's completion.
  void acceptScan(ScanReport report);
  // The options of a scan: the defaults with the category alone, else the scope's categories. Every
  // scan the model runs is one the user asked for and waits on: it runs at the user's priority
  // (low priority is for work nobody waits on).
  static ScanOptions scanOptions(Scope scope, std::optional<CleanCategory> category);

  // The shown results do not cover the page: false while scanning or without a report; for a
  // category, whether the report's categories lack it; for none, `stale`.
  bool scopeNeedsRefresh(std::optional<CleanCategory> category) const;
  // The report was made in another language than the current one (or in none).
  bool languageStale() const;

  // Category index in the order of CleanCategory's declaration, and the report order: by
  // category, larger items first, then by id.
  static int order(CleanCategory category);
  static std::vector<CleanItem> sorted(std::vector<CleanItem> items);

  // --- Selection ---

  bool isTicked(const CleanPart& part, const CleanItem& item) const;
  void toggle(const CleanItem& item);
  void toggle(const CleanPart& part, const CleanItem& item);
  // Ticks exactly the safe cleanable items (part exclusions stay).
  void selectSafe();
  // The report's ticked cleanable items, each reduced to its ticked parts (dropped when that
  // weighs nothing), in report order.
  std::vector<CleanItem> selectedItems() const;
  std::int64_t selectedBytes() const;
  std::vector<CleanItem> safeItems() const;
  std::int64_t safeBytes() const;

  // --- Confirmation and cleanup ---

  // The confirmation list: per selected item a header ("delete", "trash" or "permanent tool
  // removal" · size · title (paths)) and its paths (home folder as "~") and commands, indented.
  // "delete" is every item whose removal cannot be undone (Cleaner::deletesForGood: a cache, the
  // Trash emptied); the summary says so too, and words only the rest as going to the Trash.
  std::vector<std::string> planLines() const;
  std::string confirmSummary() const;
  // Cleans the selected items one by one on the queue; ignored with nothing selected or while a
  // scan or a cleanup runs.
  void clean();
  // What is left of a report item after the removal of `attempted` (the item as handed to the
  // removal, possibly reduced to some parts) gave `result`; nothing when nothing is left.
  static std::optional<CleanItem> remainder(const CleanItem& item, const CleanItem& attempted,
                                            const CleanResult& result, const PathSize& size);
  // Shows the item's first 20 paths in the file viewer; nothing without paths.
  void reveal(const CleanItem& item) const;

  // The language code results are made in now: "zh-Hans" or "en".
  static std::string languageCode();

 private:
  struct Outcome;
  struct Running;
  bool adoptSaved(std::optional<ScanReport> loaded, Scope scope, std::optional<CleanCategory> category);
  void adoptBatch(const std::vector<CleanItem>& batch, Date started, const std::string& language);
  void finishScan(ScanReport report);
  void notifyFinished(const ScanReport& report);
  void applyCleanup(Outcome outcome);
  std::vector<CleanItem> reportItems() const;

  Parts parts_;
  std::unique_ptr<SerialQueue> queue_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  Observers observers_;
  std::optional<ScanReport> report_;
  bool scanning_ = false;
  bool cleaning_ = false;
  std::string progress_;
  std::set<std::string> selected_;
  std::map<std::string, std::set<std::string>> excluded_;
  Scope scope_ = Scope::all;
  bool stale_ = false;
  bool resultsNeedRefresh_ = false;
  std::shared_ptr<DiskScan> scanner_;
  std::shared_ptr<Running> running_;  // the scan's handle the queue shares
  int loadingSaved_ = 0;
  bool stopping_ = false;
  std::optional<CleanupSummary> lastResult_;
  std::optional<std::string> error_;
  std::string cleaningStep_;
  int cleaningDone_ = 0;
  int cleaningTotal_ = 0;
};

// "AI" and "Everything".
std::string_view rawValue(DiskModel::Scope scope);

}  // namespace ostrel
