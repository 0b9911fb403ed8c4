#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The views name their icons by the platform's symbol names ("fan.fill", "gearshape.fill"); on
// this system each is drawn from the Adwaita icon theme (Debian's adwaita-icon-theme, free). One
// table maps every symbol the views use to a theme icon; an unknown symbol falls back to a
// neutral icon.
namespace SymbolTable {
inline constexpr const char* theme = "Adwaita";
inline constexpr const char* fallback = "image-missing-symbolic";
// The theme icon name for a symbol.
std::string iconName(std::string_view symbol);
// Whether the table names the symbol (tests use it to find gaps).
bool knows(std::string_view symbol);
// Every theme icon the table names, the fallback among them, each once.
std::vector<std::string> iconNames();
}  // namespace SymbolTable

}  // namespace ostrel
