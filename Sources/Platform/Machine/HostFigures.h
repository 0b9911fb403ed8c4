#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The machine-wide figures the platform's kernel and process information give by name (load
// averages, processor count, physical memory, the memory pressure level, swap usage, the virtual
// memory statistics, the thermal state and a volume's free capacity), answered from Linux's own:
// SystemPaths::procRoot() (loadavg, meminfo, vmstat, pressure/memory), SystemPaths::sysRoot()
// (class/thermal), statvfs(2) and the simulated machine. Every reader is cheap, keeps no state and
// may run on any thread; each says what it gives when its source cannot be read. The parsers of
// the kernel's texts are separate so that tests feed them the texts directly.
namespace HostFigures {

// ---- Load and processors --------------------------------------------------------------------

// getloadavg: the 1, 5 and 15-minute load averages from <proc>/loadavg ("2.50 1.00 0.50 1/100
// 42"); nothing when the file cannot be read or does not start with three numbers.
std::optional<std::array<double, 3>> loadAverages();
std::optional<std::array<double, 3>> loadAveragesFromText(std::string_view loadavg);

// The number of processors online (never below 1).
int activeProcessorCount();

// ---- Memory ---------------------------------------------------------------------------------

// Every "Name:  value kB" line of a meminfo text as name → value (in kB); lines without a number
// are left out.
std::map<std::string, std::uint64_t, std::less<>> meminfoFields(std::string_view meminfo);

// Bytes of physical memory: MemTotal of <proc>/meminfo, else the kernel's page count.
std::uint64_t physicalMemory();

// The kernel's memory pressure level as the platform numbers it: 1 normal, 2 warning, 4 critical.
// Nothing when neither the pressure stall file nor meminfo can be read. See the source for the
// mapping from <proc>/pressure/memory and MemAvailable.
inline constexpr std::int32_t pressureNormal = 1;
inline constexpr std::int32_t pressureWarning = 2;
inline constexpr std::int32_t pressureCritical = 4;
std::optional<std::int32_t> memoryPressureLevel();
std::optional<std::int32_t> pressureLevelFromTexts(const std::optional<std::string>& pressure,
                                                   const std::optional<std::string>& meminfo);

// Swap usage in bytes (the platform's record: total, available, used). Nothing when meminfo
// cannot be read; a machine without swap gives zeros.
struct SwapUsage {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t used = 0;
  bool operator==(const SwapUsage&) const = default;
};
std::optional<SwapUsage> swapUsage();
SwapUsage swapUsageFromMeminfo(std::string_view meminfo);

// The size in bytes of the swap that lies on disks: the partitions and files of /proc/swaps,
// leaving out zram devices, whose swap is compressed memory. Nothing when the list cannot be read.
//   Filename        Type       Size     Used  Priority
//   /swapfile       file       2097148  0     -2
//   /dev/zram0      partition  8388604  0     100
std::optional<std::uint64_t> swapOnDisk();
std::uint64_t swapOnDiskFromProcSwaps(std::string_view swaps);

// The virtual-memory statistics, in pages of `pageSize` bytes, with the platform's names; the
// source says which kernel figure stands for each. Nothing when meminfo cannot be read or has no
// MemTotal (the statistics call failing); an unreadable vmstat leaves the swap counters at 0.
// `vmStatistics()` adds the zram devices' compressed store to the compressor's figures, and says
// whether memory is compressed at all here (zswap switched on or a zram device set up).
struct VMStatistics {
  std::uint64_t pageSize = 4096;
  std::uint64_t freeCount = 0;
  std::uint64_t wireCount = 0;
  std::uint64_t purgeableCount = 0;
  std::uint64_t internalPageCount = 0;
  std::uint64_t sharedPageCount = 0;  // the shared part of internalPageCount
  std::uint64_t externalPageCount = 0;
  std::uint64_t reclaimableKernelPageCount = 0;  // kernel caches handed back under pressure
  std::uint64_t compressorPageCount = 0;
  std::uint64_t totalUncompressedPagesInCompressor = 0;
  bool compressing = false;
  std::uint64_t swapins = 0;
  std::uint64_t swapouts = 0;
  bool operator==(const VMStatistics&) const = default;
};
std::optional<VMStatistics> vmStatistics();
// The same without vmstat's swap counters (swapins and swapouts left 0): a reader of the sizes
// alone spares the kernel the summing of every counter that file holds.
std::optional<VMStatistics> vmSizes();
std::optional<VMStatistics> vmStatisticsFromTexts(std::string_view meminfo, std::string_view vmstat,
                                                  std::uint64_t pageSize);

// A zram device's compressed store, in bytes, from its "mm_stat" (orig_data_size, compr_data_size,
// mem_used_total, ...): what was stored, and the memory the store takes. Nothing for a text
// without those three numbers.
//   "  8192000  2048000  2400000        0  2400000      120        0       10        0"
struct ZramStore {
  std::uint64_t stored = 0;
  std::uint64_t used = 0;
  bool operator==(const ZramStore&) const = default;
};
std::optional<ZramStore> zramStoreFromMmStat(std::string_view mmStat);
std::uint64_t pageSize();

// ---- Heat -----------------------------------------------------------------------------------

// The platform's thermal state: 0 nominal, 1 fair, 2 serious (the machine slows itself down to
// cool), 3 critical. From the host's thermal zones when it has any with a readable temperature,
// else from the simulated machine; 0 when neither can be read.
int thermalState();

// One thermal zone of <sys>/class/thermal: its temperature and its trip points, in °C, with the
// kernel's trip types ("active", "passive", "hot", "critical").
struct ThermalZone {
  double temperature = 0;
  std::vector<std::pair<std::string, double>> trips;
};
std::vector<ThermalZone> thermalZones();
// The highest state over the zones; nothing for no zone.
std::optional<int> thermalStateOfZones(const std::vector<ThermalZone>& zones);
// The state of the simulated machine's hottest sensor against its automatic fan range.
int thermalStateOfHeat(double hottest, double autoStart, double autoFull);

// ---- Volumes --------------------------------------------------------------------------------

// The free capacity of the volume holding `path`, in bytes: what an ordinary user may still
// write, and what is available for important use (the same figure here: Linux keeps no space
// that it could purge on demand). Nothing when the volume cannot be asked.
struct VolumeCapacity {
  std::int64_t available = 0;
  std::int64_t importantUsage = 0;
};
std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& path);

}  // namespace HostFigures
}  // namespace ostrel
