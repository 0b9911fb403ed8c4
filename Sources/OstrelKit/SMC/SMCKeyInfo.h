#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "OstrelKit/SMC/FourCC.h"

namespace ostrel {

// What the SMC says about a key: its data type, its size in bytes and its attribute bits.
struct SMCKeyInfo {
  FourCC key;
  FourCC type;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;

  bool operator==(const SMCKeyInfo&) const = default;
};

// {"key": "TC0P", "type": "sp78", "size": 2, "attributes": 128}
void to_json(nlohmann::json& json, const SMCKeyInfo& info);
void from_json(const nlohmann::json& json, SMCKeyInfo& info);

}  // namespace ostrel

template <>
struct std::hash<ostrel::SMCKeyInfo> {
  std::size_t operator()(const ostrel::SMCKeyInfo& info) const noexcept;
};
