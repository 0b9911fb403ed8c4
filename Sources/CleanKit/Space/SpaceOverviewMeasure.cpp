// The space overview's measurement: the spots measured unit by unit by a small pool of workers,
// rows streamed to the caller, and the record assembled at the end.

#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Scanners/Simulators.h"
#include "CleanKit/Shell/Shell.h"
#include "CleanKit/Space/SpaceLens.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/VirtualFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace ostrel {
namespace {

using Entry = SpaceOverview::Entry;
using Spot = SpaceOverview::Spot;

constexpr std::uint64_t emitEvery = 250'000'000;  // nanoseconds between streamed rows of one spot

// The steady clock never steps back, so subtracting an earlier reading from a later one cannot
// wrap below zero in unsigned arithmetic.
std::uint64_t uptimeNanoseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The progress of one spot during a run.
struct MeasurementState {
  Spot spot;
  // The listed places that could be stat'ed and are neither left mounts nor kernel views; a place
  // measured through its entries still counts as one root here.
  std::vector<std::string> roots;
  std::vector<std::string> paths;  // the units
  // Stays false when the token stopped the planning. Such a row can never be complete, even if
  // every unit listed so far gets measured.
  bool planned = false;
  std::int64_t done = 0;
  // Starts with the own blocks of folders that were split into entries; each measured unit then
  // adds its allocated size.
  std::int64_t bytes = 0;
  // Largest first and cut to the spot's child limit. Units cut from the list still count in
  // `bytes`, so the children may add up to less than the row.
  std::vector<Entry> kids;
  std::vector<Entry> mounts;  // mount points among its places, shown and never measured
  std::vector<std::string> denied;
  // Zero means no row has been streamed yet, which lets the first measured unit through at once.
  std::uint64_t lastEmission = 0;

  // Copies the state into a row. While workers run, the caller must hold the lock, because `kids`,
  // `bytes` and `done` change together.
  Entry entry() const {
    Entry row;
    row.id = spot.id;
    row.title = spot.title;
    // With two or more existing places no single path would be true for the row. A spot listing
    // three places of which one exists still gets that one.
    if (roots.size() == 1) row.path = roots.front();
    row.bytes = bytes;
    row.children = kids;
    // Mount rows come after the measured children and are not subject to the child limit; their
    // size is zero.
    row.children.insert(row.children.end(), mounts.begin(), mounts.end());
    row.note = spot.note;
    // A planned spot without units compares 0 with 0 and is therefore complete from the start.
    row.complete = planned && done == static_cast<std::int64_t>(paths.size());
    row.measuredLocations = done;
    row.totalLocations = static_cast<std::int64_t>(paths.size());
    row.action = spot.action;
    return row;
  }
};

// Position in the measurement order, 0 for "trash" up to 6 for "apps". Every other id shares 7, so
// the stable sort keeps those spots in the order the caller gave them.
int rank(const std::string& id) {
  static const std::vector<std::string> order = {"trash",    "temp",      "homebrew", "caches",
                                                 "projects", "developer", "apps"};
  const auto found = std::find(order.begin(), order.end(), id);
  return found == order.end() ? 7 : static_cast<int>(found - order.begin());
}

// The lower-cased extension of the last path component: "/a/Foo.APP" gives "app". "/a.b/c" gives
// nothing because its dot lies before the last slash, and so does a name ending in a dot.
std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return "";
  std::string extension = path.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 names can be where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The mounts the overview leaves alone, read from the mount table before any place is touched:
// every mount point in the home (a bind mount there would count a folder twice, and nothing mounted
// there is the home's disk), and every network or FUSE mount point (which may not answer).
class LeftMounts {
 public:
  // Points are kept relative to "/", which is why rowsBelow() puts the slash back in front of
  // them.
  explicit LeftMounts(const std::string& home) : home_(home), all_("/") {}

  // The row for a place that is such a mount point, or nothing.
  std::optional<Entry> row(const std::string& path) const {
    const MountsBelow::Point* point = all_.at(path);
    if (point == nullptr || !left(path, *point)) return std::nullopt;
    return rowOf(path, *point);
  }

  // The rows of such mount points below a place that is measured (whose walk leaves them out),
  // those inside another one left out.
  std::vector<Entry> rowsBelow(const std::string& place) const {
    std::vector<Entry> rows;
    std::vector<std::string> taken;
    for (const MountsBelow::Point& point : all_.points()) {  // outermost first
      const std::string path = "/" + point.relative;
      // The added slash keeps siblings apart: "/home/ab" does not count as lying below "/home/a".
      if (!path.starts_with(place + "/") || !left(path, point)) continue;
      // Looking only at earlier points is enough because outer mounts come first: once "/mnt/a" is
      // taken, "/mnt/a/b" is dropped.
      if (std::any_of(taken.begin(), taken.end(),
                      [&](const std::string& above) { return path.starts_with(above + "/"); }))
        continue;
      taken.push_back(path);
      rows.push_back(rowOf(path, point));
    }
    return rows;
  }

 private:
  bool left(const std::string& path, const MountsBelow::Point& point) const {
    // The home folder itself does not match the prefix, so a home on its own local partition is
    // still measured. Local mounts outside the home are measured too.
    return path.starts_with(home_ + "/") || point.kind != MountsBelow::Kind::local;
  }

  // Sets neither a size nor `complete`, so the row adds nothing to any total and makes no claim of
  // having been measured.
  Entry rowOf(const std::string& path, const MountsBelow::Point& point) const {
    Entry entry;
    entry.id = path;
    entry.title = tr("%1$@ — %2$@, not measured", SpaceOverview::displayTitle(path, home_),
                     SpaceLens::mountKind(point.mount.type));
    entry.path = path;
    return entry;
  }

  std::string home_;
  MountsBelow all_;
};

// Turns a spot into units of work without measuring them. Places are sorted out in turn: mounts to
// leave alone, places that cannot be read or are missing, kernel views, and the rest, which become
// one unit or one unit per entry.
MeasurementState plan(const Spot& spot, const std::shared_ptr<ScanCancellation>& token,
                      const LeftMounts& left) {
  // Folders with these extensions appear to the user as a single item, so they stay one unit even
  // when the spot asks for expansion.
  static const std::set<std::string> packages = {"app",           "bundle",       "framework",
                                                 "photoslibrary", "musiclibrary", "tvlibrary"};
  MeasurementState state;
  state.spot = spot;
  bool stopped = false;
  for (const std::string& path : spot.paths) {
    if (token && token->isCancelled()) {
      stopped = true;
      break;
    }
    // Must come before the stat below: touching a network or FUSE mount that does not answer could
    // block the planning.
    if (std::optional<Entry> mount = left.row(path)) {
      state.mounts.push_back(std::move(*mount));
      continue;
    }
    struct stat status {};
    if (!FS::statusOf(path, status)) {
      // A failed stat alone does not tell a missing place from a forbidden one. The footprint's
      // denied flag does; a place that is merely missing is skipped silently.
      if (FS::footprint(path, token).denied) state.denied.push_back(path);
      continue;
    }
    // The kernel's views (/proc, /sys...) are no disk space and are never walked.
    if (VirtualFileSystem::contains(path)) continue;
    state.roots.push_back(path);
    std::vector<std::string> units;
    if (spot.expand && spot.children > 0 && S_ISDIR(status.st_mode) &&
        !packages.contains(extensionOf(path))) {
      units = FS::children(path);
      // The position in this list decides in which sweep a unit is measured, so sorting makes the
      // order independent of how the file system lists names.
      std::sort(units.begin(), units.end());
    }
    // Covers places that are not expanded as well as expanded folders whose listing came back
    // empty; the place is then measured whole.
    if (units.empty()) {
      units.push_back(path);
    } else {
      // Measured through its entries, the folder's own blocks (its list of names) count here, as
      // `du` counts them.
      state.bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
    }
    for (std::string& unit : units) {
      if (std::optional<Entry> mount = left.row(unit)) {
        state.mounts.push_back(std::move(*mount));
        continue;
      }
      // Reads the unit's path, so it has to run before the path is moved into the list.
      for (Entry& mount : left.rowsBelow(unit)) state.mounts.push_back(std::move(mount));
      state.paths.push_back(std::move(unit));
    }
  }
  // The token is asked once more because it may have been set while the last place was being
  // listed, which could have cut its units short.
  state.planned = !stopped && !(token && token->isCancelled());
  return state;
}

}  // namespace

// For example, 1 core gives 1 worker, 6 cores give 3, and 16 cores give 4.
int SpaceOverview::measurementWidth(int cores) {
  return cores < 2 ? 1 : std::min(cores / 2, 4);
}

SpaceOverview SpaceOverview::measure(const std::string& home, const ProgressCallback& onProgress,
                                     const EntryCallback& onEntry,
                                     const std::shared_ptr<ScanCancellation>& cancellation,
                                     bool lowPriority) {
  std::error_code error;
  // With an error code the call returns an empty path on failure instead of throwing; the fallback
  // to "/" below then applies.
  const std::string temporary = std::filesystem::temp_directory_path(error).string();
  std::string userTemp = std::filesystem::path(temporary).parent_path().string();
  if (userTemp.empty()) userTemp.push_back('/');
  const std::string dataVolume = SystemPaths::system("/System/Volumes/Data").string();
  struct stat status {};
  const std::string dataRoot = FS::statusOf(dataVolume, status) && S_ISDIR(status.st_mode)
                                   ? dataVolume
                                   : SystemPaths::root().string();
  // Simulators exist only where the other desktop's developer tools do: Linux has no simulator tool.
  return measure(home, spots(home, dataRoot, userTemp, projectRoots(home), homebrewPrefix(dataRoot, home)),
                 otherDesktopLayout(), true, onProgress, onEntry, cancellation, lowPriority,
                 [](const std::string& path, const std::shared_ptr<ScanCancellation>& token) {
                   return FS::footprint(path, token);
                 });
}

// Plans all spots on the calling thread, lets the workers measure them, then waits and assembles
// the record. The queued tasks hold references to locals and to the callbacks, so both queues must
// be drained before this returns.
SpaceOverview SpaceOverview::measure(const std::string& home, const std::vector<Spot>& spots,
                                     bool includeRuntimes, bool includeVolumes,
                                     const ProgressCallback& onProgress, const EntryCallback& onEntry,
                                     const std::shared_ptr<ScanCancellation>& cancellation, bool lowPriority,
                                     const Footprint& footprint) {
  const auto cancelled = [&] { return cancellation && cancellation->isCancelled(); };
  const auto started = std::chrono::steady_clock::now();
  // Wall-clock time is taken at the start so that a removal during the run leaves a later marker
  // and makes this record stale. The duration uses the steady clock, which clock changes do not
  // affect.
  const Date startedAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
  SpaceOverview result;
  result.language = std::string(rawValue(L10n::current()));

  // The volume as `df` shows it. Blocks the file system keeps back for the administrator count as
  // neither used nor free, so that they are not taken for space some folder hides.
  if (const auto volume = DiskSpaceSnapshot::measure(home)) {
    result.capacity = volume->capacityBytes;
    result.free = volume->availableBytes;
    result.used = volume->usedBytes;
  }
  // This system keeps no separate "available for important use" figure: it is the free space.
  const std::int64_t important = result.free;

  std::vector<MeasurementState> states;
  const LeftMounts left(home);
  for (const Spot& spot : spots) states.push_back(plan(spot, cancellation, left));

  std::mutex lock;  // guards the states, the cursor and the runtimes slot
  const auto quality =
      lowPriority ? OperationQueue::QualityOfService::background : OperationQueue::QualityOfService::utility;
  OperationQueue results(1, quality);  // "dev.ostrel.overview.results": one row at a time, in order
  // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
  OperationQueue operations(
      measurementWidth(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))), quality);
  const bool timing = std::getenv("OSTREL_CLEAN_TIMING") != nullptr;
  std::optional<Entry> runtimesRow;

  // Takes the row by value, so the results thread works on a snapshot and needs no lock. Workers
  // call it while holding the lock, which queues the rows of a spot in the order of their
  // progress.
  const auto hand = [&](Entry row) {
    results.add([row = std::move(row), &onEntry, &onProgress] {
      if (onEntry) onEntry(row);
      if (row.complete == true && onProgress) onProgress(row.title);
    });
  };

  if (includeRuntimes) {
    // Shares the queue with the workers and is added first, so it occupies one of their slots
    // until the tool has answered.
    operations.add([&] {
      if (cancelled()) return;
      const auto [exit, output] = Shell::exec({"xcrun", "simctl", "runtime", "list", "-j"}, 30, cancellation);
      const auto runtimes = exit == 0 ? Simulators::decodeRuntimes(output) : std::nullopt;
      if (runtimes) {
        std::vector<Entry> rows;
        std::int64_t total = 0;
        for (const Simulators::Runtime& runtime : *runtimes) {
          Entry row;
          row.id = "runtime/" + runtime.identifier;
          row.title = Simulators::runtimeName(runtime.runtimeIdentifier, runtime.version);
          row.bytes = runtime.sizeBytes.value_or(0);
          // `deletable` is optional: only an explicit false suppresses the advice, an unknown
          // value does not.
          if (runtime.deletable != false) row.action = "xcrun simctl runtime delete " + runtime.identifier;
          total += row.bytes;
          rows.push_back(std::move(row));
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });
        if (cancelled()) return;
        if (total >= 1) {
          Entry row;
          row.id = "simulator-runtimes";
          row.title = tr("Simulator runtimes");
          row.bytes = total;
          row.children = std::move(rows);
          row.note = tr(
              otherDesktopOnly("separate disk images; remove unused ones with xcrun simctl runtime delete"));
          {
            std::lock_guard guard(lock);
            runtimesRow = row;
          }
          // The lock is released before the callback runs, so a slow caller does not hold up the
          // workers.
          if (onEntry) onEntry(row);
        }
      }
      if (onProgress) onProgress(tr("Simulator runtimes"));
    });
  }

  std::vector<std::size_t> order(states.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return rank(states[a].spot.id) < rank(states[b].spot.id);
  });
  for (const std::size_t index : order) {
    // No worker ever visits a spot without units, so its finished row has to be handed out here.
    if (states[index].planned && states[index].paths.empty()) hand(states[index].entry());
  }

  std::size_t largest = 0;
  for (const MeasurementState& state : states) largest = std::max(largest, state.paths.size());
  std::size_t pass = 0;
  std::size_t position = 0;
  // Hands out units in sweeps across the spots. With spot A of three units and spot B of one, the
  // order is A1, B1, A2, A3, so every spot shows a first figure early instead of waiting for a
  // large one to finish.
  const auto worker = [&] {
    while (!cancelled()) {
      // The next unit: the first unit of every spot in measurement order, then the second, ...
      std::size_t spotIndex = 0;
      std::size_t unitIndex = 0;
      {
        std::lock_guard guard(lock);
        bool found = false;
        while (!found) {
          // Also ends the loop at once when no spot has units, which keeps `order` from being
          // indexed when it is empty.
          if (pass >= largest) return;
          // Kept before the cursor moves: taking the last spot already raises `pass`, but that
          // spot still belongs to the current sweep.
          const std::size_t sweep = pass;
          spotIndex = order[position];
          if (++position >= order.size()) {
            position = 0;
            ++pass;
          }
          if (states[spotIndex].paths.size() > sweep) {
            unitIndex = sweep;
            found = true;
          }
        }
      }
      if (cancelled()) return;
      // Read without the lock, as unit lists no longer change once planning is over. The footprint
      // itself also runs unlocked, so that workers measure in parallel.
      const std::string unit = states[spotIndex].paths[unitIndex];
      const auto unitStarted = std::chrono::steady_clock::now();
      const DiskFootprint measured = footprint(unit, cancellation);
      // A walk interrupted by the token may have counted only part of the unit, so its figure is
      // dropped and the unit stays not done.
      if (cancelled()) return;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - unitStarted).count();
      if (timing && seconds >= 1.0)
        std::fprintf(stderr, "overview: %.2fs %s, %lld files\n", seconds, unit.c_str(),
                     static_cast<long long>(measured.files));

      std::lock_guard guard(lock);
      MeasurementState& state = states[spotIndex];
      state.done += 1;
      state.bytes += measured.allocated;
      if (measured.denied && state.spot.reportsDenied) {
        struct stat status {};
        // Units owned by another user are expected to be unreadable and are not listed. If the
        // stat fails, the owner is unknown and the unit is listed.
        const bool othersOwn = FS::statusOf(unit, status) && status.st_uid != ::geteuid();
        if (!othersOwn) state.denied.push_back(unit);
      }
      if (state.spot.children > 0 && measured.allocated > 0) {
        Entry kid;
        kid.id = unit;
        kid.title = displayTitle(unit, home);
        kid.path = unit;
        kid.bytes = measured.allocated;
        kid.action = assetAction(unit);
        state.kids.push_back(std::move(kid));
        // With a limit of 3 and children of 9, 5 and 4, a new unit of 7 leaves 9, 7 and 5.
        std::stable_sort(state.kids.begin(), state.kids.end(),
                         [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });
        if (state.kids.size() > static_cast<std::size_t>(state.spot.children))
          state.kids.resize(static_cast<std::size_t>(state.spot.children));
      }
      const std::uint64_t now = uptimeNanoseconds();
      // The last unit is let through regardless of the interval; otherwise the caller might never
      // receive the complete row.
      if (state.lastEmission == 0 || state.done == static_cast<std::int64_t>(state.paths.size()) ||
          now - state.lastEmission >= emitEvery) {
        state.lastEmission = now;
        hand(state.entry());
      }
    }
  };
  for (int i = 0; i < operations.maxConcurrentOperations(); ++i) operations.add(worker);
  // The order of the two waits matters: workers add rows to the results queue, so it can only be
  // drained for good once they have ended.
  operations.waitUntilAllOperationsAreFinished();
  results.waitUntilAllOperationsAreFinished();

  // The set removes paths reported by more than one spot and leaves the list sorted.
  std::set<std::string> denied;
  for (const MeasurementState& state : states) denied.insert(state.denied.begin(), state.denied.end());

  std::optional<std::vector<ContainerVolume>> volumes;
  if (includeVolumes && !cancelled()) volumes = containerVolumes(home);

  std::vector<Entry> rows;
  for (const MeasurementState& state : states) {
    // After a cancelled run, spots with units of which none was measured are left out rather than
    // shown as empty.
    if (state.done >= 1 || (state.planned && state.paths.empty())) rows.push_back(state.entry());
  }
  if (runtimesRow) rows.push_back(*runtimesRow);
  // Read once so that the volume, swap, unattributed and overcount steps all follow the same
  // decision, even if the token is set in between.
  const bool stopped = cancelled();
  if (!stopped) {
    if (volumes) {
      for (Entry& row : volumeEntries(*volumes)) rows.push_back(std::move(row));
    } else if (std::optional<Entry> swapRow = swap()) {
      rows.push_back(std::move(*swapRow));
    }
  }
  std::int64_t total = 0;
  for (const Entry& row : rows) total += row.bytes;
  const std::int64_t used = result.used;
  // With 100 GB used and rows adding up to 80 GB, the extra row gets 20 GB. Rows that reach or
  // exceed the used space leave no remainder, so the row is omitted.
  if (!stopped && total < used) {
    Entry other;
    other.id = "other";
    other.title = tr("Not attributed to a folder");
    other.bytes = used - total;
    const int snapshots = includeVolumes ? localSnapshots() : 0;
    other.note =
        snapshots >= 1
            ? trCount(snapshots,
                      otherDesktopOnly("%1$@ local snapshot, APFS metadata and folders only macOS can "
                                       "read; Time Machine snapshots go away on their own as space "
                                       "is needed"),
                      otherDesktopOnly("%1$@ local snapshots, APFS metadata and folders only macOS can "
                                       "read; Time Machine snapshots go away on their own as space "
                                       "is needed"))
            : tr("APFS metadata and folders only macOS can read (Spotlight index, file "
                 "versions); not measured "
                 "one by one");
    rows.push_back(std::move(other));
  }
  // Sorted after the remainder is added, so that it too takes its place by size; rows of equal
  // size keep their order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });

  result.purgeable = std::max<std::int64_t>(important - result.free, 0);
  result.entries = std::move(rows);
  result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Asks the token again, so a cancellation during the volume or swap steps still marks the record
  // and keeps it out of the cache.
  result.cancelled = cancelled();
  result.measuredAt = startedAt;
  result.unreadable = std::vector<std::string>(denied.begin(), denied.end());
  // Up to 1 GB too much is tolerated and left unset. With 100 GB used, a total of 100.5 GB reports
  // nothing, while 103 GB reports 3 GB.
  if (!stopped && total > used + 1'000'000'000) result.overcounted = total - used;
  return result;
}

}  // namespace ostrel
