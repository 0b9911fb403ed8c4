/*
 * Converts key information to and from a four-field JSON object and hashes it.
 */
#include "OstrelKit/SMC/SMCKeyInfo.h"

#include <nlohmann/json.hpp>

#include "OstrelKit/Model/Hashing.h"

namespace ostrel {

void to_json(nlohmann::json& json, const SMCKeyInfo& info) {
  json = nlohmann::json{
      {"key", info.key}, {"type", info.type}, {"size", info.size}, {"attributes", info.attributes}};
}

void from_json(const nlohmann::json& json, SMCKeyInfo& info) {
  // at() throws when a field is missing, and fields already assigned keep their new values.
  info.key = json.at("key").get<FourCC>();
  info.type = json.at("type").get<FourCC>();
  info.size = json.at("size").get<std::uint32_t>();
  info.attributes = json.at("attributes").get<std::uint8_t>();
}

}  // namespace ostrel

std::size_t std::hash<ostrel::SMCKeyInfo>::operator()(const ostrel::SMCKeyInfo& info) const noexcept {
  // Covers the same four fields as operator==, so equal records hash alike.
  return ostrel::hashAll(info.key, info.type, info.size, info.attributes);
}
