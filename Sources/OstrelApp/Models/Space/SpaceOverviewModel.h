#pragma once

#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The model behind "Where your disk space is": the last finished overview of the startup disk
// (from the cache or the last run that ended normally), a live free-space reading of the home
// folder's volume, and while a measurement runs (or after one was stopped) the rows streamed so
// far, laid over the earlier results. It starts, stops and restarts measurements, drops its
// results after a removal elsewhere in the application, and never shows results of another
// language as current. Every member is used on the main thread; observers run after each change.
class SpaceOverviewModel {
 public:
  using Measure =
      std::function<SpaceOverview(const std::string& home, const SpaceOverview::EntryCallback& onEntry,
                                  const std::shared_ptr<ScanCancellation>& cancellation)>;

  struct Parts {
    MonitorLoop& main;       // the main thread and the clock
    QueueFactory makeQueue;  // the queue measurements run on
    // Empty members take the cleaning library's own for `home` (SystemPaths::home() when empty).
    std::string home = {};
    std::filesystem::path cacheURL = {};  // SpaceOverview::cacheURL()
    Measure measure = {};                 // SpaceOverview::measure in its low-priority mode
    std::function<std::optional<DiskSpaceSnapshot>()> measureSpace = {};  // the home folder's volume
    // SpaceOverview::cached of `cacheURL` at the main clock's time, re-worded when it can be.
    std::function<std::optional<std::pair<SpaceOverview, Date>>()> cached = {};
  };

  // Starts reading the cached overview and a first free-space reading off the main thread: until
  // they have come, `measuring` (without rows), and a measureIfStale() waits for them.
  explicit SpaceOverviewModel(Parts parts);
  ~SpaceOverviewModel();
  SpaceOverviewModel(const SpaceOverviewModel&) = delete;
  SpaceOverviewModel& operator=(const SpaceOverviewModel&) = delete;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  // Published state.
  const std::optional<DiskSpaceSnapshot>& diskSpace() const { return diskSpace_; }
  const std::optional<SpaceOverview>& overview() const { return overview_; }
  const std::optional<Date>& measuredAt() const { return measuredAt_; }
  const std::vector<SpaceOverview::Entry>& partial() const { return partial_; }
  // A run is on, or the cached overview is still being read.
  bool measuring() const { return measuring_ || loading_; }
  bool stopping() const { return stopping_; }
  bool stopped() const { return stopped_; }

  // The rows the page shows: while measuring or stopped, the overview's rows with the streamed
  // ones laid over them (largest first); otherwise the overview's rows as stored.
  std::vector<SpaceOverview::Entry> entries() const;

  // Starts a run unless one is running (or stopping).
  void measure();
  // Asks the running run to stop (it then ends stopped, its rows on show) and drops a pending
  // restart; while the cache is read, the page stops showing it as measuring.
  void stop();
  // The page left the screen (or the window closed, or the user went to a cleanup): the running
  // run is cancelled as by stop(), but nobody asked for its end, so it is not left stopped: its
  // streamed rows are dropped, the earlier results stay as they were, and the page measures again
  // when it comes back (also when it comes back before the run has ended).
  void leave();
  // When the page comes on screen: a fresh reading; results a removal made stale are dropped,
  // results of another language re-worded or dropped; a run of another language restarts; and a
  // run starts when there are no results or they are more than an hour old (not after a stop), or
  // when leave() cut the last one short.
  void measureIfStale();
  // Drops every result and orphans a running run; the next measureIfStale() measures again.
  void invalidateAfterCleanup();
  // Re-words an overview of another language, or drops it when that cannot be done.
  void discardIncompatibleResults();
  // Merges a streamed row into `partial`: a complete row is not replaced by an incomplete one,
  // nor a row by one with fewer measured locations.
  void acceptEntry(const SpaceOverview::Entry& entry);
  // The measured rows with the updates laid over them by id (the later of repeated ids wins),
  // largest first, equal sizes by id.
  static std::vector<SpaceOverview::Entry> merging(const std::vector<SpaceOverview::Entry>& measured,
                                                   const std::vector<SpaceOverview::Entry>& updates);

  static std::string languageCode();

 private:
  void endRun(std::uint64_t generation, SpaceOverview result);
  // Takes the cached overview unless a run or a removal has come since, then does what a
  // measureIfStale() asked meanwhile.
  void finishLoad(std::optional<std::pair<SpaceOverview, Date>> cached, std::optional<DiskSpaceSnapshot> space);
  // A fresh free-space reading, taken on the files' queue (the home's volume may not answer).
  void readSpace();
  // The rest of measureIfStale() once the reading and the cache's marker have been read: `current`
  // whether the results measured at `measuredAt` are still valid.
  void afterLook(std::uint64_t look, std::optional<DiskSpaceSnapshot> space, bool current,
                 std::optional<Date> measuredAt);

  Parts parts_;
  std::unique_ptr<SerialQueue> queue_;
  // The cache's reading and writing, the free-space readings and the marker's checks, in order.
  std::unique_ptr<SerialQueue> filesQueue_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  Observers observers_;
  std::optional<DiskSpaceSnapshot> diskSpace_;
  std::optional<SpaceOverview> overview_;
  std::optional<Date> measuredAt_;
  std::vector<SpaceOverview::Entry> partial_;
  bool measuring_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  std::shared_ptr<ScanCancellation> cancellation_;
  std::optional<std::string> measurementLanguage_;
  bool restartAfterCurrent_ = false;
  // leave() cancelled the running run; and, once it ended, that it is to be measured again.
  bool left_ = false;
  bool measureOnReturn_ = false;
  // The identity of the current run: every start and every invalidation takes the next number.
  std::uint64_t generation_ = 0;
  // The cache is being read (shown as measuring); its answer has come; a measureIfStale() waits
  // for it; a removal came first.
  bool loading_ = true;
  bool loaded_ = false;
  bool lookWhenLoaded_ = false;
  bool invalidatedBeforeLoad_ = false;
  // The latest measureIfStale(): a leave() or a newer look makes an older answer's rest void.
  std::uint64_t looks_ = 0;
};

}  // namespace ostrel
