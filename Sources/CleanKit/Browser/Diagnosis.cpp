/*
 * Converts a Diagnosis and its Mode to and from JSON and raw text. One name table serves both
 * directions, so a mode is read back from the same text it was written as. The nested report, tabs
 * and duplicates go through their own types' conversions.
 */
#include "CleanKit/Browser/Diagnosis.h"

#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel::ChromeInspector {
namespace {

// Indexed by nothing but position: the names must stay in the order in which Mode declares its
// enumerators.
constexpr std::array<std::string_view, 3> modeNames = {"devtools", "tabs", "unavailable"};

}  // namespace

std::string Diagnosis::rawValue(Mode mode) {
  return std::string(RawText::of(mode, modeNames));
}

std::optional<Diagnosis::Mode> Diagnosis::modeFromRaw(std::string_view text) {
  return RawText::parse<Mode>(text, modeNames);
}

void to_json(nlohmann::json& json, const Diagnosis& diagnosis) {
  json = nlohmann::json{{"app", diagnosis.app},
                        {"mode", Diagnosis::rawValue(diagnosis.mode)},
                        {"duplicates", diagnosis.duplicates}};
  // An absent optional leaves its key out altogether instead of writing null. hintReason has no
  // key here, so a diagnosis that had one does not compare equal after a round trip.
  if (diagnosis.report) json["report"] = *diagnosis.report;
  if (diagnosis.tabs) json["tabs"] = *diagnosis.tabs;
  if (diagnosis.hiddenText) json["hiddenText"] = *diagnosis.hiddenText;
  if (diagnosis.gap) json["gap"] = *diagnosis.gap;
  if (diagnosis.hint) json["hint"] = *diagnosis.hint;
}

void from_json(const nlohmann::json& json, Diagnosis& diagnosis) {
  using namespace JsonRead;
  // Clears a reused object first, since the optional fields below are assigned only when their key
  // is there.
  diagnosis = Diagnosis{};
  diagnosis.app = string(required(json, "app"), "app");
  diagnosis.mode = RawText::read<Diagnosis::Mode>(required(json, "mode"), modeNames, "mode");
  if (const auto* value = optional(json, "report")) diagnosis.report = value->get<Report>();
  if (const auto* value = optional(json, "tabs")) diagnosis.tabs = list<Tab>(*value, "tabs");
  diagnosis.duplicates = list<Duplicate>(required(json, "duplicates"), "duplicates");
  if (const auto* value = optional(json, "hiddenText")) diagnosis.hiddenText = string(*value, "hiddenText");
  if (const auto* value = optional(json, "gap")) diagnosis.gap = string(*value, "gap");
  if (const auto* value = optional(json, "hint")) diagnosis.hint = string(*value, "hint");
}

}  // namespace ostrel::ChromeInspector
