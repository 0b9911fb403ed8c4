#include "CleanKit/Browser/Diagnosis.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

std::string Diagnosis::rawValue(Mode mode) {
  switch (mode) {
    case Mode::devtools:
      return "devtools";
    case Mode::tabs:
      return "tabs";
    case Mode::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

std::optional<Diagnosis::Mode> Diagnosis::modeFromRaw(std::string_view text) {
  for (Mode mode : {Mode::devtools, Mode::tabs, Mode::unavailable}) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const Diagnosis& diagnosis) {
  json = nlohmann::json{{"app", diagnosis.app},
                        {"mode", Diagnosis::rawValue(diagnosis.mode)},
                        {"duplicates", diagnosis.duplicates}};
  if (diagnosis.report) json["report"] = *diagnosis.report;
  if (diagnosis.tabs) json["tabs"] = *diagnosis.tabs;
  if (diagnosis.hiddenText) json["hiddenText"] = *diagnosis.hiddenText;
  if (diagnosis.gap) json["gap"] = *diagnosis.gap;
  if (diagnosis.hint) json["hint"] = *diagnosis.hint;
}

void from_json(const nlohmann::json& json, Diagnosis& diagnosis) {
  using namespace JsonRead;
  diagnosis = Diagnosis{};
  diagnosis.app = string(required(json, "app"), "app");
  const auto mode = string(required(json, "mode"), "mode");
  const auto parsed = Diagnosis::modeFromRaw(mode);
  if (!parsed) throw CleanKitError("mode: unknown value \"" + mode + "\"");
  diagnosis.mode = *parsed;
  if (const auto* value = optional(json, "report")) diagnosis.report = value->get<Report>();
  if (const auto* value = optional(json, "tabs")) diagnosis.tabs = list<Tab>(*value, "tabs");
  diagnosis.duplicates = list<Duplicate>(required(json, "duplicates"), "duplicates");
  if (const auto* value = optional(json, "hiddenText")) diagnosis.hiddenText = string(*value, "hiddenText");
  if (const auto* value = optional(json, "gap")) diagnosis.gap = string(*value, "gap");
  if (const auto* value = optional(json, "hint")) diagnosis.hint = string(*value, "hint");
}

}  // namespace ostrel::ChromeInspector
