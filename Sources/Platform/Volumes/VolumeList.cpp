/*
 * Builds a disk-and-volume listing from the kernel's mount table, its swap list and the block
 * device tree, then writes it out as a property list. Mounted file systems are gathered first and
 * swap partitions after them, and both are filed under their disk through the same lookup, so a
 * disk that holds both appears once. Values that cannot be read become zero or are left out rather
 * than failing the whole listing.
 */
#include "Platform/Volumes/VolumeList.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/MountTable.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string withoutDev(const std::string& source) {
  return source.starts_with("/dev/") ? source.substr(5) : source;
}

// The disk a device belongs to: the parent of a partition in the kernel's block device tree,
// else the device itself.
std::string diskOf(const std::string& device) {
  const fs::path entry = SystemPaths::sysRoot() / "class/block" / device;
  std::error_code error;
  if (!fs::exists(entry / "partition", error)) return device;
  // Entries in class/block are symbolic links, and the resolved path shows the nesting: one ending
  // in "block/vda/vda1" has the parent folder "vda", which is the disk's name.
  const fs::path real = fs::canonical(entry, error);
  return error ? device : real.parent_path().filename().string();
}

std::int64_t diskSize(const std::string& disk) {
  std::ifstream file(SystemPaths::sysRoot() / "class/block" / disk / "size");
  long long sectors = 0;
  // The kernel gives this size in units of 512 bytes whatever the disk's own sector size, so
  // 2097152 becomes 1 GiB. A missing or unreadable file gives 0.
  return file >> sectors ? static_cast<std::int64_t>(sectors) * 512 : 0;
}

std::int64_t inUse(const std::string& point) {
  struct statfs volume {};
  if (::statfs(SystemPaths::system(point).c_str(), &volume) != 0) return 0;
  // Block counts are in units of f_frsize. f_bfree includes the blocks reserved for the superuser,
  // so those do not count as taken.
  return static_cast<std::int64_t>(volume.f_blocks - volume.f_bfree) *
         static_cast<std::int64_t>(volume.f_frsize);
}

// The added slash keeps a sibling such as "/bootstrap" from matching "/boot".
bool liesBelow(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

VolumeList VolumeList::current(const std::string& home) {
  VolumeList list;
  const std::optional<MountTable> table = MountTable::current();
  if (!table) return list;
  std::uint64_t homeDevice = 0;
  struct stat status {};
  // The flag is kept apart from the device number, so that when stat fails the initial 0 is not
  // compared as if it were a real device.
  const bool homeKnown = ::stat(home.c_str(), &status) == 0;
  if (homeKnown) homeDevice = status.st_dev;
  const MountTable::Mount* rootMount = nullptr;
  for (const MountTable::Mount& mount : table->mounts) {
    // There is no break: the last mount at "/" wins, as it hides those before it.
    if (mount.point == "/") rootMount = &mount;
  }

  // Finds the disk's container or adds one. The reference it returns lasts only until the next
  // container is added, since the vector may move its elements, so callers use it at once.
  const auto containerFor = [&](const std::string& device) -> Container& {
    const std::string disk = diskOf(device);
    for (Container& container : list.containers) {
      if (container.reference == disk) return container;
    }
    list.containers.push_back({disk, diskSize(disk), {}});
    return list.containers.back();
  };
  std::vector<std::uint64_t> seen;
  for (const MountTable::Mount& mount : table->mounts) {
    if (!mount.source.starts_with("/dev/")) continue;
    // A FUSE disk driver is asked nothing: its program may not answer.
    if (MountsBelow::kindOf(mount.type) != MountsBelow::Kind::local) continue;
    // Bind mounts and subfolder mounts repeat a device; counting each would add the same used
    // space several times.
    if (std::find(seen.begin(), seen.end(), mount.device) != seen.end()) continue;
    // The lookup cannot give null here, because the mount being visited has this device itself. It
    // may return another mount, one that shows the file system from its root, so name and source
    // come from that one.
    const MountTable::Mount& whole = *table->mountOf(mount.device);
    seen.push_back(mount.device);
    Volume volume{withoutDev(whole.source), whole.point, {}, inUse(whole.point)};
    // The order of these tests matters: when home lies on the root file system, that volume gets
    // "Data" and no "System" role.
    if (homeKnown && whole.device == homeDevice) {
      volume.roles.push_back("Data");
    } else if (rootMount != nullptr && whole.device == rootMount->device) {
      volume.roles.push_back("System");
    } else if (liesBelow(whole.point, "/boot")) {
      volume.roles.push_back("Preboot");
    }
    containerFor(volume.device).volumes.push_back(volume);
  }

  // Swap partitions: "Filename Type Size Used Priority", sizes in KiB.
  std::istringstream swaps(AtomicFile::read(SystemPaths::procRoot() / "swaps").value_or(""));
  std::string line;
  // The first line holds the column titles and is dropped.
  std::getline(swaps, line);
  while (std::getline(swaps, line)) {
    std::istringstream words(line);
    std::string name, type;
    long long size = 0;
    // Swap files have another type in the second column and are skipped, as their space already
    // belongs to a mounted file system.
    if (!(words >> name >> type >> size) || type != "partition" || !name.starts_with("/dev/")) continue;
    containerFor(withoutDev(name)).volumes.push_back({withoutDev(name), "swap", {"VM"}, size * 1024});
  }
  return list;
}

// Setting or appending an item hands it to its parent node, so only the top dictionary needs an
// owner; freeing it frees the whole tree after the XML has been made.
std::string VolumeList::plist() const {
  const std::unique_ptr<void, decltype(&plist_free)> document(plist_new_dict(), &plist_free);
  plist_t containers = plist_new_array();
  for (const Container& container : this->containers) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "ContainerReference", plist_new_string(container.reference.c_str()));
    plist_dict_set_item(entry, "CapacityCeiling",
                        plist_new_uint(static_cast<std::uint64_t>(container.capacityCeiling)));
    plist_t volumes = plist_new_array();
    for (const Volume& volume : container.volumes) {
      plist_t item = plist_new_dict();
      plist_dict_set_item(item, "DeviceIdentifier", plist_new_string(volume.device.c_str()));
      plist_dict_set_item(item, "Name", plist_new_string(volume.name.c_str()));
      plist_t roles = plist_new_array();
      for (const std::string& role : volume.roles)
        plist_array_append_item(roles, plist_new_string(role.c_str()));
      plist_dict_set_item(item, "Roles", roles);
      plist_dict_set_item(item, "CapacityInUse",
                          plist_new_uint(static_cast<std::uint64_t>(volume.capacityInUse)));
      plist_array_append_item(volumes, item);
    }
    plist_dict_set_item(entry, "Volumes", volumes);
    plist_array_append_item(containers, entry);
  }
  plist_dict_set_item(document.get(), "Containers", containers);
  return PropertyList::xml(document.get());
}

}  // namespace ostrel
