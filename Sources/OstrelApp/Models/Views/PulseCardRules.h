#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <optional>
#include <string>

// What the pulse card shows of a reading, as plain functions; the card only paints them.
namespace ostrel::PulseCardRules {

// The pressure line's words and colours; no reading reads as normal, in the secondary colour.
std::string thermalText(const std::optional<MachinePulse>& reading);
Rgba thermalColor(const std::optional<MachinePulse>& reading);
std::string memoryText(const std::optional<MachinePulse>& reading);
Rgba memoryColor(const std::optional<MachinePulse>& reading);

// The header's symbol: an hourglass before the first reading, a check mark when the severity is
// green, a warning triangle otherwise.
std::string headerSymbol(bool sampled, const Rgba& severity);

// Under a program's name: the last component of its project (not "~", not empty), then "started
// by" its owner, joined by " · "; nothing when neither is there.
std::optional<std::string> origin(const MachinePulse::Hog& hog);
// "×" and the number of processes of a program of two or more that is not an application.
std::optional<std::string> processCount(const MachinePulse::Hog& hog);
// The CPU as a whole percentage ("153%"): red from 100, orange from 50, else the primary colour.
std::string cpuText(double cpu);
Rgba cpuColor(double cpu);
// The program's parts ("page 812 MiB · GPU 300 MiB"); nothing without parts.
std::optional<std::string> partsLine(const MachinePulse::Hog& hog);

}  // namespace ostrel::PulseCardRules
