/*
 * Maps a pulse reading and its programs to the words, symbols and colours of the pulse card. The
 * functions keep no state and do not depend on one another. Missing facts are handled in two ways:
 * the pressure texts fall back to the normal state, while the optional lines about a program
 * return nothing, so the card can leave them out.
 */
#include "OstrelApp/Models/Views/PulseCardRules.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelL10n/L10n.h"

#include <fmt/format.h>

namespace ostrel::PulseCardRules {

std::string thermalText(const std::optional<MachinePulse>& reading) {
  return MachinePulse::thermalName(reading ? reading->thermal : MachinePulse::Thermal::nominal);
}

Rgba thermalColor(const std::optional<MachinePulse>& reading) {
  if (!reading) return Palette::secondary;
  switch (reading->thermal) {
    case MachinePulse::Thermal::fair:
      return Palette::yellow;
    case MachinePulse::Thermal::serious:
      return Palette::orange;
    case MachinePulse::Thermal::critical:
      return Palette::red;
    case MachinePulse::Thermal::nominal:
      break;
  }
  // Nominal leaves the switch to end here, so it looks the same as having no reading.
  return Palette::secondary;
}

std::string memoryText(const std::optional<MachinePulse>& reading) {
  return MachinePulse::memoryName(reading ? reading->memory : MachinePulse::Memory::normal);
}

Rgba memoryColor(const std::optional<MachinePulse>& reading) {
  if (!reading || reading->memory == MachinePulse::Memory::normal) return Palette::secondary;
  // Any state other than normal and warning is shown in red.
  return reading->memory == MachinePulse::Memory::warning ? Palette::orange : Palette::red;
}

std::string headerSymbol(bool sampled, const Rgba& severity) {
  if (!sampled) return "hourglass";
  // The severity is recognised by its colour, so callers must pass Palette::green itself for the
  // check mark; another shade of green gives the warning triangle.
  return severity == Palette::green ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
}

std::optional<std::string> origin(const MachinePulse::Hog& hog) {
  std::string text;
  if (hog.project) {
    const std::string folder = PathForm::lastComponent(*hog.project);
    // A project that yields no usable folder name leaves the text empty, so the owner can still
    // stand alone without a leading separator.
    if (!folder.empty() && folder != "~") text = folder;
  }
  if (hog.owner) {
    if (!text.empty()) text += " \u00B7 ";
    text += tr("started by %1$@", *hog.owner);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> processCount(const MachinePulse::Hog& hog) {
  // An application gets no count however many processes it has; another program with three reads
  // "×3".
  if (hog.pids.size() < 2 || hog.app) return std::nullopt;
  return "\u00D7" + std::to_string(hog.pids.size());
}

std::string cpuText(double cpu) {
  // The figure is not capped at 100. Rounding affects the text alone: 99.6 reads "100%" but
  // cpuColor still gives it orange.
  return fmt::format("{:.0f}%", cpu);
}

Rgba cpuColor(double cpu) {
  if (cpu >= 100) return Palette::red;
  if (cpu >= 50) return Palette::orange;
  return Palette::white;
}

std::optional<std::string> partsLine(const MachinePulse::Hog& hog) {
  // An absent list and an empty one are treated alike, so the caller never gets an empty line.
  if (!hog.parts || hog.parts->empty()) return std::nullopt;
  std::string line;
  for (const auto& part : *hog.parts) {
    if (!line.empty()) line += " \u00B7 ";
    line += MachinePulse::roleName(part.role) + " " + MemoryFormat::stringFromKibibytes(part.memoryKB);
  }
  return line;
}

}  // namespace ostrel::PulseCardRules
