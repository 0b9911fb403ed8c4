/*
 * Converts between full paths and their short forms for one home folder, as text in the "~" cases.
 */
#include "AgentCore/Agents/AgentHome.h"

#include "Platform/SystemPaths.h"

namespace ostrel {

AgentHome AgentHome::current() {
  // Trailing slashes go, so "/home/u//" becomes "/home/u", but a bare "/" is kept.
  std::string home = SystemPaths::home().native();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return AgentHome{home};
}

std::string AgentHome::expand(std::string_view path) const {
  if (path.starts_with("$XDG_")) return SystemPaths::expandFolders(path, home);
  if (path == "~") return home;
  if (path.starts_with("~/")) return home + std::string(path.substr(1));
  return std::string(path);
}

std::string AgentHome::tilde(std::string_view path) const {
  if (path == home) return "~";
  // The slash test keeps "/home/u2/x" from passing as inside "/home/u".
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    std::string shown = "~";
    shown.append(path.substr(home.size()));
    return shown;
  }
  return std::string(path);
}

}  // namespace ostrel
