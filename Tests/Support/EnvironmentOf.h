#pragma once

#include "Platform/PreferredLanguages.h"

#include <map>
#include <string>

namespace ostrel::testing {

// An environment made of the given variables only.
inline EnvironmentReader environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace ostrel::testing
