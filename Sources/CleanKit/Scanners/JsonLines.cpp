/*
 * Hands the JSON objects of line-based text or files to a visitor; both ways in share one per-line
 * step, so they skip the same lines.
 */
#include "CleanKit/Scanners/JsonLines.h"

#include "Platform/Text/EachLine.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

namespace ostrel::JsonLines {

namespace {

void visitObject(std::string_view line, const std::function<void(const nlohmann::json&)>& visit) {
  if (line.empty()) return;
  const nlohmann::json record = JsonText::parse(line);
  // Arrays, numbers and strings are valid JSON but no records, so they are passed over.
  if (record.is_object()) visit(record);
}

}  // namespace

void forEachObject(std::string_view text, const std::function<void(const nlohmann::json&)>& visit) {
  eachLine(text, [&](std::string_view line) { visitObject(line, visit); });
}

SmallFile::Outcome forEachObjectOf(const std::string& path, std::size_t limit, std::size_t longest,
                                   const std::function<void(const nlohmann::json&)>& visit,
                                   const std::function<bool()>& stop) {
  return SmallFile::lines(
      path, limit, longest,
      [&](std::string_view line) {
        visitObject(line, visit);
        // True for a skipped line as well, so one bad record does not end the reading of the file.
        return true;
      },
      stop);
}

}  // namespace ostrel::JsonLines
