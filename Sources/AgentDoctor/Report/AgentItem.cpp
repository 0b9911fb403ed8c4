/*
 * Carries an AgentItem to and from JSON: every key but "source" and "severity" is required, and a
 * missing one makes `at` throw, so the struct's defaults never stand in for it.
 */
#include "AgentDoctor/Report/AgentItem.h"

#include "AgentDoctor/Report/JsonFields.h"

namespace ostrel {

void to_json(nlohmann::json& json, const AgentItem& item) {
  json = {{"id", item.id},         {"area", item.area},       {"agent", item.agent},    {"name", item.name},
          {"detail", item.detail}, {"enabled", item.enabled}, {"actions", item.actions}};
  // The optional keys have to follow the assignment above, which replaces the whole value.
  JsonFields::putOptional(json, "source", item.source);
  JsonFields::putOptional(json, "severity", item.severity);
}

void from_json(const nlohmann::json& json, AgentItem& item) {
  item.id = json.at("id").get<std::string>();
  item.area = json.at("area").get<Area>();
  item.agent = json.at("agent").get<std::string>();
  item.name = json.at("name").get<std::string>();
  item.detail = json.at("detail").get<std::string>();
  item.enabled = json.at("enabled").get<bool>();
  item.actions = json.at("actions").get<std::vector<Action>>();
  item.source = JsonFields::optional<std::string>(json, "source");
  item.severity = JsonFields::optional<Severity>(json, "severity");
}

}  // namespace ostrel
