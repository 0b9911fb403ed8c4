#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Files with identical contents, identified by `hash`.
struct DuplicateGroup {
  std::string hash;                // SHA-256 of the whole contents, lower-case hex
  std::int64_t size = 0;           // every copy's size in bytes
  std::vector<std::string> paths;  // two or more; the first is the copy to keep (the oldest)
  std::int64_t reclaimable = 0;    // bytes freed by removing every copy but the first

  bool operator==(const DuplicateGroup&) const = default;
};

void to_json(nlohmann::json& json, const DuplicateGroup& group);
void from_json(const nlohmann::json& json, DuplicateGroup& group);

}  // namespace ostrel
