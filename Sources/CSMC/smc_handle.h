#pragma once

// The inside of an SMC handle and the driver's parameter block. Only the access layer itself and
// its tests include this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CSMC/smc.h"
#include "Platform/SMC/SMCDriver.h"

namespace ostrel {

// One slot of the key-information cache. key 0 marks an empty slot; present 0 records that the
// SMC answered key-not-found.
struct smc_cache_entry {
  std::uint32_t key;
  std::uint32_t type;
  std::uint32_t size;
  std::uint8_t attributes;
  std::uint8_t present;
  std::uint8_t reserved[2];
};
static_assert(sizeof(smc_cache_entry) == 16);

struct smc_handle {
  std::uint32_t connection = 0;
  std::mutex lock;                    // guards table, capacity and count, never held across a driver call
  smc_cache_entry* table = nullptr;   // open addressing, linear probing; null until the first insertion
  std::uint32_t capacity = 0;         // 0, then 2048, then doubled
  std::uint32_t count = 0;            // occupied slots, missing-key entries included
  std::shared_ptr<SMCDriver> driver;  // the driver the connection was opened on
};

// The 80-byte record the driver's struct method takes in and gives back (same layout both ways).
struct smc_param_block {
  std::uint32_t key;              // 0
  std::uint8_t versionLimit[24];  // 4: always zero
  std::uint32_t dataSize;         // 28
  std::uint32_t dataType;         // 32
  std::uint8_t dataAttributes;    // 36
  std::uint8_t padding1[3];       // 37
  std::uint8_t result;            // 40: 0 success, 0x84 key not found, else refused
  std::uint8_t status;            // 41
  std::uint8_t command;           // 42
  std::uint8_t padding2;          // 43
  std::uint32_t data32;           // 44: the index for key-at-index
  std::uint8_t bytes[32];         // 48
};
static_assert(sizeof(smc_param_block) == 80);
static_assert(offsetof(smc_param_block, dataSize) == 28);
static_assert(offsetof(smc_param_block, dataType) == 32);
static_assert(offsetof(smc_param_block, dataAttributes) == 36);
static_assert(offsetof(smc_param_block, result) == 40);
static_assert(offsetof(smc_param_block, command) == 42);
static_assert(offsetof(smc_param_block, data32) == 44);
static_assert(offsetof(smc_param_block, bytes) == 48);

enum : std::uint8_t {
  SMC_CMD_READ = 5,
  SMC_CMD_WRITE = 6,
  SMC_CMD_KEY_AT_INDEX = 8,
  SMC_CMD_KEY_INFO = 9,
};

inline constexpr std::uint8_t SMC_RESULT_KEY_NOT_FOUND = 0x84;

// One driver call: the kernel's refusal of a non-root caller becomes SMC_NOT_PRIVILEGED, any other
// kernel error is passed through, and the reply's result byte decides the rest.
std::int32_t smc_call(smc_handle* handle, const smc_param_block* input, smc_param_block* output);

// Inserts or replaces one cache entry, growing the table first when needed. The caller holds
// handle->lock. When growing fails for lack of memory the entry is simply not cached.
void cache_put(smc_handle* handle, const smc_cache_entry& entry);

// The slot of the key, or of the first empty slot of its probe sequence. Needs a table.
std::uint32_t cache_probe(const smc_cache_entry* table, std::uint32_t capacity, std::uint32_t key);

}  // namespace ostrel
