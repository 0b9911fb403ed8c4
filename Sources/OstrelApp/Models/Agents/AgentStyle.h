#pragma once

#include "AgentDoctor/Report/Area.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <string>

namespace ostrel {

// How every view presents a diagnostics area: title and explanation (translated on every call, so
// they follow a change of language), symbol and tint. The home cards, the area page header and the
// sidebar rows all use this one table.
namespace AgentStyle {

std::string title(Area area);
std::string explanation(Area area);
const char* symbol(Area area);
Rgba tint(Area area);

// The two colours of their own: the scan violet and the action blue.
inline constexpr Rgba scanViolet{0.45, 0.40, 1.0};
inline constexpr Rgba actionBlue{0.25, 0.55, 1.0};

}  // namespace AgentStyle
}  // namespace ostrel
