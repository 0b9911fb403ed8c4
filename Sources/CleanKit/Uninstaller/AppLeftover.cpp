/*
 * Stores an uninstall leftover as JSON, reads it back, and hashes it. The standing of a leftover
 * is a variant, and its reason travels as text through one table used in both directions. Reading
 * takes the "evidence" object when there is one and otherwise works the standing out from the
 * older separate keys; both ways end in the same variant. A proven leftover is written without any
 * evidence, so the fallback for older records is also what reads it back.
 */
#include "CleanKit/Uninstaller/AppLeftover.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>

namespace ostrel {
namespace {

// A new reason needs a row here: without one, key writes it as "nameAlike" and it reads back as
// that. The error text in reason lists the names separately.
constexpr std::pair<NamedBecause, const char*> namedBecauseKeys[] = {
    {NamedBecause::nameAlike, "nameAlike"},
    {NamedBecause::mayWrite, "mayWrite"},
    {NamedBecause::appFolder, "appFolder"},
    {NamedBecause::unlisted, "unlisted"},
    {NamedBecause::kindUnsaid, "kindUnsaid"},
    {NamedBecause::holdsPrograms, "holdsPrograms"},
};

const char* key(NamedBecause because) {
  for (const auto& [known, name] : namedBecauseKeys)
    if (known == because) return name;
  return "nameAlike";
}

NamedBecause reason(const nlohmann::json& value, std::string_view what) {
  const std::string text = JsonRead::string(value, what);
  for (const auto& [because, name] : namedBecauseKeys)
    if (text == name) return because;
  // Records of the version that split install folders by their times.
  if (text == "writtenLater") return NamedBecause::unlisted;
  throw CleanKitError(std::string(what) +
                      ": expected \"nameAlike\", \"mayWrite\", \"appFolder\", \"unlisted\", \"kindUnsaid\" or \"holdsPrograms\"");
}

// "evidence" as written since it is one value.
LeftoverEvidence evidence(const nlohmann::json& value) {
  if (!value.is_object()) throw CleanKitError("evidence: expected an object");
  const std::string kind = JsonRead::string(JsonRead::required(value, "kind"), "evidence.kind");
  // Only looked up here and decoded in the branches that use it, so a "because" beside "proven" is
  // ignored, even an unknown one. When it is missing, "named" falls back to nameAlike, while
  // "personal" keeps no reason, which means proven personal data.
  const auto* because = JsonRead::optional(value, "because");
  if (kind == "proven") return Evidence::Proven{};
  if (kind == "named")
    return Evidence::Named{because ? reason(*because, "evidence.because") : NamedBecause::nameAlike};
  if (kind == "personal") {
    Evidence::Personal personal;
    if (because) personal.named = reason(*because, "evidence.because");
    return personal;
  }
  throw CleanKitError("evidence.kind: expected \"proven\", \"named\" or \"personal\"");
}

// The keys earlier versions wrote instead: "personal" and "named" set true or left out, and
// "namedBecause" beside "named" (absent meaning "nameAlike").
LeftoverEvidence earlierEvidence(const nlohmann::json& json) {
  bool personal = false;
  bool named = false;
  std::optional<NamedBecause> because;
  if (const auto* value = JsonRead::optional(json, "personal")) personal = JsonRead::boolean(*value, "personal");
  if (const auto* value = JsonRead::optional(json, "named")) named = JsonRead::boolean(*value, "named");
  // Decoded even when "named" is not set, so an unknown reason still throws, while a known one
  // without "named" has no effect on the result.
  if (const auto* value = JsonRead::optional(json, "namedBecause")) because = reason(*value, "namedBecause");
  const NamedBecause why = because.value_or(NamedBecause::nameAlike);
  // Personal outranks named, which then survives only as the reason: both set true without
  // "namedBecause" gives Personal with nameAlike, and "personal" alone gives Personal with none.
  if (personal) return Evidence::Personal{named ? std::optional<NamedBecause>(why) : std::nullopt};
  if (named) return Evidence::Named{why};
  return Evidence::Proven{};
}

}  // namespace

std::optional<NamedBecause> AppLeftover::namedBecause() const {
  if (const auto* named = std::get_if<Evidence::Named>(&evidence)) return named->because;
  if (const auto* personal = std::get_if<Evidence::Personal>(&evidence)) return personal->named;
  return std::nullopt;
}

void to_json(nlohmann::json& json, const AppLeftover& leftover) {
  json = nlohmann::json{{"path", leftover.path}, {"bytes", leftover.bytes}};
  if (leftover.lastUsed) json["lastUsed"] = IsoDate::format(*leftover.lastUsed);
  // Proven matches neither branch and leaves the key out; on reading, the absent key leads to
  // earlierEvidence, which finds none of its own keys and returns Proven.
  if (const auto* named = std::get_if<Evidence::Named>(&leftover.evidence)) {
    json["evidence"] = {{"kind", "named"}, {"because", key(named->because)}};
  } else if (const auto* personal = std::get_if<Evidence::Personal>(&leftover.evidence)) {
    json["evidence"] = {{"kind", "personal"}};
    if (personal->named) json["evidence"]["because"] = key(*personal->named);
  }
  if (!leftover.parts.empty()) {
    json["parts"] = nlohmann::json::array();
    for (const AppLeftover::Part& part : leftover.parts) json["parts"].push_back({{"path", part.path}, {"bytes", part.bytes}});
  }
}

void from_json(const nlohmann::json& json, AppLeftover& leftover) {
  // Filled apart and moved over at the end, so a throw halfway leaves the caller's leftover as it
  // was, and fields absent from the JSON get their defaults, not old values.
  AppLeftover read;
  read.path = JsonRead::string(JsonRead::required(json, "path"), "path");
  read.bytes = JsonRead::int64(JsonRead::required(json, "bytes"), "bytes");
  if (const auto* value = JsonRead::optional(json, "lastUsed"))
    read.lastUsed = JsonRead::date(*value, "lastUsed");
  const auto* given = JsonRead::optional(json, "evidence");
  read.evidence = given ? evidence(*given) : earlierEvidence(json);
  if (const auto* value = JsonRead::optional(json, "parts")) {
    if (!value->is_array()) throw CleanKitError("parts: expected an array");
    for (const nlohmann::json& part : *value) {
      read.parts.push_back({JsonRead::string(JsonRead::required(part, "path"), "parts.path"),
                            JsonRead::int64(JsonRead::required(part, "bytes"), "parts.bytes")});
    }
  }
  leftover = std::move(read);
}

}  // namespace ostrel

std::size_t std::hash<ostrel::AppLeftover>::operator()(const ostrel::AppLeftover& leftover) const noexcept {
  std::size_t seed = std::hash<std::string>{}(leftover.path);
  // Each step depends on the seed so far, so the order of the calls counts: the same values mixed
  // in another order generally give another hash.
  const auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(std::hash<std::int64_t>{}(leftover.bytes));
  // A missing date mixes in a fixed 1, so the number of steps before the parts stays the same.
  mix(leftover.lastUsed ? std::hash<double>{}(ostrel::secondsSince1970(*leftover.lastUsed)) : 1);
  mix(leftover.evidence.index());
  const auto because = leftover.namedBecause();
  // The offset keeps the first reason, whose enum value is 0, apart from no reason: nameAlike
  // mixes in 6, none mixes in 0. Personal data found by name thus gives 2 then 6, and proven
  // personal data 2 then 0.
  mix(because ? 6 + static_cast<std::size_t>(*because) : 0);
  // Parts are mixed in list order, which fits the equality of vectors: the same parts in another
  // order make an unequal leftover.
  for (const ostrel::AppLeftover::Part& part : leftover.parts) {
    mix(std::hash<std::string>{}(part.path));
    mix(std::hash<std::int64_t>{}(part.bytes));
  }
  return seed;
}
