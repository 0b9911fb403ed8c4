#pragma once

#include <optional>
#include <string>

namespace ostrel {

// One installed copy of a Claude Code plugin, from the plugin registry.
struct InstalledPlugin {
  std::string id;           // the plugin's key in the registry
  std::string installPath;  // standardised
  std::string scope;        // "user" when the registry says nothing
  std::optional<std::string> projectPath = std::nullopt;
  std::optional<std::string> version = std::nullopt;

  bool operator==(const InstalledPlugin&) const = default;
};

}  // namespace ostrel
