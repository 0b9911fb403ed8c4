#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The well-known folders of AI coding agents below one home folder.
struct AgentHome {
  std::string home;  // without a trailing "/"

  // The user's home folder (SystemPaths::home()).
  static AgentHome current();

  std::string path(std::string_view relative) const { return home + "/" + std::string(relative); }

  std::string claude() const { return path(".claude"); }
  std::string claudeProjects() const { return path(".claude/projects"); }
  std::string claudeSessions() const { return path(".claude/sessions"); }
  std::string claudePlugins() const { return path(".claude/plugins"); }
  std::string claudeVersions() const { return path(".local/share/claude/versions"); }
  std::string codex() const { return path(".codex"); }
  std::string gemini() const { return path(".gemini"); }
  std::string cursor() const { return path(".cursor"); }
  std::string opencode() const { return path(".local/share/opencode"); }

  // "~" becomes the home folder and "~/x" the home folder followed by "/x"; a leading Linux
  // folder name ("$XDG_CACHE_HOME/x", "$XDG_VIDEOS_DIR", ...) becomes that folder of this home
  // (SystemPaths::expandFolders); anything else (including "~user") is returned unchanged.
  std::string expand(std::string_view path) const;
  // The inverse for display: the home folder becomes "~", a path inside it "~/..."; anything
  // else is returned unchanged.
  std::string tilde(std::string_view path) const;
};

}  // namespace ostrel
