/*
 * Maps safety grades to their JSON texts and back. rawValue() is the single source of the
 * spellings: parsing compares against its results, and both JSON functions build on that pair.
 */
#include "CleanKit/Model/Safety.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel {

int rank(Safety safety) {
  return static_cast<int>(safety);
}

std::string_view rawValue(Safety safety) {
  switch (safety) {
    case Safety::safe:
      return "safe";
    case Safety::review:
      return "review";
    case Safety::risky:
      return "risky";
  }
  // Reached only by a value outside the enumerators, which is then written as the most cautious
  // grade.
  return "risky";
}

std::optional<Safety> safety(std::string_view raw) {
  for (const Safety grade : {Safety::safe, Safety::review, Safety::risky}) {
    if (rawValue(grade) == raw) return grade;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Safety grade) {
  json = std::string(rawValue(grade));
}

void from_json(const nlohmann::json& json, Safety& grade) {
  const std::string raw = JsonRead::string(json, "safety");
  const auto parsed = safety(raw);
  if (!parsed) throw CleanKitError("safety: unknown value \"" + raw + "\"");
  grade = *parsed;
}

}  // namespace ostrel
