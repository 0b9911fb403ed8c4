#include "CleanKit/Browser/Leak.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

std::string rawValue(Leak leak) {
  switch (leak) {
    case Leak::listeners:
      return "listeners";
    case Leak::heap:
      return "heap";
    case Leak::nodes:
      return "nodes";
  }
  return "heap";
}

std::optional<Leak> leakFromRaw(std::string_view text) {
  for (Leak leak : {Leak::listeners, Leak::heap, Leak::nodes}) {
    if (rawValue(leak) == text) return leak;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Leak leak) {
  json = rawValue(leak);
}

void from_json(const nlohmann::json& json, Leak& leak) {
  const auto text = JsonRead::string(json, "leak");
  const auto parsed = leakFromRaw(text);
  if (!parsed) throw CleanKitError("leak: unknown kind \"" + text + "\"");
  leak = *parsed;
}

}  // namespace ostrel::ChromeInspector
