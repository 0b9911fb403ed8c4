#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelKit/Model/SensorGroup.h"

#include <optional>
#include <string>

namespace ostrel {

// The display helpers every monitoring view shares.

// The temperature colour, always decided on the Celsius value: 85 °C or more red, 65 °C or more
// orange, anything lower green.
Rgba temperatureColor(double celsius);
// The same rule, the secondary colour when there is no value.
Rgba temperatureColor(std::optional<double> celsius);

// "CPU" and "GPU" as they stand in every language; the other groups in the current language.
std::string groupName(SensorGroup group);

// The filled share of a bar gauge: the value capped at 1 when it is a finite number not below 0,
// else 0 (negative, infinite and NaN values draw an empty bar).
double barFraction(double value);

// A speed in rpm as a whole number with the fraction cut off; "—" for a value that is not finite
// or beyond the range of a whole number.
std::string wholeNumber(double value);

}  // namespace ostrel
