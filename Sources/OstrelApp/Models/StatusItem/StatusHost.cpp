#include "OstrelApp/Models/StatusItem/StatusHost.h"

#include <algorithm>

namespace ostrel::StatusHost {

const std::vector<Known>& known() {
  // The panels this system knows. GNOME Shell's AppIndicator extension runs the watcher inside
  // gnome-shell, on the connection that owns "org.gnome.Shell". The Ayatana (formerly Canonical)
  // indicator service is the watcher behind the indicator applets of MATE, Budgie, Unity and Xfce's
  // indicator plugin, which draw labels too. Xfce's own status tray (xfce4-panel 4.18: icons only,
  // seen on a real desktop), KDE Plasma (its watcher lives in kded), LXQt's panel, Waybar and
  // snixembed (which hands items to a plain XEmbed system tray) draw the icon alone. Xfce's
  // external panel plugins run in a shared wrapper program that says nothing of the plugin, so such
  // a tray stays unknown, which draws the icon alone as well.
  static const std::vector<Known> hosts = {
      {"GNOME Shell (AppIndicator extension)", {"gnome-shell"}, {"org.gnome.Shell"}, true},
      {"Ayatana indicators",
       {"ayatana-indicator-application-service", "indicator-application-service"},
       {"org.ayatana.indicator.application", "com.canonical.indicator.application"},
       true},
      {"Xfce panel", {"xfce4-panel"}, {"org.xfce.Panel"}, false},
      {"KDE Plasma", {"kded5", "kded6", "plasmashell"}, {"org.kde.kded5", "org.kde.kded6"}, false},
      {"LXQt panel", {"lxqt-panel"}, {}, false},
      {"Waybar", {"waybar"}, {}, false},
      {"snixembed (a plain system tray)", {"snixembed"}, {}, false},
  };
  return hosts;
}

std::vector<std::string> busNamesToAsk() {
  std::vector<std::string> names;
  for (const Known& host : known()) {
    for (std::string_view name : host.busNames) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    }
  }
  return names;
}

const Known* identify(std::string_view program, const std::vector<std::string>& busNames) {
  const auto slash = program.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? program : program.substr(slash + 1);
  if (!file.empty()) {
    for (const Known& host : known()) {
      if (std::find(host.programs.begin(), host.programs.end(), file) != host.programs.end()) return &host;
    }
  }
  for (const Known& host : known()) {
    for (std::string_view name : host.busNames) {
      if (std::find(busNames.begin(), busNames.end(), name) != busNames.end()) return &host;
    }
  }
  return nullptr;
}

bool drawsLabels(std::string_view program, const std::vector<std::string>& busNames) {
  const Known* host = identify(program, busNames);
  return host != nullptr && host->drawsLabels;
}

}  // namespace ostrel::StatusHost
