/*
 * Takes one reading of a volume's space and converts readings to and from JSON. measure() goes
 * from raw block counts through range checks to byte figures, then adds the volume id and the two
 * clocks. It gives nothing as soon as a figure cannot be used.
 */
#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"

#include "CleanKit/Model/JsonRead.h"

#include <sys/vfs.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

namespace ostrel {

std::optional<DiskSpaceSnapshot> DiskSpaceSnapshot::measure(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return std::nullopt;
  constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  const auto blocks = static_cast<unsigned long long>(volume.f_blocks);
  const auto available = static_cast<unsigned long long>(volume.f_bavail);
  const auto unused = static_cast<unsigned long long>(volume.f_bfree);
  // Counts above the signed limit would turn negative in the casts below, and more free than total
  // blocks would make blocks - unused wrap around.
  if (blocks > limit || available > limit || unused > blocks) return std::nullopt;
  // The fundamental block size: f_frsize where the kernel reports one, as statvfs does.
  const auto blockSize = static_cast<std::int64_t>(
      static_cast<std::uint32_t>(volume.f_frsize > 0 ? volume.f_frsize : volume.f_bsize));
  DiskSpaceSnapshot snapshot;
  // The builtin returns true on overflow. With 1000 blocks of 4096 bytes, 300 free and 250
  // available, the size is 4096000, available 1024000 and used 2867200.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(blocks), blockSize, &snapshot.capacityBytes) ||
      __builtin_mul_overflow(static_cast<std::int64_t>(available), blockSize, &snapshot.availableBytes) ||
      __builtin_mul_overflow(static_cast<std::int64_t>(blocks - unused), blockSize, &snapshot.usedBytes)) {
    return std::nullopt;
  }
  // File systems without storage of their own, such as procfs, report no blocks and end here.
  if (snapshot.capacityBytes < 1 || snapshot.availableBytes < 0 ||
      snapshot.capacityBytes < snapshot.availableBytes) {
    return std::nullopt;
  }
  int words[2];
  static_assert(sizeof(words) == sizeof(volume.f_fsid));
  // Copying the bytes avoids naming the fields of f_fsid, which differ between C libraries.
  std::memcpy(words, &volume.f_fsid, sizeof(words));
  snapshot.volumeID = std::to_string(words[0]) + ":" + std::to_string(words[1]);
  snapshot.measuredAt = std::chrono::system_clock::now();
  timespec uptime{};
  // This clock also counts time spent suspended; if it cannot be read, the reading stands without
  // an uptime.
  if (::clock_gettime(CLOCK_BOOTTIME, &uptime) == 0) {
    snapshot.uptimeNanoseconds = static_cast<std::uint64_t>(uptime.tv_sec) * 1000000000ULL +
                                 static_cast<std::uint64_t>(uptime.tv_nsec);
  }
  return snapshot;
}

void to_json(nlohmann::json& json, const DiskSpaceSnapshot& snapshot) {
  json = nlohmann::json{{"volumeID", snapshot.volumeID},
                        {"capacityBytes", snapshot.capacityBytes},
                        {"availableBytes", snapshot.availableBytes},
                        {"usedBytes", snapshot.usedBytes},
                        {"measuredAt", IsoDate::format(snapshot.measuredAt)}};
  if (snapshot.uptimeNanoseconds) json["uptimeNanoseconds"] = *snapshot.uptimeNanoseconds;
}

void from_json(const nlohmann::json& json, DiskSpaceSnapshot& snapshot) {
  using namespace JsonRead;
  snapshot.volumeID = string(required(json, "volumeID"), "volumeID");
  snapshot.capacityBytes = int64(required(json, "capacityBytes"), "capacityBytes");
  snapshot.availableBytes = int64(required(json, "availableBytes"), "availableBytes");
  snapshot.measuredAt = date(required(json, "measuredAt"), "measuredAt");
  // The fallback is set first, and a stored usedBytes then replaces it.
  snapshot.usedBytes = snapshot.capacityBytes - snapshot.availableBytes;
  if (const auto* value = optional(json, "usedBytes")) snapshot.usedBytes = int64(*value, "usedBytes");
  // The snapshot is not cleared as a whole, so an uptime left from earlier use has to be removed
  // here.
  snapshot.uptimeNanoseconds.reset();
  if (const auto* value = optional(json, "uptimeNanoseconds"))
    snapshot.uptimeNanoseconds = uint64(*value, "uptimeNanoseconds");
}

}  // namespace ostrel
