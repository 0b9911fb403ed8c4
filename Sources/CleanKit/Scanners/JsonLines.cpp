#include "CleanKit/Scanners/JsonLines.h"

#include "Platform/Text/EachLine.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

namespace ostrel::JsonLines {

void forEachObject(std::string_view text, const std::function<void(const nlohmann::json&)>& visit) {
  eachLine(text, [&](std::string_view line) {
    if (line.empty()) return;
    const nlohmann::json record = JsonText::parse(line);
    if (record.is_object()) visit(record);
  });
}

}  // namespace ostrel::JsonLines
