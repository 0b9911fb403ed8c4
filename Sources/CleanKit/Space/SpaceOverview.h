#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/FileSystem/DiskFootprint.h"
#include "CleanKit/FileSystem/ScanCancellation.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Where the space of the startup disk went: rows (applications, app data, projects, caches,
// system volumes, swap, ...) with their sizes and sub-rows, measured place by place, and the cache
// of the last record with the rules that decide whether it may be shown again.
struct SpaceOverview {
  // One row; identified by `id` among its siblings.
  struct Entry {
    std::string id;
    std::string title;                // already translated
    std::optional<std::string> path;  // the one place the row stands for
    std::int64_t bytes = 0;
    std::vector<Entry> children;
    std::optional<std::string> note;
    std::optional<bool> complete;  // false while the row's measurement is unfinished (bytes a lower bound)
    std::optional<std::int64_t> measuredLocations;
    std::optional<std::int64_t> totalLocations;
    std::optional<std::string> action;  // what the user can do about the row

    bool operator==(const Entry&) const = default;
  };

  // One place the measurement covers (see spots()).
  struct Spot {
    std::string id;
    std::string title;               // already translated
    std::vector<std::string> paths;  // full paths; missing ones are skipped
    int children = 0;                // largest units listed as child rows; 0 lists none
    std::optional<std::string> note;
    bool expand = false;  // measure an existing folder path entry by entry (with children > 0)
    std::optional<std::string> action;
    bool reportsDenied = false;  // unreadable units go to the overview's unreadable list

    bool operator==(const Spot&) const = default;
  };

  // A volume of the startup disk's container, as the volume tool lists it.
  struct ContainerVolume {
    std::string name;
    std::vector<std::string> roles;  // "System", "Preboot", "VM", ...; empty for none
    std::int64_t bytes = 0;          // space in use
    std::string device;              // without "/dev/"

    bool operator==(const ContainerVolume&) const = default;
  };

  using Footprint =
      std::function<DiskFootprint(const std::string& path, const std::shared_ptr<ScanCancellation>&)>;
  using ProgressCallback = std::function<void(const std::string& title)>;
  using EntryCallback = std::function<void(const Entry& row)>;

  // The home's volume as `df` shows it: size, available to the user, used (DiskSpaceSnapshot).
  // A stored record without `used` had a capacity of used + free, so used is capacity - free.
  std::int64_t capacity = 0;
  std::int64_t free = 0;
  std::int64_t used = 0;
  std::int64_t purgeable = 0;
  std::vector<Entry> entries;
  double duration = 0;
  std::optional<bool> cancelled;
  std::optional<Date> measuredAt;       // when the measurement started
  std::optional<std::string> language;  // "en" or "zh-Hans"
  std::optional<std::vector<std::string>> unreadable;
  std::optional<std::int64_t> overcounted;

  bool operator==(const SpaceOverview&) const = default;

  // --- The record and its cache ---

  // "ostrel/space-overview.json" in the home's cache folder (SystemPaths::own(Base::cache)).
  static std::filesystem::path cacheURL();

  // The cached record and its `measuredAt`, or nothing when the file is missing or not acceptable:
  // undecodable, cancelled, without `measuredAt` or measured after `now`, stale against the
  // invalidation marker, implausible (capacity below 1, free or used outside 0...capacity, negative
  // purgeable, a duration not finite or negative), with invalid rows, or in another language when
  // it cannot (or, without `localize`, may not) be re-titled into the one in force.
  static std::optional<std::pair<SpaceOverview, Date>> cached(const std::filesystem::path& file, Date now,
                                                              bool localize);

  // Whether a record measured at `measuredAt` is still valid against the marker next to the cache
  // file ("<cache>.invalidated"): false without a date; true without a readable marker; else
  // whether the marker holds a finite time not later than `measuredAt` (a marker that is no
  // number makes every record stale).
  static bool isCurrent(std::optional<Date> measuredAt, const std::filesystem::path& cacheFile);

  // After a removal: writes `now` (seconds since 1970, shortest text that reads back the same) to
  // the marker in that home's <cache>/ostrel/ (~/.cache/ostrel), making that folder, and deletes
  // the cache file there. Every failure is ignored; it never throws.
  static void invalidate(const std::string& home, Date now);

  // Writes the record to the file (making its folder) when it is fit to be cached: not cancelled,
  // with valid rows, and current against the marker next to that file. Failures are ignored.
  void save(const std::filesystem::path& file) const;

  // A copy whose fixed top-level rows are re-titled in the language in force, their notes and
  // actions re-worded from the text each was made of (the note of what belongs to no folder with
  // its snapshot count, a swap row's own note), and the sub-rows of downloaded system assets
  // re-titled; nothing when the record has no known language, a top-level row no fixed title (or,
  // for a row titled otherwise on Linux, a title that is none of its titles), or a row whose
  // measurement chooses between notes a note that is none of them.
  std::optional<SpaceOverview> localizedForCurrentLanguage() const;

  // --- Measurement ---

  // The startup disk for `home`: the spots below (data root, the user's temporary root and the
  // project roots found), the simulator runtimes (not on Linux) and the volumes, measured with
  // FS::footprint.
  static SpaceOverview measure(const std::string& home, const ProgressCallback& onProgress,
                               const EntryCallback& onEntry,
                               const std::shared_ptr<ScanCancellation>& cancellation, bool lowPriority);

  // The full form. Blocks until every spot was measured or the token was set; meanwhile `onEntry`
  // receives a copy of a spot's row whenever it has new figures (on one serial results thread, at
  // most every 250 ms per spot between its first and last unit) and the simulator-runtimes row
  // once (on the thread that made it), and `onProgress` the title of each spot whose row is
  // complete. A cancelled run still returns a record: `cancelled` true, the rows measured so far,
  // no volume, swap or unattributed rows.
  static SpaceOverview measure(const std::string& home, const std::vector<Spot>& spots, bool includeRuntimes,
                               bool includeVolumes, const ProgressCallback& onProgress,
                               const EntryCallback& onEntry,
                               const std::shared_ptr<ScanCancellation>& cancellation, bool lowPriority,
                               const Footprint& footprint);

  // Workers of a measurement on a machine with that many cores: one below two cores, else half the
  // cores, at most four.
  static int measurementWidth(int cores);

  // --- The places measured ---

  // The spots for a home folder (a full path without a trailing "/"), the data root ("/" or the
  // platform's data volume), the user's temporary root, the project roots and Homebrew's prefix
  // (none: "<dataRoot>/home/linuxbrew/.linuxbrew"). Lists folders, measures nothing. The Trash is
  // the freedesktop one, "<home>/.local/share/Trash"; temporary files are the user's temporary
  // folders and the system's "/tmp" and "/var/tmp". Caches are "~/Library/Caches" and the user's
  // cache folder (SystemPaths::base); documents and media the other desktop's Movies and the
  // desktop, documents, music, pictures and videos folders user-dirs.dirs names
  // (SystemPaths::userFolder), downloads its download folder.
  //
  // Below a system root laid out as the other desktop's (otherDesktopLayout()) these are its 15
  // places, in their order. Below any other, a Linux system, the rows speak of Linux's places
  // instead: app data is the config and data folders (SystemPaths::base), Flatpak apps' ~/.var/app
  // and snaps' ~/snap (with the other desktop's app data folders where a home has them); the
  // system has rows of its own for its programs ("/usr", only when on the home's file system:
  // otherwise its partition is a row of the volumes), its logs and journal ("/var/log"), its
  // caches ("/var/cache"), Flatpak ("/var/lib/flatpak" and the user's installation in the data
  // folder) and Snap ("/var/lib/snapd"); each row that the system's own tools can trim suggests
  // the command when the tool is installed below the system root. Xcode, the system's downloaded
  // assets and an absent ~/Library have no row there, Flatpak and Snap none where they are
  // missing, and system-wide data takes what is left, other users' homes in "/home" included.
  //
  // A folder of one spot is never measured again inside another: the home's tool and other
  // folders leave out the Trash, the caches, the document, media and downloads folders,
  // Homebrew's prefix and (on Linux) the app data and Flatpak folders; system-wide data the
  // temporary folders, Homebrew's prefix, the system's rows and the user's folders that lie
  // outside the home.
  static std::vector<Spot> spots(const std::string& home, const std::string& dataRoot,
                                 const std::string& userTemp, const std::vector<std::string>& projectRoots,
                                 const std::optional<std::string>& brewPrefix = std::nullopt);

  // Whether the system root (SystemPaths) is laid out as the other desktop lays out its startup
  // disk, with a "/System/Library" folder; fixtures build such roots. Any other root is a Linux
  // system, whose overview has Linux's rows and runs no simulator tool.
  static bool otherDesktopLayout();

  // Homebrew's prefix on this system: what "brew --prefix" answers (20 s) when a brew program is
  // found (in "<dataRoot>/home/linuxbrew/.linuxbrew/bin", "~/.linuxbrew/bin" or on the PATH) and
  // answers an existing folder, else "<dataRoot>/home/linuxbrew/.linuxbrew". Blocks while brew runs.
  static std::string homebrewPrefix(const std::string& dataRoot, const std::string& home);

  // The default project roots that exist on the home folder's volume.
  static std::vector<std::string> projectRoots(const std::string& home);

  // Below a folder of per-user temporary folders: the other users' folders whole, and of the
  // current user's own (the one that is `mine`) its entries but "T", "C" and "X".
  static std::vector<std::string> otherTempFolders(const std::string& folders, const std::string& mine);

  // --- Volumes, swap, snapshots and system assets ---

  // The other volumes of the container that holds the home folder's volume, from the volume tool
  // ("diskutil apfs list -plist", 20 s); nothing when they cannot be found out.
  static std::optional<std::vector<ContainerVolume>> containerVolumes(const std::string& home);

  // The volume tool's property list, less the volume `dataDevice`: nothing when it is no
  // dictionary, has no containers, or no container holds the data device.
  //   <dict><key>Containers</key><array><dict><key>Volumes</key><array><dict>
  //     <key>DeviceIdentifier</key><string>disk3s5</string> <key>CapacityInUse</key>...
  static std::optional<std::vector<ContainerVolume>> parseVolumes(std::string_view data,
                                                                  const std::string& dataDevice);

  // Up to three rows, in this order: "macos" (volumes with roles, none "VM"), "swap" (volumes with
  // the role "VM", else swap()), "volumes" (volumes without a role).
  static std::vector<Entry> volumeEntries(const std::vector<ContainerVolume>& volumes);

  // The "swap" row from the kernel's list of swap areas: the partitions and files on disks, not
  // zram (else, without the list, the swap counters' total); nothing when there is none.
  static std::optional<Entry> swap();

  // Local backup snapshots of the startup volume ("tmutil listlocalsnapshots /", 10 s); 0 when
  // they cannot be counted.
  static int localSnapshots();

  // The (pattern, English title) table of downloadable system assets, looked up in order.
  static const std::vector<std::pair<std::string, std::string>>& assetNames();
  // The display name of a folder below ".../AssetsV2/"; nothing for other paths.
  static std::optional<std::string> assetName(const std::string& path);
  // The title a measured folder is shown under: its asset name, else the path shortened to "~...".
  static std::string displayTitle(const std::string& path, const std::string& home);
  // How to remove a system asset folder; nothing when there is no advice.
  static std::optional<std::string> assetAction(const std::string& path);
};

// The cache file's form: keys are the field names, absent optionals left out, `measuredAt` as
// seconds since 2001 (ReferenceDate). Reading throws CleanKitError on a missing required key
// (capacity, free, purgeable, entries, duration; id, title, bytes, children) or a wrong type.
void to_json(nlohmann::json& json, const SpaceOverview::Entry& entry);
void from_json(const nlohmann::json& json, SpaceOverview::Entry& entry);
void to_json(nlohmann::json& json, const SpaceOverview& overview);
void from_json(const nlohmann::json& json, SpaceOverview& overview);

}  // namespace ostrel
