#include "AgentCore/Processes/ProcessIdentity.h"

#include "AgentCore/Text/JsonNumber.h"

namespace ostrel {
namespace {

template <class T>
T exactOrThrow(const nlohmann::json& json, const char* key) {
  if (auto value = JsonNumber::exact<T>(json.at(key))) return *value;
  throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is not a valid number",
                                             &json);
}

}  // namespace

void to_json(nlohmann::json& json, const ProcessIdentity& identity) {
  json = {{"pid", identity.pid},
          {"uid", identity.uid},
          {"started", secondsSince1970(identity.started)},
          {"executable", identity.executable}};
}

// Decoding refuses a pid or user id that is fractional or out of range instead of converting it.
void from_json(const nlohmann::json& json, ProcessIdentity& identity) {
  identity.pid = exactOrThrow<int32_t>(json, "pid");
  identity.uid = exactOrThrow<uint32_t>(json, "uid");
  identity.started = dateFromSeconds(json.at("started").get<double>());
  identity.executable = json.at("executable").get<std::string>();
}

}  // namespace ostrel
