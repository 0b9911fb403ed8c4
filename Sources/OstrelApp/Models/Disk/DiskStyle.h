#pragma once

#include "CleanKit/Model/CleanCategory.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <string>

namespace ostrel {

// The colour and the symbol of each cleaning category, the same on the home page's cards, the
// category page's header and the sidebar. Total over the nine categories.
namespace DiskStyle {

Rgba tint(CleanCategory category);
std::string symbol(CleanCategory category);

// The colour every disk and Space Lens page gives its secondary pill buttons.
inline constexpr Rgba actionBlue{0.25, 0.55, 1.0, 1.0};

}  // namespace DiskStyle
}  // namespace ostrel
