#pragma once

// Stand-in for the text service until the localisation module joins the build: English only,
// with its formatting rules (positional "%1$@".."%6$@", "%%" for a percent sign, formatting only
// when at least one argument is given). Callers use ostrel::tr and L10n exactly as they will
// with the real module; replacing this header by "OstrelL10n/L10n.h" is the whole switch.

#include <array>
#include <string>
#include <string_view>

namespace ostrel {
namespace pending {

std::string formatText(std::string_view format, const std::string_view* arguments, std::size_t count);

inline std::string tr(std::string_view english) { return std::string(english); }

template <class... Args>
std::string tr(std::string_view english, const Args&... args) {
  std::array<std::string_view, sizeof...(Args)> arguments{std::string_view(args)...};
  return formatText(english, arguments.data(), arguments.size());
}

// The language choice ("system", "en", "zh-Hans"); only English texts exist yet.
namespace L10n {
inline constexpr const char* defaultsKey = "language";
void apply(const std::string* preference);
std::string current();  // "en" or "zh-Hans"
}  // namespace L10n

}  // namespace pending

using pending::tr;
namespace L10n = pending::L10n;

}  // namespace ostrel
