#pragma once

#include "CleanKit/Model/CleanKitError.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The JSON-lines files of the pulse and memory histories: one compact JSON object per line, keys
// in sorted order, forward slashes escaped, each line ended by a line feed.
namespace ostrel::JsonLines {

// The value as one line without its line feed; nothing when it holds a number that is not finite
// or text that is not UTF-8 (such a record is not written).
std::optional<std::string> encode(const nlohmann::json& value);

// The whole file; nothing when it cannot be read (missing included) or leads onto a network or
// FUSE share, which is not asked.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The non-empty lines of a text split at every line feed: a missing final line feed or blank
// lines do no harm.
std::vector<std::string_view> lines(std::string_view text);

// Every line of the file that decodes as a Record (through its from_json), in file order; lines
// that do not decode are skipped. An unreadable file gives none.
template <class Record>
std::vector<Record> decode(const std::filesystem::path& path) {
  std::vector<Record> records;
  const auto text = readFile(path);
  if (!text) return records;
  for (const std::string_view line : lines(*text)) {
    const auto json = JsonText::parse(line);
    if (json.is_discarded()) continue;
    try {
      records.push_back(json.get<Record>());
    } catch (const CleanKitError&) {
      continue;  // not one of our records: skipped, and dropped by the next rewrite
    } catch (const nlohmann::json::exception&) {
      continue;
    }
  }
  return records;
}

// The records of the file (as `decode` reads them) in time order by their `t`, oldest first;
// equal times keep their file order.
template <class Record>
std::vector<Record> readByTime(const std::filesystem::path& path) {
  auto records = decode<Record>(path);
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.t < b.t; });
  return records;
}

// Creates the file's folder (an error is ignored) and replaces the file with `lines`, each ended by
// a line feed, written aside and renamed into place; false when that failed (the old file stays)
// or the file leads onto a network or FUSE share, which is not asked.
bool replace(const std::filesystem::path& path, const std::vector<std::string>& lines);

// Adds one line at the end of the file, creating it (and its folder) when it is missing. A file
// whose last line lacks its line feed (an interrupted write) gets one first, so that the torn
// line stays a line of its own and the new record is whole. A file that exists but cannot be
// opened for writing is left as it is. False when the line could not be written whole; a write
// that fails part way (a full disk) is cut back to the file's previous length.
bool append(const std::filesystem::path& path, std::string_view line);

}  // namespace ostrel::JsonLines
