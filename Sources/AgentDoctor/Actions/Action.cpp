/*
 * Turns an Action into JSON and back under the same seven keys, handing each step to Step's own
 * conversions. Reading requires every key: at() throws on a missing one, leaving the fields before
 * it already overwritten.
 */
#include "AgentDoctor/Actions/Action.h"

namespace ostrel {

void to_json(nlohmann::json& json, const Action& action) {
  json = {{"id", action.id},
          {"kind", action.kind},
          {"title", action.title},
          {"summary", action.summary},
          {"steps", nlohmann::json::array()},
          {"destructive", action.destructive},
          {"bulk", action.bulk}};
  for (const Step& step : action.steps) {
    nlohmann::json element;
    to_json(element, step);
    json["steps"].push_back(std::move(element));
  }
}

void from_json(const nlohmann::json& json, Action& action) {
  action.id = json.at("id").get<std::string>();
  action.kind = json.at("kind").get<ActionKind>();
  action.title = json.at("title").get<std::string>();
  action.summary = json.at("summary").get<std::string>();
  const auto& steps = json.at("steps");
  // Iterating alone would accept other types: null gives no steps, and an object gives its values.
  if (!steps.is_array()) throw nlohmann::json::type_error::create(302, "\"steps\" is not an array", &json);
  // Drops steps the caller's object already held, since the loop only appends.
  action.steps.clear();
  for (const auto& element : steps) {
    Step step;
    from_json(element, step);
    action.steps.push_back(std::move(step));
  }
  action.destructive = json.at("destructive").get<bool>();
  action.bulk = json.at("bulk").get<bool>();
}

}  // namespace ostrel
