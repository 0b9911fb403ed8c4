#pragma once

#include "Support/TemporaryFolder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// What the fuzz targets share: cutting one input into fields, and a private folder for the
// targets whose parser reads files.
namespace ostrel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator` into at most `most` fields (the last keeps the rest).
inline std::vector<std::string_view> fields(std::string_view input, char separator, std::size_t most) {
  std::vector<std::string_view> result;
  while (result.size() + 1 < most) {
    auto end = input.find(separator);
    if (end == std::string_view::npos) break;
    result.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  result.push_back(input);
  return result;
}

// One folder for the whole run, removed when the fuzzer exits normally.
inline const ostrel::testing::TemporaryFolder& scratch() {
  static const ostrel::testing::TemporaryFolder folder;
  return folder;
}

}  // namespace ostrel::fuzz
