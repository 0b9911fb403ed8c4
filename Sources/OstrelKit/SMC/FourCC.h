#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// A four-character SMC key or data type packed into 32 bits, first character most significant.
// Built from text, it takes the first four bytes and pads a shorter text with spaces, so "TC0P1"
// is TC0P and "T" is "T   ". A text literal converts implicitly, so a key reads as "TC0P".
struct FourCC {
  std::uint32_t rawValue = 0x20202020;

  constexpr FourCC() = default;
  constexpr explicit FourCC(std::uint32_t raw) : rawValue(raw) {}
  constexpr FourCC(std::string_view text) : rawValue(pack(text)) {}
  constexpr FourCC(const char* text) : FourCC(std::string_view(text)) {}
  FourCC(const std::string& text) : FourCC(std::string_view(text)) {}

  // The four characters, each byte outside 32-126 shown as "?".
  std::string description() const;

  constexpr bool operator==(const FourCC&) const = default;

  // The placeholder of an unknown key or type in errors.
  static constexpr std::uint32_t unknownRaw = 0x3F3F3F3F;  // "????"

 private:
  static constexpr std::uint32_t pack(std::string_view text) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      auto byte = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
      raw = (raw << 8) | byte;
    }
    return raw;
  }
};

// Serialised as its description; read back by the text rule.
void to_json(nlohmann::json& json, const FourCC& code);
void from_json(const nlohmann::json& json, FourCC& code);

// The fan keys that fan control and the sampler both look for: the force bitmask, one bit per fan
// under manual control, and the test switch some machines need at 1 before a fan goes manual.
namespace FanKeys {
inline constexpr FourCC force{"FS! "};
inline constexpr FourCC test{"Ftst"};
}  // namespace FanKeys

}  // namespace ostrel

template <>
struct std::hash<ostrel::FourCC> {
  std::size_t operator()(const ostrel::FourCC& code) const noexcept {
    return std::hash<std::uint32_t>{}(code.rawValue);
  }
};
