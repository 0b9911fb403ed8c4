/*
 * Builds findings for the checks and carries them to and from JSON. A finding made here has its
 * texts passed through Redact::text once, at creation; writing and reading then copy them
 * unchanged.
 */
#include "AgentDoctor/Report/Finding.h"

#include "AgentDoctor/Report/JsonFields.h"
#include "AgentDoctor/Text/Redact.h"

namespace ostrel {

// Leaves `item` empty; the link to an item is set later. An absent fix or source stays absent
// instead of becoming an empty text.
Finding Finding::make(Severity severity, Area area, const std::string& agent, const std::string& subject,
                      const std::string& message, const std::optional<std::string>& fix,
                      const std::optional<std::string>& source) {
  // Filled by position, so the order must follow the first five fields of Finding; the optional
  // ones keep their defaults.
  Finding finding{severity, area, Redact::text(agent), Redact::text(subject), Redact::text(message)};
  if (fix) finding.fix = Redact::text(*fix);
  if (source) finding.source = Redact::text(*source);
  return finding;
}

void to_json(nlohmann::json& json, const Finding& finding) {
  json = {{"severity", finding.severity},
          {"area", finding.area},
          {"agent", finding.agent},
          {"subject", finding.subject},
          {"message", finding.message}};
  JsonFields::putOptional(json, "fix", finding.fix);
  JsonFields::putOptional(json, "source", finding.source);
  JsonFields::putOptional(json, "item", finding.item);
}

void from_json(const nlohmann::json& json, Finding& finding) {
  // An unknown severity or area throws, as does a missing required key.
  finding.severity = json.at("severity").get<Severity>();
  finding.area = json.at("area").get<Area>();
  finding.agent = json.at("agent").get<std::string>();
  finding.subject = json.at("subject").get<std::string>();
  finding.message = json.at("message").get<std::string>();
  finding.fix = JsonFields::optional<std::string>(json, "fix");
  finding.source = JsonFields::optional<std::string>(json, "source");
  finding.item = JsonFields::optional<std::string>(json, "item");
}

}  // namespace ostrel
