#pragma once

#include <cstddef>
#include <functional>

namespace ostrel {

// Folds the hash of `value` into `seed` (the boost::hash_combine mix), for the records that are
// used as keys of unordered containers.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The combined hash of several fields, in order.
template <class... T>
std::size_t hashAll(const T&... values) {
  std::size_t seed = 0;
  (hashCombine(seed, values), ...);
  return seed;
}

}  // namespace ostrel
