#include "CleanKit/Scanners/JsonLines.h"

#include <nlohmann/json.hpp>

namespace ostrel::JsonLines {

void forEachObject(std::string_view text, const std::function<void(const nlohmann::json&)>& visit) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object()) visit(record);
  }
}

}  // namespace ostrel::JsonLines
