#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AgentCore/Time/Date.h"

namespace ostrel {

// One running Claude Code session, from its record in ~/.claude/sessions.
struct ClaudeLiveSession {
  std::string sessionId;
  int32_t pid = 0;
  std::optional<std::string> cwd = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> status = std::nullopt;
  std::optional<Date> startedAt = std::nullopt;
  std::optional<std::string> version = std::nullopt;

  bool operator==(const ClaudeLiveSession&) const = default;
};

}  // namespace ostrel
