// Volumes, swap, local snapshots and system assets of the space overview.

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Shell/Shell.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Machine/HostFigures.h"
#include "Platform/Process/ProgramFolder.h"
#include "Platform/PropertyList.h"
#include "Platform/Volumes/MountTable.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace ostrel {
namespace {

// Turns a plist number into a byte count that is never negative. A missing node, another node
// type, or a real that is negative, too large or NaN gives nullopt, so the caller picks the
// default.
std::optional<std::int64_t> number(plist_t node) {
  if (node == nullptr) return std::nullopt;
  if (plist_get_node_type(node) == PLIST_UINT) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Clamped before the cast, since an unsigned value above INT64_MAX would otherwise turn into a
    // negative size.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX));
  }
  if (plist_get_node_type(node) == PLIST_REAL) {
    double value = 0;
    plist_get_real_val(node, &value);
    // The bound lies just under INT64_MAX (about 9.22e18), because casting a double outside the
    // target range is undefined. NaN fails both comparisons and falls through to nullopt. The cast
    // drops the fraction, so 1536.7 becomes 1536.
    if (value >= 0 && value < 9.2e18) return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// The dictionaries of an array (other items left out); empty when the node is no array.
std::vector<plist_t> dictionaries(plist_t node) {
  // The nodes are borrowed from the parsed tree: don't free them, and use them only while that
  // tree is alive.
  std::vector<plist_t> items;
  if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return items;
  for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
    plist_t item = plist_array_get_item(node, i);
    if (plist_get_node_type(item) == PLIST_DICT) items.push_back(item);
  }
  return items;
}

// Looking up a missing key in a plist dictionary gives null, so the null test lets callers pass a
// lookup's result straight in.
bool isList(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY;
}

// Takes the volumes by value because it sorts them, largest first; volumes of equal size keep the
// order they came in.
std::vector<SpaceOverview::Entry> subRows(std::vector<SpaceOverview::ContainerVolume> volumes) {
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const SpaceOverview::ContainerVolume& a, const SpaceOverview::ContainerVolume& b) {
                     return a.bytes > b.bytes;
                   });
  std::vector<SpaceOverview::Entry> rows;
  for (const SpaceOverview::ContainerVolume& volume : volumes) {
    // A volume whose size was missing arrives here as 0 and gets no row. It adds nothing to the
    // parent's total either, so the children still add up to it.
    if (volume.bytes <= 0) continue;
    std::string title = volume.name;
    if (!volume.roles.empty()) {
      title += " (";
      // With the name "Data2" and the roles "A" and "B" the title becomes "Data2 (A, B)"; without
      // roles it stays the bare name.
      for (std::size_t i = 0; i < volume.roles.size(); ++i) title += (i == 0 ? "" : ", ") + volume.roles[i];
      title += ")";
    }
    SpaceOverview::Entry row;
    row.id = "volume/" + volume.device;
    row.title = title;
    row.bytes = volume.bytes;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int64_t sum(const std::vector<SpaceOverview::ContainerVolume>& volumes) {
  std::int64_t total = 0;
  for (const auto& volume : volumes) total += volume.bytes;
  return total;
}

// A tool this system lacks: our stand-in beside the running program (the application folder ships
// it), else whatever the search path finds under its name.
std::string tool(std::string_view name) {
  // The result is either a full path or the bare name, which leaves the lookup to whatever runs
  // the command.
  if (const auto beside = ProgramFolder::executable(name)) return beside->string();
  return std::string(name);
}

}  // namespace

// Finds the device name of the home folder's volume, then has parseVolumes pick that device's
// container out of the diskutil listing. Any step that fails gives nullopt, which differs from an
// empty list: that one means the container was found and holds no other volume.
std::optional<std::vector<SpaceOverview::ContainerVolume>> SpaceOverview::containerVolumes(
    const std::string& home) {
  // The device the home folder's volume is mounted from, as the mount table names it.
  struct statfs volume {};
  struct stat status {};
  if (::statfs(home.c_str(), &volume) != 0 || !FS::statusOf(home, status, true)) return std::nullopt;
  const std::optional<MountTable> table = MountTable::current();
  // The mount is matched by device number rather than by path, so a home folder deep inside a
  // mount still finds it.
  const MountTable::Mount* mount = table ? table->mountOf(status.st_dev) : nullptr;
  if (mount == nullptr) return std::nullopt;
  std::string device = mount->source;
  // parseVolumes compares names exactly with the listing's DeviceIdentifier, which has no "/dev/":
  // "/dev/disk3s5" has to become "disk3s5".
  for (std::size_t at; (at = device.find("/dev/")) != std::string::npos;) device.erase(at, 5);

  const auto [exit, output] = Shell::exec({tool("diskutil"), "apfs", "list", "-plist"}, 20, nullptr);
  if (exit != 0) return std::nullopt;
  return parseVolumes(output, device);
}

// Returns the volumes that share a container with `dataDevice`, leaving that device itself out. It
// works on the text alone and runs no command.
std::optional<std::vector<SpaceOverview::ContainerVolume>> SpaceOverview::parseVolumes(
    std::string_view data, const std::string& dataDevice) {
  // `parsed` owns the tree that the nodes below point into, so it must stay in scope until the
  // function returns.
  const PropertyList::Parsed parsed = PropertyList::parse(data);
  plist_t root = parsed.root.get();
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT || plist_dict_get_size(root) == 0)
    return std::nullopt;
  plist_t containers = plist_dict_get_item(root, "Containers");
  if (!isList(containers)) return std::nullopt;
  const std::vector<plist_t> list = dictionaries(containers);
  // One container that is no dictionary rejects the whole listing. Volumes are treated more
  // leniently: items that are no dictionaries are just skipped.
  if (list.empty() || list.size() != plist_array_get_size(containers)) return std::nullopt;

  for (plist_t container : list) {
    const std::vector<plist_t> volumes = dictionaries(plist_dict_get_item(container, "Volumes"));
    const bool holdsData = std::any_of(volumes.begin(), volumes.end(), [&](plist_t volume) {
      // A volume without an identifier yields an empty optional, which never equals a string, so
      // it cannot match by accident.
      return PropertyList::text(plist_dict_get_item(volume, "DeviceIdentifier")) == dataDevice;
    });
    if (!holdsData) continue;
    std::vector<ContainerVolume> result;
    for (plist_t volume : volumes) {
      const std::optional<std::string> device =
          PropertyList::text(plist_dict_get_item(volume, "DeviceIdentifier"));
      // The home's own volume is left out here, so its bytes don't enter the totals volumeEntries
      // builds.
      if (!device || *device == dataDevice) continue;
      ContainerVolume entry;
      entry.device = *device;
      // An unreadable size counts as 0 instead of dropping the volume; volumeEntries still sorts
      // it into a group, and subRows then shows no line for it.
      entry.bytes = number(plist_dict_get_item(volume, "CapacityInUse")).value_or(0);
      entry.name = PropertyList::text(plist_dict_get_item(volume, "Name")).value_or(*device);
      plist_t roles = plist_dict_get_item(volume, "Roles");
      if (isList(roles)) {
        for (uint32_t i = 0; i < plist_array_get_size(roles); ++i) {
          const std::optional<std::string> role = PropertyList::text(plist_array_get_item(roles, i));
          // One bad item discards the roles read before it as well. The volume then counts as
          // having none, and volumeEntries puts it among the other volumes.
          if (!role) {
            entry.roles.clear();  // not a list of texts
            break;
          }
          entry.roles.push_back(*role);
        }
      }
      result.push_back(std::move(entry));
    }
    // The first container holding the device settles the answer; later ones are not looked at.
    return result;
  }
  return std::nullopt;
}

// Splits the volumes into three groups and makes at most one row of each, in the order system,
// swap, others. An empty group gives no row, except that swap can still come from swap().
std::vector<SpaceOverview::Entry> SpaceOverview::volumeEntries(const std::vector<ContainerVolume>& volumes) {
  std::vector<ContainerVolume> swaps, system, others;
  for (const ContainerVolume& volume : volumes) {
    // The VM role is tested first, so a volume with that role and further ones counts as swap, not
    // as system. Volumes without roles are the "others".
    const bool vm = std::find(volume.roles.begin(), volume.roles.end(), "VM") != volume.roles.end();
    (vm ? swaps : volume.roles.empty() ? others : system).push_back(volume);
  }
  std::vector<Entry> rows;
  if (!system.empty()) {
    Entry row;
    row.id = "macos";
    row.title = tr("macOS (system volumes)");
    row.bytes = sum(system);
    row.children = subRows(system);
    row.note = tr("the sealed system, its boot files and recovery; macOS manages these");
    row.action = tr("cannot be removed");
    rows.push_back(std::move(row));
  }
  if (!swaps.empty()) {
    // Taken from the volumes when there are any with the VM role; swap() is asked only otherwise,
    // so the id "swap" cannot appear twice.
    Entry row;
    row.id = "swap";
    row.title = tr("Swap (memory moved to disk)");
    row.path = "/System/Volumes/VM";
    row.bytes = sum(swaps);
    row.note =
        tr("swap files and the sleep image; swap grows when memory runs short and shrinks after a restart");
    row.action = tr("close idle apps and agent sessions, or restart");
    rows.push_back(std::move(row));
  } else if (std::optional<Entry> fromCounters = swap()) {
    rows.push_back(std::move(*fromCounters));
  }
  if (!others.empty()) {
    Entry row;
    row.id = "volumes";
    row.title = tr("Other volumes on this disk");
    row.bytes = sum(others);
    row.children = subRows(others);
    row.note = tr("volumes added in Disk Utility; they share this disk's free space");
    rows.push_back(std::move(row));
  }
  return rows;
}

// The disk space swap takes is that of the partitions and files set up for it (zram's swap is in
// memory); only where the kernel does not list them does its total count.
std::optional<SpaceOverview::Entry> SpaceOverview::swap() {
  std::optional<std::uint64_t> bytes = HostFigures::swapOnDisk();
  // The fallback depends on the figure being absent, not on its being zero: a reported 0 is kept
  // and leads to no row below.
  if (!bytes) {
    if (const std::optional<HostFigures::SwapUsage> usage = HostFigures::swapUsage()) bytes = usage->total;
  }
  if (!bytes || *bytes == 0) return std::nullopt;
  Entry row;
  row.id = "swap";
  row.title = tr("Swap (memory moved to disk)");
  row.path = "/System/Volumes/VM";
  // The figure is unsigned and the row's size signed, so it is capped to keep a huge value from
  // showing as negative.
  row.bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*bytes, INT64_MAX));
  row.note =
      tr("the swap partitions and files set up on this system; memory moves there when it runs short, and "
         "deleting files does not make it smaller");
  return row;
}

// Counts the snapshots by the lines of tmutil's output that carry the Time Machine name, so a
// heading line is not counted. A failed command gives 0, which callers cannot tell from having no
// snapshots.
int SpaceOverview::localSnapshots() {
  const auto [exit, output] = Shell::exec({tool("tmutil"), "listlocalsnapshots", "/"}, 10, nullptr);
  if (exit != 0) return 0;
  int count = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find("com.apple.TimeMachine") != std::string::npos) ++count;
  }
  return count;
}

// Pairs of a name fragment and an untranslated title. assetName takes the first fragment found in
// the name, so order matters: "UAF_FM_" must stay below the longer "UAF_FM_Visual" and its like,
// or it would claim their folders.
const std::vector<std::pair<std::string, std::string>>& SpaceOverview::assetNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"UAF_FM_CodeLM", otherDesktopOnly("Xcode predictive code completion model")},
      {"UAF_FM_GenerativeModels", otherDesktopOnly("Apple Intelligence models")},
      {"UAF_FM_Visual", otherDesktopOnly("Apple Intelligence image models")},
      {"UAF_FM_", otherDesktopOnly("Apple Intelligence model updates")},
      {"UAF_Siri", otherDesktopOnly("Siri voices and language models")},
      {"Trial_Siri", otherDesktopOnly("Siri voices and language models")},
      {"UAF_Translation", "Translation languages"},
      {"SpeechTranslation", "Translation languages"},
      {"UAF_Speech", "Dictation and speech recognition"},
      {"SpeechEndpoint", "Dictation and speech recognition"},
      {"LinguisticData", "Dictionaries and language data"},
      {"DictionaryServices", "Dictionaries and language data"},
      {"MacinTalk", "Spoken Content voices"},
      {"VoiceServices", "Spoken Content voices"},
      {"TTSAX", "Spoken Content voices"},
      {"MacSoftwareUpdate", otherDesktopOnly("Downloaded macOS update")},
      {"MacSplatSoftwareUpdate", otherDesktopOnly("Downloaded macOS update")},
      {"MacRecoveryOSUpdate", "Recovery update"},
      {"Font", "Downloadable fonts"},
      {"AppleDeveloperDocumentation", otherDesktopOnly("Xcode documentation")},
      {"MetalToolchain", "Metal toolchain"},
      {"UAF_Photos", "Photos models"},
      {"DesktopPicture", "Wallpapers"},
  };
  return names;
}

// Gives a title to paths below an "AssetsV2" folder and nullopt to others, including the
// "AssetsV2" folder itself when the path ends there.
std::optional<std::string> SpaceOverview::assetName(const std::string& path) {
  if (path.find("/AssetsV2/") == std::string::npos) return std::nullopt;
  std::string name = PathText::lastComponent(path);
  const std::string prefix = "com_apple_MobileAsset_";
  for (std::size_t at; (at = name.find(prefix)) != std::string::npos;) name.erase(at, prefix.size());
  for (const auto& [pattern, title] : assetNames()) {
    // "com_apple_MobileAsset_UAF_FM_Visual" is cut to "UAF_FM_Visual" and shown as "Apple
    // Intelligence image models (UAF_FM_Visual)", in the user's language. The raw name stays
    // visible because several fragments share one title.
    if (name.find(pattern) != std::string::npos) return tr(title) + " (" + name + ")";
  }
  return name;
}

std::string SpaceOverview::displayTitle(const std::string& path, const std::string& home) {
  if (std::optional<std::string> asset = assetName(path)) return *asset;
  // The prefix has 21 characters and 20 are cut, which keeps its last slash:
  // "/System/Volumes/Data/Users/x" becomes "/Users/x". This comes before the home tests so that
  // such a path can still be shortened to "~".
  std::string shown = path.starts_with("/System/Volumes/Data/") ? path.substr(20) : path;
  if (shown == home) return "~";
  // Comparing with the slash added keeps "/Users/anna" from being taken for a folder inside
  // "/Users/ann".
  if (shown.starts_with(home + "/")) return "~" + shown.substr(home.size());
  return shown;
}

// Tells how to get rid of an asset folder, or gives nullopt when there is no advice for it. The
// tests run on the folder's full name, which works without cutting the prefix because they look
// for fragments.
std::optional<std::string> SpaceOverview::assetAction(const std::string& path) {
  if (path.find("/AssetsV2/") == std::string::npos) return std::nullopt;
  const std::string name = PathText::lastComponent(path);
  const auto has = [&](const char* text) { return name.find(text) != std::string::npos; };
  // Must come before the "UAF_FM" test, which matches these names too and would give the advice
  // for Apple Intelligence instead.
  if (has("UAF_FM_CodeLM"))
    return tr(otherDesktopOnly(
        "Xcode → Settings → Intelligence / Text Editing: turn off predictive code completion"));
  if (has("UAF_FM"))
    return tr(otherDesktopOnly("System Settings → Apple Intelligence & Siri: turn off Apple Intelligence"));
  if (has("Translation"))
    return tr(otherDesktopOnly("System Settings → General → Language & Region → Translation Languages"));
  if (has("Siri"))
    return tr(otherDesktopOnly("System Settings → Apple Intelligence & Siri: remove voices you do not use"));
  if (has("MacSoftwareUpdate") || has("MacSplat"))
    return tr(otherDesktopOnly("install or skip the pending macOS update in Software Update"));
  return std::nullopt;
}

}  // namespace ostrel
