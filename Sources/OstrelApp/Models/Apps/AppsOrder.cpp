#include "OstrelApp/Models/Apps/AppsOrder.h"

#include "CleanKit/Model/Saturating.h"
#include "OstrelApp/Models/Views/TextSearch.h"

#include <algorithm>
#include <iterator>

namespace ostrel {

namespace {

// The app's own folder, or what lies in it. (Asked for every leftover of every app each time the
// list changes: it makes no string.)
bool insideTheApp(const InstalledApp& app, const AppLeftover& leftover) {
  const std::string& path = leftover.path;
  return path.starts_with(app.path) && (path.size() == app.path.size() || path[app.path.size()] == '/');
}

}  // namespace

std::int64_t AppsOrder::takenLeftoverBytes(const InstalledApp& app) {
  std::int64_t bytes = 0;
  // What lies in the app's own folder is counted in its size already.
  for (const AppLeftover& leftover : app.leftovers)
    if (!leftover.staysUnlessTicked() && !insideTheApp(app, leftover)) bytes = saturatingAdd(bytes, leftover.bytes);
  return bytes;
}

std::int64_t AppsOrder::ownBytesTaken(const InstalledApp& app) {
  // The app's folder, when no record of its install proves it, stays unless ticked, and so does
  // what of it the record does not list; the folder's size holds them.
  std::int64_t bytes = app.bytes;
  for (const AppLeftover& leftover : app.leftovers) {
    if (!leftover.staysUnlessTicked() || !insideTheApp(app, leftover)) continue;
    if (leftover.path == app.path) return 0;
    bytes -= std::min(bytes, leftover.bytes);
  }
  return bytes;
}

std::int64_t AppsOrder::total(const InstalledApp& app) {
  return saturatingAdd(ownBytesTaken(app), takenLeftoverBytes(app));
}

bool AppsOrder::before(std::size_t a, std::size_t b) const {
  if (entries_[a].total != entries_[b].total) return entries_[a].total > entries_[b].total;
  return a < b;
}

std::optional<std::size_t> AppsOrder::position(const std::string& path) const {
  auto found = positions_.find(path);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

void AppsOrder::forget(std::size_t index) {
  auto found = positions_.find(entries_[index].path);
  if (found != positions_.end() && found->second == index) positions_.erase(found);
}

void AppsOrder::orderAll() {
  shown_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].matches) shown_.push_back(i);
  std::sort(shown_.begin(), shown_.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
  lastPlaced_ = shown_.size();
}

const std::vector<std::size_t>& AppsOrder::update(const std::vector<InstalledApp>& apps,
                                                  std::string_view search) {
  std::string query = TextSearch::trimmed(search);
  const bool newQuery = !ordered_ || query != query_;
  if (newQuery) {
    query_ = std::move(query);
    foldedQuery_ = TextSearch::folded(query_);
  }
  const bool newLength = apps.size() != entries_.size();
  for (std::size_t i = apps.size(); i < entries_.size(); ++i) forget(i);
  entries_.resize(apps.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const InstalledApp& app = apps[i];
    Entry& entry = entries_[i];
    const bool texts = entry.path != app.path || entry.name != app.name || entry.bundleID != app.bundleID;
    if (texts) {
      forget(i);
      positions_[app.path] = i;
      entry.path = app.path;
      entry.name = app.name;
      entry.bundleID = app.bundleID;
      entry.folded = TextSearch::folded(app.name + " " + app.bundleID.value_or(""));
    }
    if (texts || newQuery) entry.matches = TextSearch::containsFolded(entry.folded, foldedQuery_);
    const std::int64_t total = AppsOrder::total(app);
    if (texts || total != entry.total) {
      entry.total = total;
      changed.push_back(i);
    }
  }
  if (newQuery || newLength) {
    ordered_ = true;
    orderAll();
    return shown_;
  }
  lastPlaced_ = 0;
  if (changed.empty()) return shown_;
  // The changed entries leave their places and come back, ordered among themselves, merged into
  // the others, which keep their order.
  std::vector<char> moving(entries_.size(), 0);
  for (std::size_t i : changed) moving[i] = 1;
  std::erase_if(shown_, [&](std::size_t i) { return moving[i] != 0; });
  std::erase_if(changed, [&](std::size_t i) { return !entries_[i].matches; });
  const auto order = [this](std::size_t a, std::size_t b) { return before(a, b); };
  std::sort(changed.begin(), changed.end(), order);
  std::vector<std::size_t> merged;
  merged.reserve(shown_.size() + changed.size());
  std::merge(shown_.begin(), shown_.end(), changed.begin(), changed.end(), std::back_inserter(merged), order);
  shown_ = std::move(merged);
  lastPlaced_ = changed.size();
  return shown_;
}

}  // namespace ostrel
