#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// This machine's disks in the shape the platform's volume tool lists its containers of volumes
// ("diskutil apfs list -plist"), for our stand-in of that tool (tools/diskutil.cpp).
//
// A container is a disk; its volumes are the file systems mounted from it or from its partitions
// (one per device, named by its mount point) and its swap partitions. Roles, as the platform
// names them: "Data" for the volume that holds the home folder, "System" for the root file system
// when the home lies elsewhere, "Preboot" for /boot and what is mounted below it, "VM" for swap.
// The space in use is what statfs reports as taken (blocks less free blocks); a swap partition's
// is its size.
struct VolumeList {
  struct Volume {
    std::string device;  // without "/dev/": "vda1"
    std::string name;
    std::vector<std::string> roles;
    std::int64_t capacityInUse = 0;
  };
  struct Container {
    std::string reference;  // the disk: "vda"
    std::int64_t capacityCeiling = 0;
    std::vector<Volume> volumes;
  };
  std::vector<Container> containers;

  // From <proc root>/self/mountinfo and <proc root>/swaps, statfs of each mount point below the
  // system root, and <sys root>/class/block for the disk a partition belongs to and its size. A
  // disk mounted through FUSE is left out unasked (its program may not answer).
  static VolumeList current(const std::string& home);

  // The tool's property list: {"Containers": [{"ContainerReference", "CapacityCeiling",
  // "Volumes": [{"DeviceIdentifier", "Name", "Roles", "CapacityInUse"}]}]}, as XML.
  std::string plist() const;
};

}  // namespace ostrel
