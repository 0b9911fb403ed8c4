/*
 * Turns a packed code into printable text and carries it through JSON in that form, so a code
 * holding a byte outside 32-126 comes back with "?" in its place.
 */
#include "OstrelKit/SMC/FourCC.h"

#include <nlohmann/json.hpp>

namespace ostrel {

std::string FourCC::description() const {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    auto byte = static_cast<std::uint8_t>(rawValue >> (24 - 8 * i));
    if (byte >= 32 && byte <= 126) text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
  }
  return text;
}

void to_json(nlohmann::json& json, const FourCC& code) {
  json = code.description();
}

void from_json(const nlohmann::json& json, FourCC& code) {
  code = FourCC(json.get<std::string>());
}

}  // namespace ostrel
