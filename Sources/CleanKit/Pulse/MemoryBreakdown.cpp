/*
 * Takes one reading of the machine's memory counters, converts page counts to bytes, words a
 * judgement on it and carries it to and from JSON. `read` is the only step that touches the
 * system; `used`, `swapBlocked` and `summary` work from the stored fields alone, so a decoded
 * reading is judged just like a fresh one. `summary` asks `swapBlocked` first and looks at the
 * pressure level only when swap still has room to grow.
 */
#include "CleanKit/Pulse/MemoryBreakdown.h"

#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/JsonRead.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrel {
namespace {

// Signed because it is compared with the signed `diskFree`; the two swap limits are unsigned like
// `swapUsed`, so no comparison mixes signs.
constexpr std::int64_t swapRoomBytes = 5'368'709'120;       // 5 GiB
constexpr std::uint64_t swapInUseBytes = 2'147'483'648;     // 2 GiB
constexpr std::uint64_t leftoverSwapBytes = 4'294'967'296;  // 4 GiB

}  // namespace

// The platform's statistics stand for the figures as HostFigures::vmStatistics maps them from the
// kernel; the products of page counts and the page size cannot exceed 64 bits for real counts.
std::optional<MemoryBreakdown> MemoryBreakdown::read(const MachineFigures& figures) {
  // The only failure that gives up the whole reading; the swap and volume figures are optional and
  // leave their defaults behind.
  const auto stats = figures.vmStatistics();
  if (!stats) return std::nullopt;
  const std::uint64_t page = stats->pageSize;
  MemoryBreakdown reading;
  // Purgeable pages are taken out here and added to `cached` below, so they are not counted twice.
  // The `min` keeps the unsigned subtraction from wrapping to a huge number when the purgeable
  // count is the larger. With 1,000 internal pages, 200 purgeable and a 16,384-byte page, `app` is
  // 800 × 16,384 = 13,107,200 bytes.
  reading.app = (stats->internalPageCount - std::min(stats->purgeableCount, stats->internalPageCount)) * page;
  // Capped so that the part never exceeds the whole it is shown as part of.
  reading.shared = std::min(stats->sharedPageCount * page, reading.app);
  reading.wired = stats->wireCount * page;
  reading.kernelCaches = stats->reclaimableKernelPageCount * page;
  reading.compressed = stats->compressorPageCount * page;
  reading.compressedHolds = stats->totalUncompressedPagesInCompressor * page;
  // Pages already held in the compressor count as compression even when the flag is off.
  reading.compression = stats->compressing || reading.compressed > 0;
  reading.cached = (stats->externalPageCount + stats->purgeableCount) * page;
  reading.free = stats->freeCount * page;
  reading.swapOuts = stats->swapouts;
  reading.swapIns = stats->swapins;
  if (const auto swap = figures.swapUsage()) {
    reading.swapUsed = swap->used;
    reading.swapFiles = swap->total;
  }
  // Swap grows on the startup volume, so its plain available capacity is what counts here.
  if (const auto volume = figures.volumeCapacity(SystemPaths::system("/")))
    reading.diskFree = volume->available;
  reading.total = figures.physicalMemory();
  reading.pressure = MachinePulse::memoryLevel(figures);
  reading.sampled = figures.now();
  return reading;
}

// `shared` is not added because `app` already contains it; `cached` and `free` are left out as
// memory that can be handed over.
std::uint64_t MemoryBreakdown::used() const {
  return app + wired + compressed;
}

// A machine without swap has none to run out of room: the banner would speak of what is not there.
bool MemoryBreakdown::swapBlocked() const {
  // An unknown `diskFree` never counts as blocked. With swap files, 3 GiB free and 1 GiB of swap
  // used, the answer is true under warning pressure and false under normal pressure.
  return swapFiles > 0 && diskFree && *diskFree < swapRoomBytes &&
         (swapUsed >= swapInUseBytes || pressure != MachinePulse::Memory::normal);
}

// The first match wins, so a blocked swap is reported even when the pressure is critical.
std::string MemoryBreakdown::summary() const {
  if (swapBlocked()) {
    return tr(
        "The disk is almost full (%1$@ free), so swap cannot grow. macOS will soon say it has run out of "
        "application memory; free disk space first.",
        ByteFormat::string(diskFree.value_or(0)));
  }
  // Has to come before the general warning test, which would also match and speak of moving memory
  // to a disk that holds no swap.
  if (pressure == MachinePulse::Memory::warning && swapFiles == 0)
    return tr("Memory is tight: the system makes room by dropping cached files, so programs wait while they "
              "are read from the disk again.");
  if (pressure == MachinePulse::Memory::warning)
    return tr("Memory is tight: macOS is compressing memory and moving some of it to the disk.");
  if (pressure == MachinePulse::Memory::critical)
    return tr("Memory is running out: programs wait on the disk. Quit or restart what you are not using.");
  // Pressure is normal by now: 5 GiB of used swap is explained as left over, while 3 GiB falls
  // through to the plain sentence.
  if (swapUsed >= leftoverSwapBytes)
    return tr(
        "Memory is fine right now; the swap on the disk is left over from earlier and goes away by itself.");
  return tr("Memory is fine: there is room for what you run.");
}

void to_json(nlohmann::json& json, const MemoryBreakdown& breakdown) {
  json = {{"total", breakdown.total},
          {"app", breakdown.app},
          {"shared", breakdown.shared},
          {"wired", breakdown.wired},
          {"kernelCaches", breakdown.kernelCaches},
          {"compressed", breakdown.compressed},
          {"compressedHolds", breakdown.compressedHolds},
          {"compression", breakdown.compression},
          {"cached", breakdown.cached},
          {"free", breakdown.free},
          {"pressure", breakdown.pressure},
          {"swapUsed", breakdown.swapUsed},
          {"swapFiles", breakdown.swapFiles},
          {"swapOuts", breakdown.swapOuts},
          {"swapIns", breakdown.swapIns},
          {"sampled", secondsSince1970(breakdown.sampled)}};
  // Leaving the key out keeps an unknown volume distinct from one with 0 bytes free.
  if (breakdown.diskFree) json["diskFree"] = *breakdown.diskFree;
}

void from_json(const nlohmann::json& json, MemoryBreakdown& breakdown) {
  using namespace JsonRead;
  // Clears what the caller's object held, so optional keys missing from the JSON end up at their
  // defaults and not at old values.
  breakdown = MemoryBreakdown{};
  breakdown.total = uint64(required(json, "total"), "total");
  breakdown.app = uint64(required(json, "app"), "app");
  breakdown.wired = uint64(required(json, "wired"), "wired");
  breakdown.compressed = uint64(required(json, "compressed"), "compressed");
  breakdown.compressedHolds = uint64(required(json, "compressedHolds"), "compressedHolds");
  if (const auto* value = optional(json, "shared")) breakdown.shared = uint64(*value, "shared");
  if (const auto* value = optional(json, "kernelCaches"))
    breakdown.kernelCaches = uint64(*value, "kernelCaches");
  if (const auto* value = optional(json, "compression"))
    breakdown.compression = boolean(*value, "compression");
  breakdown.cached = uint64(required(json, "cached"), "cached");
  breakdown.free = uint64(required(json, "free"), "free");
  breakdown.pressure = required(json, "pressure").get<MachinePulse::Memory>();
  breakdown.swapUsed = uint64(required(json, "swapUsed"), "swapUsed");
  breakdown.swapFiles = uint64(required(json, "swapFiles"), "swapFiles");
  if (const auto* value = optional(json, "diskFree")) breakdown.diskFree = int64(*value, "diskFree");
  breakdown.swapOuts = uint64(required(json, "swapOuts"), "swapOuts");
  breakdown.swapIns = uint64(required(json, "swapIns"), "swapIns");
  breakdown.sampled = dateFromSeconds(number(required(json, "sampled"), "sampled"));
}

}  // namespace ostrel
