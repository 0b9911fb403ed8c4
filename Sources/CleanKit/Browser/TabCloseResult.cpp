#include "CleanKit/Browser/TabCloseResult.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel::ChromeInspector {
namespace {

using Status = TabCloseResult::Status;
constexpr std::array<std::pair<Status, const char*>, 6> names{{{Status::closed, "closed"},
                                                               {Status::missing, "missing"},
                                                               {Status::changed, "changed"},
                                                               {Status::becameActive, "becameActive"},
                                                               {Status::failed, "failed"},
                                                               {Status::unavailable, "unavailable"}}};

}  // namespace

std::string TabCloseResult::rawValue(Status status) {
  for (const auto& [value, name] : names) {
    if (value == status) return name;
  }
  return "unavailable";
}

std::optional<TabCloseResult::Status> TabCloseResult::statusFromRaw(std::string_view text) {
  for (const auto& [value, name] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const TabCloseResult& result) {
  json = nlohmann::json{{"id", result.id}, {"status", TabCloseResult::rawValue(result.status)}};
}

void from_json(const nlohmann::json& json, TabCloseResult& result) {
  using namespace JsonRead;
  result.id = string(required(json, "id"), "id");
  const auto text = string(required(json, "status"), "status");
  const auto status = TabCloseResult::statusFromRaw(text);
  if (!status) throw CleanKitError("status: unknown value \"" + text + "\"");
  result.status = *status;
}

}  // namespace ostrel::ChromeInspector
