/*
 * Words a restart suspect as one sentence and carries it to and from JSON. The kind decides which
 * optional figures the sentence draws on: growth and span for a growing program, uptime for a
 * long-running one.
 */
#include "CleanKit/Pulse/MemoryRestartCandidate.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"
#include "CleanKit/Pulse/MemoryRestartCandidates.h"
#include "OstrelL10n/L10n.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel {
namespace {

// Kept in the order of the enumerators of `Kind`. Writing and reading share this table, so
// changing a name makes JSON saved earlier fail to decode.
constexpr std::array<std::string_view, 2> kindNames = {"growing", "longRunning"};

}  // namespace

std::string MemorySuspect::text() const {
  // The fallbacks keep a decoded suspect without its optional figures printable: a missing span is
  // worded as "1 min", the least `duration` gives.
  if (kind == Kind::growing) {
    return tr("grew by %1$@ in %2$@ and has not come down; restarting it gives the memory back",
              MemoryFormat::stringFromKibibytes(grewKB.value_or(0)),
              MemorySuspects::duration(span.value_or(0)));
  }
  return tr(
      "running for %1$@ and using %2$@; long-running apps pile up memory, a restart usually frees most of it",
      MemorySuspects::duration(uptime.value_or(0)), MemoryFormat::stringFromKibibytes(memoryKB));
}

std::string_view rawValue(MemorySuspect::Kind kind) {
  return RawText::of(kind, kindNames);
}

void to_json(nlohmann::json& json, const MemorySuspect& suspect) {
  json = {{"id", suspect.id},
          {"name", suspect.name},
          {"kind", std::string(rawValue(suspect.kind))},
          {"memoryKB", suspect.memoryKB}};
  if (suspect.grewKB) json["grewKB"] = *suspect.grewKB;
  if (suspect.span) json["span"] = *suspect.span;
  if (suspect.uptime) json["uptime"] = *suspect.uptime;
}

void from_json(const nlohmann::json& json, MemorySuspect& suspect) {
  using namespace JsonRead;
  // Starts from defaults so that absent optional keys do not keep values from an earlier use of
  // the object.
  suspect = MemorySuspect{};
  suspect.id = string(required(json, "id"), "id");
  suspect.name = string(required(json, "name"), "name");
  suspect.kind = RawText::read<MemorySuspect::Kind>(required(json, "kind"), kindNames, "kind");
  suspect.memoryKB = int64(required(json, "memoryKB"), "memoryKB");
  if (const auto* value = optional(json, "grewKB")) suspect.grewKB = int64(*value, "grewKB");
  if (const auto* value = optional(json, "span")) suspect.span = number(*value, "span");
  if (const auto* value = optional(json, "uptime")) suspect.uptime = number(*value, "uptime");
}

}  // namespace ostrel
