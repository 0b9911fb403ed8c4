/*
 * Builds the ordered language list from the locale variables, reading each one through the
 * function it is handed, so a caller can substitute another source for the process environment.
 */
#include "Platform/PreferredLanguages.h"

#include <cstdlib>
#include <string_view>

namespace ostrel {

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> preferredLanguages(const EnvironmentReader& environment) {
  std::vector<std::string> languages;
  if (const auto list = environment("LANGUAGE")) {
    std::string_view rest = *list;
    // "zh_CN::en" yields "zh_CN", then an empty entry that is skipped, then "en"; no colon follows
    // it, so the loop ends.
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const auto entry = rest.substr(0, colon);
      if (!entry.empty()) languages.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto locale = environment(name);
    if (locale && !locale->empty()) {
      languages.push_back(*locale);
      break;
    }
  }
  return languages;
}

}  // namespace ostrel
