#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::ChromeInspector {

// The outcome of closing one tab.
struct TabCloseResult {
  enum class Status {
    closed,        // found once, unchanged, closed
    missing,       // the browser quit meanwhile, or no tab has the browser id
    changed,       // the tab now shows another address or title; it stays open
    becameActive,  // it was not the active tab when listed and now is; it stays open
    failed,        // the browser raised an error while it was handled
    unavailable,   // more than one tab has the browser id, or the whole batch was refused
  };

  std::string id;  // the tab's selection key
  Status status = Status::unavailable;

  bool operator==(const TabCloseResult&) const = default;

  static std::string rawValue(Status status);  // the case name
  static std::optional<Status> statusFromRaw(std::string_view text);
};

// Exactly {"id": ..., "status": "<case name>"}; reading ignores other keys and fails on an unknown
// status.
void to_json(nlohmann::json& json, const TabCloseResult& result);
void from_json(const nlohmann::json& json, TabCloseResult& result);

}  // namespace ostrel::ChromeInspector
