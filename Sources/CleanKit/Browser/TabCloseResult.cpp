/*
 * Converts the outcome of closing a tab to and from JSON, with one table of names serving both
 * directions so that a written status reads back as the same one.
 */
#include "CleanKit/Browser/TabCloseResult.h"

#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel::ChromeInspector {
namespace {

// The names follow the order of Status's cases, as the lookups are given this array and no other
// mapping; a new case needs its name at the same position.
constexpr std::array<std::string_view, 6> statusNames = {"closed",       "missing", "changed",
                                                         "becameActive", "failed",  "unavailable"};

}  // namespace

std::string TabCloseResult::rawValue(Status status) {
  return std::string(RawText::of(status, statusNames));
}

std::optional<TabCloseResult::Status> TabCloseResult::statusFromRaw(std::string_view text) {
  return RawText::parse<Status>(text, statusNames);
}

void to_json(nlohmann::json& json, const TabCloseResult& result) {
  json = nlohmann::json{{"id", result.id}, {"status", TabCloseResult::rawValue(result.status)}};
}

void from_json(const nlohmann::json& json, TabCloseResult& result) {
  result.id = JsonRead::string(JsonRead::required(json, "id"), "id");
  result.status =
      RawText::read<TabCloseResult::Status>(JsonRead::required(json, "status"), statusNames, "status");
}

}  // namespace ostrel::ChromeInspector
