#pragma once

#include "Platform/Files/SmallFile.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel {

// Files of JSON lines, one record per line, such as agents' histories and thread lists.
namespace JsonLines {

// Calls `visit` with every line of the text that parses as a JSON object, in order; empty lines
// and lines that are not objects are skipped.
void forEachObject(std::string_view text, const std::function<void(const nlohmann::json&)>& visit);

// The same for the file at `path`, read line by line and never held whole (SmallFile::lines): the
// lines that end within its first `limit` bytes, none longer than `longest`, until `stop` (asked
// after each piece read) says to end. How the read went: `tooLarge` when the file goes on past
// `limit`, and how many lines were passed over for their length.
SmallFile::Outcome forEachObjectOf(const std::string& path, std::size_t limit, std::size_t longest,
                                   const std::function<void(const nlohmann::json&)>& visit,
                                   const std::function<bool()>& stop = {});

}  // namespace JsonLines
}  // namespace ostrel
