#include "Platform/Machine/HostFigures.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "Platform/Machine/SimulatedMachine.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/EachLine.h"

namespace ostrel::HostFigures {
namespace {

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::optional<double> leadingNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::uint64_t field(const std::map<std::string, std::uint64_t, std::less<>>& fields, std::string_view name) {
  const auto found = fields.find(name);
  return found == fields.end() ? 0 : found->second;
}

// "some avg10=1.23 avg60=0.50 avg300=0.10 total=12345": the value after "avg10=" on the line that
// starts with `kind`.
std::optional<double> stallShare(std::string_view pressure, std::string_view kind) {
  std::optional<double> share;
  eachLine(pressure, [&](std::string_view line) {
    if (share || !line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') return;
    const size_t value = line.find("avg10=");
    if (value != std::string_view::npos) share = leadingNumber(line.substr(value + 6));
  });
  return share;
}

double millidegrees(const std::filesystem::path& file, bool& ok) {
  ok = false;
  const auto text = readText(file);
  if (!text) return 0;
  const auto value = leadingNumber(*text);
  if (!value) return 0;
  ok = true;
  return *value / 1000.0;
}

}  // namespace

// ---- Load and processors --------------------------------------------------------------------

std::optional<std::array<double, 3>> loadAveragesFromText(std::string_view loadavg) {
  std::array<double, 3> values{};
  size_t at = 0;
  for (double& value : values) {
    while (at < loadavg.size() && loadavg[at] == ' ') ++at;
    size_t end = loadavg.find(' ', at);
    if (end == std::string_view::npos) end = loadavg.size();
    const std::string_view word = loadavg.substr(at, end - at);
    double parsed = 0;
    const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), parsed);
    if (error != std::errc() || stop != word.data() + word.size() || word.empty()) return std::nullopt;
    value = parsed;
    at = end;
  }
  return values;
}

std::optional<std::array<double, 3>> loadAverages() {
  const auto text = readText(SystemPaths::procRoot() / "loadavg");
  if (!text) return std::nullopt;
  return loadAveragesFromText(*text);
}

int activeProcessorCount() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online >= 1 ? static_cast<int>(std::min<long>(online, std::numeric_limits<int>::max())) : 1;
}

// ---- Memory ---------------------------------------------------------------------------------

std::map<std::string, std::uint64_t, std::less<>> meminfoFields(std::string_view meminfo) {
  std::map<std::string, std::uint64_t, std::less<>> fields;
  eachLine(meminfo, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const size_t digits = line.find_first_of("0123456789", colon);
    if (digits == std::string_view::npos) return;
    std::uint64_t value = 0;
    if (std::from_chars(line.data() + digits, line.data() + line.size(), value).ec != std::errc()) return;
    fields[std::string(line.substr(0, colon))] = value;
  });
  return fields;
}

std::uint64_t physicalMemory() {
  if (const auto text = readText(SystemPaths::procRoot() / "meminfo")) {
    if (const std::uint64_t kB = field(meminfoFields(*text), "MemTotal"); kB > 0) return kB * 1024;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? static_cast<std::uint64_t>(pages) * pageSize() : 0;
}

// The platform's level says how hard the system works to find memory: warning while it
// compresses and swaps, critical when programs wait on it. Linux tells the same in two places:
//   <proc>/pressure/memory   the share of the last 10 s in which some task ("some") or every
//                            running task ("full") stalled waiting for memory
//   MemAvailable / MemTotal  how much the kernel could still hand out without swapping
// critical: less than 5 % of memory available, or "full" avg10 of 10 % or more;
// warning:  less than 10 % available, or "some" avg10 of 10 % or more;
// normal otherwise. Stalls count only while less than a quarter of memory is available: with more,
// the machine is not short of memory, and what stalls is one group of programs held to its own
// limit (a cgroup's memory.high), the kernel compacting memory for a large allocation, or files
// read again, none of which quitting a program would help. Either source alone is enough when
// the other cannot be read.
std::optional<std::int32_t> pressureLevelFromTexts(const std::optional<std::string>& pressure,
                                                   const std::optional<std::string>& meminfo) {
  std::optional<double> some;
  std::optional<double> full;
  if (pressure) {
    some = stallShare(*pressure, "some");
    full = stallShare(*pressure, "full");
  }
  std::optional<double> available;
  if (meminfo) {
    const auto fields = meminfoFields(*meminfo);
    const auto total = fields.find("MemTotal");
    const auto free = fields.find("MemAvailable");
    if (total != fields.end() && free != fields.end() && total->second > 0)
      available = static_cast<double>(free->second) / static_cast<double>(total->second);
  }
  if (!some && !full && !available) return std::nullopt;
  const bool memoryShort = !available || *available < 0.25;
  if ((available && *available < 0.05) || (memoryShort && full && *full >= 10.0)) return pressureCritical;
  if ((available && *available < 0.10) || (memoryShort && some && *some >= 10.0)) return pressureWarning;
  return pressureNormal;
}

std::optional<std::int32_t> memoryPressureLevel() {
  return pressureLevelFromTexts(readText(SystemPaths::procRoot() / "pressure" / "memory"),
                                readText(SystemPaths::procRoot() / "meminfo"));
}

SwapUsage swapUsageFromMeminfo(std::string_view meminfo) {
  const auto fields = meminfoFields(meminfo);
  SwapUsage usage;
  usage.total = field(fields, "SwapTotal") * 1024;
  usage.available = std::min(field(fields, "SwapFree") * 1024, usage.total);
  usage.used = usage.total - usage.available;
  return usage;
}

std::optional<SwapUsage> swapUsage() {
  const auto text = readText(SystemPaths::procRoot() / "meminfo");
  if (!text) return std::nullopt;
  return swapUsageFromMeminfo(*text);
}

std::uint64_t swapOnDiskFromProcSwaps(std::string_view swaps) {
  std::uint64_t total = 0;
  eachLine(swaps, [&](std::string_view line) {
    // Names have their spaces written as "\040", so the fields are split at blanks.
    std::vector<std::string_view> fields;
    for (size_t at = 0; at < line.size();) {
      const size_t start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const size_t end = std::min(line.find_first_of(" \t", start), line.size());
      fields.push_back(line.substr(start, end - start));
      at = end;
    }
    if (fields.size() < 3 || fields[0] == "Filename" || fields[0].starts_with("/dev/zram")) return;
    std::uint64_t kB = 0;
    if (std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), kB).ec == std::errc())
      total += kB * 1024;
  });
  return total;
}

std::optional<std::uint64_t> swapOnDisk() {
  const auto text = readText(SystemPaths::procRoot() / "swaps");
  if (!text) return std::nullopt;
  return swapOnDiskFromProcSwaps(*text);
}

std::uint64_t pageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// The platform's counters mapped onto meminfo (kB) and vmstat (pages):
//   free                      MemFree
//   wire                      Unevictable + SUnreclaim + KernelStack + PageTables
//                             (memory that can neither be paged out nor reclaimed)
//   purgeable                 0 (Linux has no pages that programs mark purgeable)
//   internal                  AnonPages + Shmem (anonymous and shared memory)
//   shared                    Shmem (shared memory and memory-backed files, tmpfs)
//   external                  Active(file) + Inactive(file) (the file cache, buffers included)
//   reclaimable kernel        SReclaimable (the kernel's caches, such as file names and inodes)
//   compressor                Zswap (the compressed pool, when zswap is on; else 0)
//   uncompressed in compressor  Zswapped (what that pool holds once decompressed)
//   swapins, swapouts         pswpin, pswpout of vmstat
std::optional<VMStatistics> vmStatisticsFromTexts(std::string_view meminfo, std::string_view vmstat,
                                                  std::uint64_t pageSize) {
  const auto fields = meminfoFields(meminfo);
  if (!fields.contains("MemTotal")) return std::nullopt;
  if (pageSize == 0) pageSize = 4096;
  const auto pages = [&](std::uint64_t kB) { return kB * 1024 / pageSize; };
  VMStatistics stats;
  stats.pageSize = pageSize;
  stats.freeCount = pages(field(fields, "MemFree"));
  stats.wireCount = pages(field(fields, "Unevictable") + field(fields, "SUnreclaim") +
                          field(fields, "KernelStack") + field(fields, "PageTables"));
  stats.internalPageCount = pages(field(fields, "AnonPages") + field(fields, "Shmem"));
  stats.sharedPageCount = pages(field(fields, "Shmem"));
  stats.reclaimableKernelPageCount = pages(field(fields, "SReclaimable"));
  stats.externalPageCount = pages(field(fields, "Active(file)") + field(fields, "Inactive(file)"));
  stats.compressorPageCount = pages(field(fields, "Zswap"));
  stats.totalUncompressedPagesInCompressor = pages(field(fields, "Zswapped"));
  stats.compressing = stats.compressorPageCount > 0;
  // vmstat: "name value" per line.
  eachLine(vmstat, [&](std::string_view line) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    std::uint64_t value = 0;
    const std::string_view number = line.substr(space + 1);
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc()) return;
    if (line.substr(0, space) == "pswpin") stats.swapins = value;
    if (line.substr(0, space) == "pswpout") stats.swapouts = value;
  });
  return stats;
}

std::optional<ZramStore> zramStoreFromMmStat(std::string_view mmStat) {
  std::uint64_t numbers[3] = {};
  const char* at = mmStat.data();
  const char* end = mmStat.data() + mmStat.size();
  for (std::uint64_t& number : numbers) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    const auto [next, error] = std::from_chars(at, end, number);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  return ZramStore{numbers[0], numbers[2]};
}

namespace {

// A zram device is set up when it has a size ("disksize" above 0); zswap is on when its
// "enabled" parameter says Y. Neither file is there on a kernel built without them. vmstat is read
// only with `counters`.
std::optional<VMStatistics> vmStatisticsWith(bool counters) {
  const auto meminfo = readText(SystemPaths::procRoot() / "meminfo");
  if (!meminfo) return std::nullopt;
  const auto vmstat = counters ? readText(SystemPaths::procRoot() / "vmstat") : std::nullopt;
  auto stats = vmStatisticsFromTexts(*meminfo, vmstat.value_or(""), pageSize());
  if (!stats) return stats;
  const auto sys = SystemPaths::sysRoot();
  if (const auto zswap = readText(sys / "module" / "zswap" / "parameters" / "enabled"))
    stats->compressing = stats->compressing || zswap->starts_with('Y') || zswap->starts_with('1');
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sys / "block", error)) {
    if (!entry.path().filename().string().starts_with("zram")) continue;
    const auto size = readText(entry.path() / "disksize");
    if (!size || leadingNumber(*size).value_or(0) <= 0) continue;
    stats->compressing = true;
    const auto mmStat = readText(entry.path() / "mm_stat");
    if (const auto store = mmStat ? zramStoreFromMmStat(*mmStat) : std::nullopt) {
      stats->compressorPageCount += store->used / stats->pageSize;
      stats->totalUncompressedPagesInCompressor += store->stored / stats->pageSize;
    }
  }
  return stats;
}

}  // namespace

std::optional<VMStatistics> vmStatistics() {
  return vmStatisticsWith(true);
}

std::optional<VMStatistics> vmSizes() {
  return vmStatisticsWith(false);
}

// ---- Heat -----------------------------------------------------------------------------------

std::vector<ThermalZone> thermalZones() {
  std::vector<ThermalZone> zones;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(SystemPaths::sysRoot() / "class" / "thermal", error)) {
    if (!entry.path().filename().string().starts_with("thermal_zone")) continue;
    bool ok = false;
    ThermalZone zone;
    zone.temperature = millidegrees(entry.path() / "temp", ok);
    if (!ok) continue;
    for (int trip = 0;; ++trip) {
      const std::string prefix = "trip_point_" + std::to_string(trip) + "_";
      auto type = readText(entry.path() / (prefix + "type"));
      if (!type) break;
      while (!type->empty() && (type->back() == '\n' || type->back() == ' ')) type->pop_back();
      const double temperature = millidegrees(entry.path() / (prefix + "temp"), ok);
      if (ok) zone.trips.emplace_back(*type, temperature);
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

// A zone's state is that of the highest trip point it has reached: "active" (fans switch on) is
// fair, "passive" (the kernel throttles the processors to cool) is serious, "hot" and "critical"
// (shut-down territory) are critical.
std::optional<int> thermalStateOfZones(const std::vector<ThermalZone>& zones) {
  if (zones.empty()) return std::nullopt;
  int state = 0;
  for (const auto& zone : zones) {
    for (const auto& [type, temperature] : zone.trips) {
      if (zone.temperature < temperature) continue;
      if (type == "critical" || type == "hot") state = std::max(state, 3);
      if (type == "passive") state = std::max(state, 2);
      if (type == "active") state = std::max(state, 1);
    }
  }
  return state;
}

// The simulated machine keeps no trip points; its automatic fan range stands for them. Halfway
// up the range the fans are clearly working (fair); at the top they can do no more and the
// machine must slow down (serious); 10 °C beyond it is critical.
int thermalStateOfHeat(double hottest, double autoStart, double autoFull) {
  if (hottest >= autoFull + 10) return 3;
  if (hottest >= autoFull) return 2;
  if (hottest >= (autoStart + autoFull) / 2) return 1;
  return 0;
}

int thermalState() {
  if (const auto state = thermalStateOfZones(thermalZones())) return *state;
  if (const auto machine = SimulatedMachine::shared()) {
    if (const auto heat = machine->heat())
      return thermalStateOfHeat(heat->hottest, heat->autoStart, heat->autoFull);
  }
  return 0;
}

// ---- Volumes --------------------------------------------------------------------------------

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
  const auto available = static_cast<std::int64_t>(
      std::min<unsigned long long>(bytes, std::numeric_limits<std::int64_t>::max()));
  return VolumeCapacity{available, available};
}

}  // namespace ostrel::HostFigures
