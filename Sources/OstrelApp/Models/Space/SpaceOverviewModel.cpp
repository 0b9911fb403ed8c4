#include "OstrelApp/Models/Space/SpaceOverviewModel.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <map>
#include <utility>

namespace ostrel {

SpaceOverviewModel::SpaceOverviewModel(Parts parts) : parts_(std::move(parts)) {
  if (parts_.home.empty()) parts_.home = SystemPaths::home().native();
  if (parts_.cacheURL.empty()) parts_.cacheURL = SpaceOverview::cacheURL();
  if (!parts_.measure) {
    parts_.measure = [](const std::string& home, const SpaceOverview::EntryCallback& onEntry,
                        const std::shared_ptr<ScanCancellation>& cancellation) {
      return SpaceOverview::measure(home, nullptr, onEntry, cancellation, true);
    };
  }
  if (!parts_.measureSpace) {
    const std::string home = parts_.home;
    parts_.measureSpace = [home] { return DiskSpaceSnapshot::measure(home); };
  }
  if (!parts_.cached) {
    MonitorLoop& main = parts_.main;
    parts_.cached = [&main, cache = parts_.cacheURL] { return SpaceOverview::cached(cache, Date(main.now()), true); };
  }
  queue_ = parts_.makeQueue("dev.ostrel.app.space-overview");
  filesQueue_ = parts_.makeQueue("dev.ostrel.app.space-overview.files");
  // The cache lies in the home and the reading asks the home's volume, which the main thread never
  // asks.
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  filesQueue_->async([this, alive, &main, cached = parts_.cached, measureSpace = parts_.measureSpace] {
    auto record = cached();
    auto space = measureSpace();
    main.onMain([this, alive, record = std::move(record), space = std::move(space)]() mutable {
      if (alive.lock()) finishLoad(std::move(record), std::move(space));
    });
  });
}

void SpaceOverviewModel::finishLoad(std::optional<std::pair<SpaceOverview, Date>> cached,
                                    std::optional<DiskSpaceSnapshot> space) {
  loading_ = false;
  loaded_ = true;
  // A reading taken since is the fresher one.
  if (!diskSpace_) diskSpace_ = std::move(space);
  if (cached && !overview_ && !invalidatedBeforeLoad_) {
    overview_ = std::move(cached->first);
    measuredAt_ = cached->second;
  }
  observers_.notify();
  if (std::exchange(lookWhenLoaded_, false)) measureIfStale();
}

void SpaceOverviewModel::readSpace() {
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  filesQueue_->async([this, alive, &main, measureSpace = parts_.measureSpace] {
    auto space = measureSpace();
    main.onMain([this, alive, space = std::move(space)]() mutable {
      if (!alive.lock()) return;
      diskSpace_ = std::move(space);
      observers_.notify();
    });
  });
}

SpaceOverviewModel::~SpaceOverviewModel() {
  life_.reset();
  if (cancellation_) cancellation_->cancel();
  queue_.reset();
}

std::string SpaceOverviewModel::languageCode() {
  return std::string(rawValue(L10n::current()));
}

std::vector<SpaceOverview::Entry> SpaceOverviewModel::entries() const {
  const std::vector<SpaceOverview::Entry> stored =
      overview_ ? overview_->entries : std::vector<SpaceOverview::Entry>{};
  if (measuring_ || stopped_) return merging(stored, partial_);
  return stored;
}

std::vector<SpaceOverview::Entry> SpaceOverviewModel::merging(
    const std::vector<SpaceOverview::Entry>& measured, const std::vector<SpaceOverview::Entry>& updates) {
  std::map<std::string, SpaceOverview::Entry> byID;
  for (const auto& entry : measured) byID[entry.id] = entry;
  for (const auto& entry : updates) byID[entry.id] = entry;
  std::vector<SpaceOverview::Entry> result;
  result.reserve(byID.size());
  for (auto& [id, entry] : byID) result.push_back(std::move(entry));
  std::stable_sort(result.begin(), result.end(),
                   [](const SpaceOverview::Entry& a, const SpaceOverview::Entry& b) {
                     if (a.bytes != b.bytes) return a.bytes > b.bytes;
                     return a.id < b.id;
                   });
  return result;
}

void SpaceOverviewModel::acceptEntry(const SpaceOverview::Entry& entry) {
  const auto stored = std::find_if(partial_.begin(), partial_.end(),
                                   [&](const SpaceOverview::Entry& each) { return each.id == entry.id; });
  if (stored == partial_.end()) {
    partial_.push_back(entry);
  } else {
    if (stored->complete == true && entry.complete == false) return;
    if (entry.measuredLocations.value_or(0) < stored->measuredLocations.value_or(0)) return;
    *stored = entry;
  }
  observers_.notify();
}

void SpaceOverviewModel::measure() {
  if (measuring_) return;
  readSpace();
  const std::uint64_t generation = ++generation_;
  measuring_ = true;
  measurementLanguage_ = languageCode();
  restartAfterCurrent_ = false;
  left_ = false;
  measureOnReturn_ = false;
  stopping_ = false;
  stopped_ = false;
  partial_.clear();
  auto token = std::make_shared<ScanCancellation>();
  cancellation_ = token;
  observers_.notify();

  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  // Each streamed row reaches the model as a task of its own, taken only while the run is still
  // the model's, holds the model's own token and that token is not cancelled.
  SpaceOverview::EntryCallback onEntry = [this, alive, &main, generation,
                                          token](const SpaceOverview::Entry& row) {
    main.onMain([this, alive, generation, token, row] {
      if (!alive.lock()) return;
      if (generation_ != generation || cancellation_ != token || token->isCancelled()) return;
      acceptEntry(row);
    });
  };
  queue_->async(
      [this, alive, &main, generation, token, onEntry, measure = parts_.measure, home = parts_.home] {
        SpaceOverview result = measure(home, onEntry, token);
        main.onMain([this, alive, generation, result = std::move(result)]() mutable {
          if (alive.lock()) endRun(generation, std::move(result));
        });
      });
}

void SpaceOverviewModel::endRun(std::uint64_t generation, SpaceOverview result) {
  if (generation_ != generation) return;  // a newer run or an invalidation took over
  filesQueue_->async([result, cache = parts_.cacheURL] { result.save(cache); });
  bool restart = restartAfterCurrent_;
  restartAfterCurrent_ = false;
  const bool cancelled = result.cancelled.value_or(false);
  const bool left = std::exchange(left_, false);
  std::optional<SpaceOverview> finished;
  if (!cancelled) {
    // A run that finished while the language changed is a measurement all the same: it is
    // re-worded into the language in force rather than thrown away.
    if (result.language && *result.language == languageCode())
      finished = std::move(result);
    else if (auto localized = result.localizedForCurrentLanguage())
      finished = std::move(*localized);
  }
  if (finished) {
    overview_ = std::move(finished);
    readSpace();
    measuredAt_ = overview_->measuredAt;
    restart = false;
  } else if (cancelled && left) {
    // Cut short because the page went, not stopped by anyone: nothing is shown as stopped, and the
    // page measures again when it is back (at once when it already is).
    partial_.clear();
    stopped_ = false;
    measureOnReturn_ = !restart;
  } else if (!result.language || *result.language != languageCode()) {
    // Stopped for the language change (a restart follows), stopped by the user in another
    // language, or finished but impossible to re-word (measured again at once).
    partial_.clear();
    if (!cancelled) restart = true;
    stopped_ = !restart;
  } else {
    partial_ = std::move(result.entries);
    stopped_ = true;
  }
  measuring_ = false;
  stopping_ = false;
  cancellation_.reset();
  observers_.notify();
  if (restart) measure();
}

void SpaceOverviewModel::stop() {
  restartAfterCurrent_ = false;
  left_ = false;
  if (loading_) {
    loading_ = false;
    lookWhenLoaded_ = false;
    observers_.notify();
  }
  if (!measuring_) return;
  stopping_ = true;
  if (cancellation_) cancellation_->cancel();
  observers_.notify();
}

void SpaceOverviewModel::leave() {
  restartAfterCurrent_ = false;
  lookWhenLoaded_ = false;
  ++looks_;
  if (!measuring_) return;
  left_ = true;
  stopping_ = true;
  if (cancellation_) cancellation_->cancel();
  observers_.notify();
}

void SpaceOverviewModel::invalidateAfterCleanup() {
  ++generation_;
  if (!loaded_) invalidatedBeforeLoad_ = true;
  if (cancellation_) cancellation_->cancel();
  cancellation_.reset();
  restartAfterCurrent_ = false;
  left_ = false;
  measureOnReturn_ = false;
  measurementLanguage_.reset();
  measuring_ = false;
  stopping_ = false;
  stopped_ = false;
  overview_.reset();
  measuredAt_.reset();
  partial_.clear();
  observers_.notify();
  readSpace();
}

void SpaceOverviewModel::discardIncompatibleResults() {
  if (!overview_ || overview_->language == languageCode()) return;
  if (auto localized = overview_->localizedForCurrentLanguage()) {
    overview_ = std::move(*localized);
  } else {
    overview_.reset();
    measuredAt_.reset();
  }
  partial_.clear();
  stopped_ = false;
  observers_.notify();
}

void SpaceOverviewModel::measureIfStale() {
  if (!loaded_) {
    lookWhenLoaded_ = true;
    return;
  }
  // The reading and the removal marker beside the cache are files: read on the files' queue, the
  // rest follows here.
  const std::uint64_t look = ++looks_;
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  filesQueue_->async([this, alive, &main, look, measuredAt = measuredAt_, checked = overview_.has_value(),
                      cache = parts_.cacheURL, measureSpace = parts_.measureSpace] {
    auto space = measureSpace();
    const bool current = !checked || SpaceOverview::isCurrent(measuredAt, cache);
    main.onMain([this, alive, look, space = std::move(space), current, measuredAt]() mutable {
      if (alive.lock()) afterLook(look, std::move(space), current, measuredAt);
    });
  });
}

void SpaceOverviewModel::afterLook(std::uint64_t look, std::optional<DiskSpaceSnapshot> space, bool current,
                                   std::optional<Date> measuredAt) {
  diskSpace_ = std::move(space);
  observers_.notify();
  if (look != looks_) return;  // the page left, or looked again, since
  if (overview_ && !current && measuredAt_ == measuredAt) invalidateAfterCleanup();
  discardIncompatibleResults();
  if (measuring_) {
    // Back before the run that leave() cut short has ended: a new one follows it.
    if (left_) restartAfterCurrent_ = true;
    if (measurementLanguage_ == languageCode()) return;
    restartAfterCurrent_ = true;
    if (cancellation_) cancellation_->cancel();
    return;
  }
  if (measureOnReturn_) {
    measure();
    return;
  }
  if (stopped_) return;
  if (!measuredAt_) {
    measure();
    return;
  }
  const double age = secondsSince1970(Date(parts_.main.now())) - secondsSince1970(*measuredAt_);
  if (age > 3600) measure();
}

}  // namespace ostrel
