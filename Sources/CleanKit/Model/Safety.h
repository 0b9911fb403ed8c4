#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace ostrel {

// How safe removing an item is. Declaration order is the rank, so the built-in comparisons of
// the enumeration order the grades: safe < review < risky.
//   safe:   regenerated automatically (caches, logs, build output)
//   review: the user's own data that is likely no longer needed
//   risky:  removal could lose work
enum class Safety { safe, review, risky };

int rank(Safety safety);
std::string_view rawValue(Safety safety);
std::optional<Safety> safety(std::string_view raw);

void to_json(nlohmann::json& json, Safety safety);
void from_json(const nlohmann::json& json, Safety& safety);

}  // namespace ostrel
