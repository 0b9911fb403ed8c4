// The space overview's measurement: the spots measured unit by unit by a small pool of workers,
// rows streamed to the caller, and the record assembled at the end.

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Shell/Shell.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/VirtualFileSystem.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace ostrel {
namespace {

using Entry = SpaceOverview::Entry;
using Spot = SpaceOverview::Spot;

constexpr std::uint64_t emitEvery = 250'000'000;  // nanoseconds between streamed rows of one spot

std::uint64_t uptimeNanoseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// A thread that runs handed-over work one piece at a time, in order ("dev.ostrel.overview.results").
class SerialQueue {
 public:
  SerialQueue() : thread_([this] { serve(); }) {}
  ~SerialQueue() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> work) {
    {
      std::lock_guard guard(lock_);
      work_.push_back(std::move(work));
    }
    wake_.notify_all();
  }

  // Returns once everything handed over before has run.
  void drain() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return work_.empty() && !running_; });
  }

 private:
  void serve() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      std::function<void()> next = std::move(work_.front());
      work_.pop_front();
      running_ = true;
      guard.unlock();
      next();
      guard.lock();
      running_ = false;
      if (work_.empty()) idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> work_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The progress of one spot during a run.
struct MeasurementState {
  Spot spot;
  std::vector<std::string> roots;
  std::vector<std::string> paths;  // the units
  bool planned = false;
  std::int64_t done = 0;
  std::int64_t bytes = 0;
  std::vector<Entry> kids;
  std::vector<std::string> denied;
  std::uint64_t lastEmission = 0;

  Entry entry() const {
    Entry row;
    row.id = spot.id;
    row.title = spot.title;
    if (roots.size() == 1) row.path = roots.front();
    row.bytes = bytes;
    row.children = kids;
    row.note = spot.note;
    row.complete = planned && done == static_cast<std::int64_t>(paths.size());
    row.measuredLocations = done;
    row.totalLocations = static_cast<std::int64_t>(paths.size());
    row.action = spot.action;
    return row;
  }
};

int rank(const std::string& id) {
  static const std::vector<std::string> order = {"trash",    "temp",      "homebrew", "caches",
                                                 "projects", "developer", "apps"};
  const auto found = std::find(order.begin(), order.end(), id);
  return found == order.end() ? 7 : static_cast<int>(found - order.begin());
}

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

MeasurementState plan(const Spot& spot, const std::shared_ptr<ScanCancellation>& token) {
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
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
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
      std::sort(units.begin(), units.end());
    }
    if (units.empty()) units.push_back(path);
    for (std::string& unit : units) state.paths.push_back(std::move(unit));
  }
  state.planned = !stopped && !(token && token->isCancelled());
  return state;
}

// One installed simulator runtime, as the simulator tool's runtime list gives it.
struct Runtime {
  std::string identifier;
  std::optional<std::string> version;
  std::optional<std::string> runtimeIdentifier;
  std::optional<std::int64_t> sizeBytes;
  std::optional<bool> deletable;
};

// "xcrun simctl runtime list -j": an object of runtime objects, in the object's order; nothing
// when a runtime lacks its identifier or a value has the wrong type.
//   {"A1B2": {"identifier": "A1B2", "version": "17.5", "runtimeIdentifier":
//             "com.apple.CoreSimulator.SimRuntime.iOS-17-5", "sizeBytes": 7340032000, "deletable": true}}
std::optional<std::vector<Runtime>> decodeRuntimes(const std::string& text) {
  try {
    const nlohmann::json document = nlohmann::json::parse(text);
    if (!document.is_object()) return std::nullopt;
    std::vector<Runtime> runtimes;
    for (const auto& [key, value] : document.items()) {
      using namespace JsonRead;
      Runtime runtime;
      runtime.identifier = string(required(value, "identifier"), "identifier");
      if (const auto* item = optional(value, "version")) runtime.version = string(*item, "version");
      if (const auto* item = optional(value, "runtimeIdentifier"))
        runtime.runtimeIdentifier = string(*item, "runtimeIdentifier");
      if (const auto* item = optional(value, "platformIdentifier")) string(*item, "platformIdentifier");
      if (const auto* item = optional(value, "lastUsedAt")) string(*item, "lastUsedAt");
      if (const auto* item = optional(value, "sizeBytes")) runtime.sizeBytes = int64(*item, "sizeBytes");
      if (const auto* item = optional(value, "deletable")) runtime.deletable = boolean(*item, "deletable");
      runtimes.push_back(std::move(runtime));
    }
    return runtimes;
  } catch (const std::exception&) {
    return std::nullopt;  // not the runtime list
  }
}

// The platform word of a runtime identifier ("...SimRuntime.iOS-17-5" gives "iOS"; none gives
// "Simulator"), then the version.
std::string runtimeName(const std::optional<std::string>& identifier,
                        const std::optional<std::string>& version) {
  std::string word = "Simulator";
  if (identifier) {
    const std::size_t dot = identifier->rfind('.');
    word = dot == std::string::npos ? *identifier : identifier->substr(dot + 1);
    word = word.substr(0, word.find('-'));
  }
  return version ? word + " " + *version : word;
}

// Work on a pool of at most `width` threads, taken in the order it was added.
void runOperations(const std::vector<std::function<void()>>& operations, int width, bool lowPriority) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    if (lowPriority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    for (std::size_t index; (index = next.fetch_add(1)) < operations.size();) operations[index]();
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < width; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int SpaceOverview::measurementWidth(int cores) {
  return cores < 2 ? 1 : std::min(cores / 2, 4);
}

SpaceOverview SpaceOverview::measure(const std::string& home, const ProgressCallback& onProgress,
                                     const EntryCallback& onEntry,
                                     const std::shared_ptr<ScanCancellation>& cancellation,
                                     bool lowPriority) {
  std::error_code error;
  const std::string temporary = std::filesystem::temp_directory_path(error).string();
  std::string userTemp = std::filesystem::path(temporary).parent_path().string();
  if (userTemp.empty()) userTemp = "/";
  const std::string dataVolume = SystemPaths::system("/System/Volumes/Data").string();
  struct stat status {};
  const std::string dataRoot = ::lstat(dataVolume.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
                                   ? dataVolume
                                   : SystemPaths::root().string();
  return measure(home, spots(home, dataRoot, userTemp, projectRoots(home)), true, true, onProgress, onEntry,
                 cancellation, lowPriority,
                 [](const std::string& path, const std::shared_ptr<ScanCancellation>& token) {
                   return FS::footprint(path, token);
                 });
}

SpaceOverview SpaceOverview::measure(const std::string& home, const std::vector<Spot>& spots,
                                     bool includeRuntimes, bool includeVolumes,
                                     const ProgressCallback& onProgress, const EntryCallback& onEntry,
                                     const std::shared_ptr<ScanCancellation>& cancellation, bool lowPriority,
                                     const Footprint& footprint) {
  const auto cancelled = [&] { return cancellation && cancellation->isCancelled(); };
  const auto started = std::chrono::steady_clock::now();
  const Date startedAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
  SpaceOverview result;
  result.language = std::string(rawValue(L10n::current()));

  // The volume as its users see it: what they may still write and what is written. Blocks the file
  // system keeps back for the administrator count in neither, so that they are not taken for
  // space some folder hides.
  struct statfs volume {};
  if (::statfs(home.c_str(), &volume) == 0) {
    const auto block = static_cast<std::int64_t>(volume.f_frsize);
    result.free = static_cast<std::int64_t>(volume.f_bavail) * block;
    result.capacity = result.free + static_cast<std::int64_t>(volume.f_blocks - volume.f_bfree) * block;
  }
  // This system keeps no separate "available for important use" figure: it is the free space.
  const std::int64_t important = result.free;

  std::vector<MeasurementState> states;
  for (const Spot& spot : spots) states.push_back(plan(spot, cancellation));

  std::mutex lock;  // guards the states, the cursor and the runtimes slot
  SerialQueue results;
  const int width = measurementWidth(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  const bool timing = std::getenv("OSTREL_CLEAN_TIMING") != nullptr;
  std::optional<Entry> runtimesRow;

  const auto hand = [&](Entry row) {
    results.async([row = std::move(row), &onEntry, &onProgress] {
      if (onEntry) onEntry(row);
      if (row.complete == true && onProgress) onProgress(row.title);
    });
  };

  std::vector<std::function<void()>> operations;
  if (includeRuntimes) {
    operations.push_back([&] {
      if (cancelled()) return;
      const auto [exit, output] = Shell::exec({"xcrun", "simctl", "runtime", "list", "-j"}, 30, cancellation);
      const std::optional<std::vector<Runtime>> runtimes = exit == 0 ? decodeRuntimes(output) : std::nullopt;
      if (runtimes) {
        std::vector<Entry> rows;
        std::int64_t total = 0;
        for (const Runtime& runtime : *runtimes) {
          Entry row;
          row.id = "runtime/" + runtime.identifier;
          row.title = runtimeName(runtime.runtimeIdentifier, runtime.version);
          row.bytes = runtime.sizeBytes.value_or(0);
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
          row.note = tr("separate disk images; remove unused ones with xcrun simctl runtime delete");
          {
            std::lock_guard guard(lock);
            runtimesRow = row;
          }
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
    if (states[index].planned && states[index].paths.empty()) hand(states[index].entry());
  }

  std::size_t largest = 0;
  for (const MeasurementState& state : states) largest = std::max(largest, state.paths.size());
  std::size_t pass = 0;
  std::size_t position = 0;
  const auto worker = [&] {
    while (!cancelled()) {
      // The next unit: the first unit of every spot in measurement order, then the second, ...
      std::size_t spotIndex = 0;
      std::size_t unitIndex = 0;
      {
        std::lock_guard guard(lock);
        bool found = false;
        while (!found) {
          if (pass >= largest) return;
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
      const std::string unit = states[spotIndex].paths[unitIndex];
      const auto unitStarted = std::chrono::steady_clock::now();
      const DiskFootprint measured = footprint(unit, cancellation);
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
        const bool othersOwn = ::lstat(unit.c_str(), &status) == 0 && status.st_uid != ::geteuid();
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
        std::stable_sort(state.kids.begin(), state.kids.end(),
                         [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });
        if (state.kids.size() > static_cast<std::size_t>(state.spot.children))
          state.kids.resize(static_cast<std::size_t>(state.spot.children));
      }
      const std::uint64_t now = uptimeNanoseconds();
      if (state.lastEmission == 0 || state.done == static_cast<std::int64_t>(state.paths.size()) ||
          now - state.lastEmission >= emitEvery) {
        state.lastEmission = now;
        hand(state.entry());
      }
    }
  };
  for (int i = 0; i < width; ++i) operations.push_back(worker);
  runOperations(operations, width, lowPriority);
  results.drain();

  std::set<std::string> denied;
  for (const MeasurementState& state : states) denied.insert(state.denied.begin(), state.denied.end());

  std::optional<std::vector<ContainerVolume>> volumes;
  if (includeVolumes && !cancelled()) volumes = containerVolumes(home);

  std::vector<Entry> rows;
  for (const MeasurementState& state : states) {
    if (state.done >= 1 || (state.planned && state.paths.empty())) rows.push_back(state.entry());
  }
  if (runtimesRow) rows.push_back(*runtimesRow);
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
  const std::int64_t used = result.capacity - result.free;
  if (!stopped && total < used) {
    Entry other;
    other.id = "other";
    other.title = tr("Not attributed to a folder");
    other.bytes = used - total;
    const int snapshots = includeVolumes ? localSnapshots() : 0;
    other.note = snapshots >= 1 ? tr("%1$@ local snapshots, APFS metadata and folders only macOS can read; "
                                     "Time Machine snapshots "
                                     "go away on their own as space is needed",
                                     std::to_string(snapshots))
                                : tr("APFS metadata and folders only macOS can read (Spotlight index, file "
                                     "versions); not measured "
                                     "one by one");
    rows.push_back(std::move(other));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Entry& a, const Entry& b) { return a.bytes > b.bytes; });

  result.purgeable = std::max<std::int64_t>(important - result.free, 0);
  result.entries = std::move(rows);
  result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.cancelled = cancelled();
  result.measuredAt = startedAt;
  result.unreadable = std::vector<std::string>(denied.begin(), denied.end());
  if (!stopped && total > used + 1'000'000'000) result.overcounted = total - used;
  return result;
}

}  // namespace ostrel
