// Property lists from outside the program (settings, bundles' Info.plist, launchd jobs, other
// programs' lists), through the one entry that reads them all. Besides not crashing, a list the
// entry builds must really stay within the limits it was checked against: its values, keys
// included, its nesting and its text and data are counted again in what the library built. And
// the check must have read the list as the library did: the library builds exactly as deep a
// list as the check counted, and no more values (fewer only where a key was named twice, in
// which case the depth may be less too).

#include "FuzzInput.h"
#include "Platform/PropertyList.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr ostrel::PropertyListBounds::Limits limits{.depth = 40, .values = 20'000, .bytes = 1 << 20};

struct Built {
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
  std::size_t depth = 0;
};

void count(plist_t node, std::size_t depth, Built& built) {
  ++built.values;
  built.depth = std::max(built.depth, depth);
  uint64_t length = 0;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING:
      plist_get_string_ptr(node, &length);
      built.bytes += length;
      break;
    case PLIST_DATA:
      plist_get_data_ptr(node, &length);
      built.bytes += length;
      break;
    case PLIST_ARRAY:
      built.depth = std::max(built.depth, depth + 1);
      if (depth + 1 > limits.depth) std::abort();
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        count(plist_array_get_item(node, i), depth + 1, built);
      break;
    case PLIST_DICT: {
      built.depth = std::max(built.depth, depth + 1);
      if (depth + 1 > limits.depth) std::abort();
      // Keys holding a NUL byte cannot be read safely; their values are still counted.
      const auto entries = ostrel::PropertyList::entries(node);
      if (entries) {
        for (const auto& [key, value] : *entries) {
          ++built.values;
          built.bytes += key.size();
          count(value, depth + 1, built);
        }
      } else {
        built.values += plist_dict_get_size(node);
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (plist_t value = nullptr;;) {
          value = nullptr;
          plist_dict_next_item(node, iterator, nullptr, &value);
          if (value == nullptr) break;
          count(value, depth + 1, built);
        }
        std::free(iterator);
      }
      break;
    }
    default:
      break;
  }
  if (built.values > limits.values || built.bytes > limits.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  const std::string_view bytes = fuzz::text(data, size);
  const PropertyList::Parsed parsed = PropertyList::parse(bytes, limits);
  if (!parsed.root) {
    if (parsed.problem.empty()) std::abort();
    return 0;
  }
  Built built;
  count(parsed.root.get(), 0, built);
  const PropertyListBounds::Measure measured = PropertyListBounds::measure(bytes, limits);
  if (measured.problem || built.values > measured.values || built.depth > measured.depth ||
      (built.values == measured.values && built.depth != measured.depth))
    std::abort();
  PropertyList::xml(parsed.root.get());
  return 0;
}
