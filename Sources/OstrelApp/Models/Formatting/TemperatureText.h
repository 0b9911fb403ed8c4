#pragma once

#include <optional>
#include <string>

namespace ostrel {

// "—" when absent; else the Celsius value as "%.0f°C", or converted (×9/5+32) as "%.0f°F".
std::string tempText(std::optional<double> celsius, bool fahrenheit);

}  // namespace ostrel
