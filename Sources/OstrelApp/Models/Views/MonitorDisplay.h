#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelKit/Model/SensorGroup.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The display helpers every monitoring view shares.

// The temperature colour, always decided on the Celsius value: 85 °C or more red, 65 °C or more
// orange, anything lower green.
Rgba temperatureColor(double celsius);
// The same rule, the secondary colour when there is no value.
Rgba temperatureColor(std::optional<double> celsius);

// "CPU" and "GPU" as they stand in every language; the other groups in the current language.
std::string groupName(SensorGroup group);

// A fan's name as the machine gives it ("Left", "Right Side", "Fan 2") in the language in force; a
// name the catalogue does not word stays as given.
std::string fanName(std::string_view name);

// A sensor's name as the machine gives it ("CPU Die", "CPU P-Core 05", "Battery Cell 1") in the
// language in force: a catalogued name, or one followed by the number or letter that tells several
// apart; any other name (a HID sensor's own, an unknown key) stays as given.
std::string sensorName(std::string_view name);

// The filled share of a bar gauge: the value capped at 1 when it is a finite number not below 0,
// else 0 (negative, infinite and NaN values draw an empty bar).
double barFraction(double value);

// A speed in rpm as a whole number with the fraction cut off; "—" for a value that is not finite
// or beyond the range of a whole number.
std::string wholeNumber(double value);

}  // namespace ostrel
