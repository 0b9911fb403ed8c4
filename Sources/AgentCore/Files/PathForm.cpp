/*
 * Brings paths to one comparable spelling, by text alone or with links resolved through a
 * UserFiles gate. The text functions ask the file system nothing. canonicalThrough standardises
 * before and after the gate resolves, and canonical builds a gate for the home on every call.
 */
#include "AgentCore/Files/PathForm.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::PathForm {

// Trailing slashes go first, but a lone one stays: "/a/b//" gives "b", "///" gives "/".
std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool isFull(std::string_view path) {
  if (!path.starts_with('/')) return false;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    // Whole components only: "/a/../b" fails, "/a..b" passes.
    if (part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::string standardized(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      // Cancelled by text, even after a link's name: "a/../../b" becomes "../b", while "/../a"
      // becomes "/a" since nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string text = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text;
}

std::string canonicalThrough(std::string_view path, const UserFiles& files) {
  const std::string standard = standardized(path);
  if (standard.empty() || !standard.starts_with('/')) return standard;
  const std::optional<std::string> resolved = files.resolved(standard);
  // An unresolved path falls back to its standard text, so failure is not reported to the caller.
  if (!resolved || resolved->empty()) return standard;
  return standardized(*resolved);
}

std::string canonical(std::string_view path) {
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  return canonicalThrough(path, files);
}

}  // namespace ostrel::PathForm
