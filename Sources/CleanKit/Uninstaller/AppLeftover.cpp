#include "CleanKit/Uninstaller/AppLeftover.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>

namespace ostrel {
namespace {

constexpr std::pair<NamedBecause, const char*> namedBecauseKeys[] = {
    {NamedBecause::nameAlike, "nameAlike"},
    {NamedBecause::mayWrite, "mayWrite"},
    {NamedBecause::writtenLater, "writtenLater"},
};

}  // namespace

void to_json(nlohmann::json& json, const AppLeftover& leftover) {
  json = nlohmann::json{{"path", leftover.path}, {"bytes", leftover.bytes}};
  if (leftover.lastUsed) json["lastUsed"] = IsoDate::format(*leftover.lastUsed);
  if (leftover.personal) json["personal"] = *leftover.personal;
  if (leftover.named) json["named"] = *leftover.named;
  if (leftover.namedBecause)
    for (const auto& [because, key] : namedBecauseKeys)
      if (because == *leftover.namedBecause) json["namedBecause"] = key;
}

void from_json(const nlohmann::json& json, AppLeftover& leftover) {
  AppLeftover read;
  read.path = JsonRead::string(JsonRead::required(json, "path"), "path");
  read.bytes = JsonRead::int64(JsonRead::required(json, "bytes"), "bytes");
  if (const auto* value = JsonRead::optional(json, "lastUsed"))
    read.lastUsed = JsonRead::date(*value, "lastUsed");
  if (const auto* value = JsonRead::optional(json, "personal"))
    read.personal = JsonRead::boolean(*value, "personal");
  if (const auto* value = JsonRead::optional(json, "named")) read.named = JsonRead::boolean(*value, "named");
  if (const auto* value = JsonRead::optional(json, "namedBecause")) {
    const std::string key = JsonRead::string(*value, "namedBecause");
    for (const auto& [because, name] : namedBecauseKeys)
      if (key == name) read.namedBecause = because;
    if (!read.namedBecause) throw CleanKitError("namedBecause: expected \"nameAlike\", \"mayWrite\" or \"writtenLater\"");
  }
  leftover = std::move(read);
}

}  // namespace ostrel

std::size_t std::hash<ostrel::AppLeftover>::operator()(const ostrel::AppLeftover& leftover) const noexcept {
  std::size_t seed = std::hash<std::string>{}(leftover.path);
  const auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(std::hash<std::int64_t>{}(leftover.bytes));
  mix(leftover.lastUsed ? std::hash<double>{}(ostrel::secondsSince1970(*leftover.lastUsed)) : 1);
  mix(leftover.personal ? (*leftover.personal ? 3 : 2) : 0);
  mix(leftover.named ? (*leftover.named ? 5 : 4) : 0);
  mix(leftover.namedBecause ? 6 + static_cast<std::size_t>(*leftover.namedBecause) : 0);
  return seed;
}
