#pragma once

#include "Platform/PreferredLanguages.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The desktop's accessibility settings that change how the windows are drawn. All off is the
// standard look.
struct DisplayOptions {
  bool reduceMotion = false;
  bool reduceTransparency = false;
  bool increasedContrast = false;
  bool operator==(const DisplayOptions&) const = default;

  // Runs a settings tool from an argument vector; its standard output, or nothing when the tool
  // is missing, fails or does not answer in time.
  using Query = std::function<std::optional<std::string>(const std::vector<std::string>& argv)>;

  // Runs the program (searched on PATH) with a short time-out.
  static std::optional<std::string> runTool(const std::vector<std::string>& argv);

  // What the desktop says, through GNOME's settings:
  //   org.gnome.desktop.interface enable-animations false          -> reduce motion
  //   org.gnome.desktop.a11y.interface high-contrast true           -> increased contrast
  //   (older desktops: org.gnome.desktop.interface high-contrast)
  // gsettings prints a value as "true"/"false" on one line. A missing tool, schema or key leaves
  // that setting off. The desktop has no reduce-transparency setting: only the environment sets it.
  static DisplayOptions fromDesktop(const Query& query = runTool);

  // OSTREL_REDUCE_MOTION, OSTREL_REDUCE_TRANSPARENCY and OSTREL_INCREASE_CONTRAST, when set to
  // 1/true/yes or 0/false/no, override what `options` says; other values are ignored.
  static DisplayOptions withOverrides(DisplayOptions options, const EnvironmentReader& environment = processEnvironment);

  // The desktop's settings with the environment's overrides.
  static DisplayOptions current(const Query& query = runTool,
                                const EnvironmentReader& environment = processEnvironment);
};

}  // namespace ostrel
