#include "OstrelApp/Models/System/SystemStats.h"

#include "Platform/SystemPaths.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ostrel::SystemStats {

// Memory in use follows the platform's definition, "internal pages − min(purgeable, internal) +
// wired pages + compressed pages", mapped onto the kernel's meminfo fields:
//   internal   = AnonPages + Shmem           (anonymous and shared memory; file cache excluded)
//   purgeable  = 0                           (Linux has no pages that programs mark purgeable)
//   wired      = Unevictable + SUnreclaim + KernelStack + PageTables
//                                            (memory that can neither be paged out nor reclaimed)
//   compressed = Zswap                       (the compressed pool, when zswap is on; else 0)
//   total      = MemTotal
// meminfo gives kB (1024 bytes).
std::map<std::string, std::uint64_t, std::less<>> meminfoFields(std::string_view meminfo) {
  std::map<std::string, std::uint64_t, std::less<>> fields;
  std::istringstream lines{std::string(meminfo)};
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto digits = line.find_first_of("0123456789", colon);
    if (digits == std::string::npos) continue;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), value);
    if (error != std::errc()) continue;
    (void)end;
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

std::optional<Memory> memoryFromMeminfo(std::string_view meminfo) {
  const auto fields = meminfoFields(meminfo);
  auto field = [&](std::string_view name) -> std::uint64_t {
    auto found = fields.find(name);
    return found == fields.end() ? 0 : found->second;
  };
  if (!fields.count("MemTotal")) return std::nullopt;
  std::uint64_t internal = field("AnonPages") + field("Shmem");
  std::uint64_t purgeable = 0;
  std::uint64_t wired =
      field("Unevictable") + field("SUnreclaim") + field("KernelStack") + field("PageTables");
  std::uint64_t compressed = field("Zswap");
  std::uint64_t usedKB = internal - std::min(purgeable, internal) + wired + compressed;
  return Memory{usedKB * 1024, field("MemTotal") * 1024};
}

std::optional<Memory> memory() {
  std::ifstream in(SystemPaths::procRoot() / "meminfo");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return memoryFromMeminfo(text.str());
}

std::optional<Disk> disk() {
  struct statvfs info {};
  if (statvfs(SystemPaths::system("/").c_str(), &info) != 0) return std::nullopt;
  auto bytes = [&](unsigned long long blocks) {
    return static_cast<std::int64_t>(std::min<unsigned long long>(blocks * info.f_frsize, INT64_MAX));
  };
  return Disk{bytes(info.f_bavail), bytes(info.f_blocks)};
}

}  // namespace ostrel::SystemStats
