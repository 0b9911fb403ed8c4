#include <cstdlib>

#include "CSMC/smc_handle.h"

namespace ostrel {
namespace {

constexpr std::uint32_t firstCapacity = 2048;

// lowbias32: a cheap mixer that spreads the four packed characters of a key over all bits, so
// that keys differing only in their last character do not crowd neighbouring slots.
std::uint32_t lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace

std::uint32_t cache_probe(const smc_cache_entry* table, std::uint32_t capacity, std::uint32_t key) {
  const std::uint32_t mask = capacity - 1;
  std::uint32_t slot = lowbias32(key) & mask;
  while (table[slot].key != 0 && table[slot].key != key) slot = (slot + 1) & mask;
  return slot;
}

void cache_put(smc_handle* handle, const smc_cache_entry& entry) {
  // Growth comes first, so the table is never more than half full and every probe ends at an
  // empty slot. A replacement of an existing key can grow the table too; that keeps the rule
  // simple and costs nothing that matters.
  if (handle->count * 2u + 2u > handle->capacity) {
    std::uint32_t capacity = handle->capacity == 0 ? firstCapacity : handle->capacity * 2u;
    auto* table = static_cast<smc_cache_entry*>(std::calloc(capacity, sizeof(smc_cache_entry)));
    if (table == nullptr) return;
    for (std::uint32_t i = 0; i < handle->capacity; ++i) {
      if (handle->table[i].key != 0)
        table[cache_probe(table, capacity, handle->table[i].key)] = handle->table[i];
    }
    std::free(handle->table);
    handle->table = table;
    handle->capacity = capacity;
  }
  smc_cache_entry& slot = handle->table[cache_probe(handle->table, handle->capacity, entry.key)];
  if (slot.key == 0) ++handle->count;
  slot = entry;
}

}  // namespace ostrel
