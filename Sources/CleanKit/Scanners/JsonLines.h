#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

namespace ostrel {

// Files of JSON lines, one record per line, such as agents' histories and thread lists.
namespace JsonLines {

// Calls `visit` with every line of the text that parses as a JSON object, in order; empty lines
// and lines that are not objects are skipped.
void forEachObject(std::string_view text, const std::function<void(const nlohmann::json&)>& visit);

}  // namespace JsonLines
}  // namespace ostrel
