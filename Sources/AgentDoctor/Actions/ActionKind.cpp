/*
 * Turns a repair kind into its JSON word and back, parsing by comparison with the words the switch
 * writes.
 */
#include "AgentDoctor/Actions/ActionKind.h"

#include "AgentDoctor/DoctorError.h"

namespace ostrel {

std::string_view rawValue(ActionKind kind) {
  switch (kind) {
    case ActionKind::fix:
      return "fix";
    case ActionKind::uninstall:
      return "uninstall";
    case ActionKind::disable:
      return "disable";
  }
  return "fix";
}

std::optional<ActionKind> actionKind(std::string_view raw) {
  // A new kind must join this list too, or its word could be written but not read back.
  for (ActionKind kind : {ActionKind::fix, ActionKind::uninstall, ActionKind::disable}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, ActionKind kind) {
  json = std::string(rawValue(kind));
}

void from_json(const nlohmann::json& json, ActionKind& kind) {
  // A value that is not a string already throws here, in get.
  const auto parsed = actionKind(json.get<std::string>());
  if (!parsed) throw DoctorError("unknown action kind " + json.get<std::string>());
  kind = *parsed;
}

}  // namespace ostrel
