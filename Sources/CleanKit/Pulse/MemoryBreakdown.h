#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachineFigures.h"
#include "CleanKit/Pulse/MachinePulse.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// How physical memory is split at one moment, in bytes: what programs hold, what is wired, what
// the compressor occupies, the file cache and what is free; with swap, the free space of the
// startup volume that swap can grow into, and the memory pressure level.
struct MemoryBreakdown {
  std::uint64_t total = 0;            // physical memory installed
  std::uint64_t app = 0;              // anonymous memory programs hold and cannot purge
  std::uint64_t shared = 0;           // the part of `app` that is shared memory (tmpfs included)
  std::uint64_t wired = 0;            // never paged out
  std::uint64_t kernelCaches = 0;     // the kernel's own caches, given back under pressure
  std::uint64_t compressed = 0;       // what the compressor occupies
  std::uint64_t compressedHolds = 0;  // what that stands for once decompressed
  bool compression = false;           // memory is compressed here (zswap or zram)
  std::uint64_t cached = 0;           // file-backed and purgeable: taken back at once
  std::uint64_t free = 0;
  MachinePulse::Memory pressure = MachinePulse::Memory::normal;
  std::uint64_t swapUsed = 0;
  std::uint64_t swapFiles = 0;                          // the swap files' total size
  std::optional<std::int64_t> diskFree = std::nullopt;  // the startup volume's available space
  std::uint64_t swapOuts = 0;                           // pages swapped out since boot
  std::uint64_t swapIns = 0;                            // pages swapped in since boot
  Date sampled;

  // One reading now; nothing when the virtual-memory statistics cannot be read. Unreadable swap
  // figures are 0 and an unreadable volume leaves `diskFree` absent. Any thread.
  static std::optional<MemoryBreakdown> read(const MachineFigures& figures = {});

  std::uint64_t used() const;  // app + wired + compressed
  // Swap cannot grow because the disk is nearly full: the machine has swap, under 5 GiB free while
  // 2 GiB or more of swap is in use or memory pressure is not normal.
  bool swapBlocked() const;
  // One sentence in the current language; on a machine without swap it names none.
  std::string summary() const;

  bool operator==(const MemoryBreakdown&) const = default;
};

// The field names as keys, `pressure` as its case name, `sampled` as seconds since 1970;
// "diskFree" is left out when absent. Decoding throws CleanKitError when another key is missing,
// except "shared", "kernelCaches" and "compression", which readings saved before them lack (0,
// false).
void to_json(nlohmann::json& json, const MemoryBreakdown& breakdown);
void from_json(const nlohmann::json& json, MemoryBreakdown& breakdown);

}  // namespace ostrel
