/*
 * Works out the display options in two layers: the desktop's settings, asked through gsettings,
 * then environment variables that override them one by one. The query and the environment reader
 * are passed in, so the layering itself starts no process. An answer that is missing or unreadable
 * leaves the value from the layer before it.
 */
#include "Platform/Accessibility/DisplayOptions.h"

#include "Platform/Process/ChildProcess.h"

#include <chrono>
#include <system_error>

namespace ostrel {

namespace {

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Trimming matters because gsettings ends its answer with a line break. The words are matched in
// lower case only, and anything else counts as no answer, not as false.
std::optional<bool> booleanOf(const std::string& text) {
  std::string value = trimmed(text);
  if (value == "1" || value == "true" || value == "yes") return true;
  if (value == "0" || value == "false" || value == "no") return false;
  return std::nullopt;
}

std::optional<bool> gsetting(const DisplayOptions::Query& query, const char* schema, const char* key) {
  auto output = query({"gsettings", "get", schema, key});
  if (!output) return std::nullopt;
  return booleanOf(*output);
}

void override(bool& setting, const EnvironmentReader& environment, const char* name) {
  auto value = environment(name);
  if (!value) return;
  if (auto parsed = booleanOf(*value)) setting = *parsed;
}

}  // namespace

std::optional<std::string> DisplayOptions::runTool(const std::vector<std::string>& argv) {
  try {
    // A desktop whose settings daemon hangs must not hold up the window for long.
    auto result = ChildProcess::run(argv, {.timeout = std::chrono::milliseconds(1500), .captureError = false});
    // A non-zero status covers a schema or key this desktop does not have.
    if (result.timedOut || result.status != 0) return std::nullopt;
    return result.output;
  } catch (const std::system_error&) {
    return std::nullopt;  // the tool is not installed
  }
}

DisplayOptions DisplayOptions::fromDesktop(const Query& query) {
  DisplayOptions options;
  if (auto animations = gsetting(query, "org.gnome.desktop.interface", "enable-animations")) {
    // The desktop's setting has the opposite sense: animations "false" means reduced motion is
    // true.
    options.reduceMotion = !*animations;
  }
  auto contrast = gsetting(query, "org.gnome.desktop.a11y.interface", "high-contrast");
  // Asked only when the first schema gave no readable answer; a plain "false" there stands.
  if (!contrast) contrast = gsetting(query, "org.gnome.desktop.interface", "high-contrast");
  options.increasedContrast = contrast.value_or(false);
  return options;
}

// Reduced transparency is not asked of the desktop above, so here its variable alone can change it
// from the value passed in.
DisplayOptions DisplayOptions::withOverrides(DisplayOptions options, const EnvironmentReader& environment) {
  override(options.reduceMotion, environment, "OSTREL_REDUCE_MOTION");
  override(options.reduceTransparency, environment, "OSTREL_REDUCE_TRANSPARENCY");
  override(options.increasedContrast, environment, "OSTREL_INCREASE_CONTRAST");
  return options;
}

DisplayOptions DisplayOptions::current(const Query& query, const EnvironmentReader& environment) {
  return withOverrides(fromDesktop(query), environment);
}

}  // namespace ostrel
