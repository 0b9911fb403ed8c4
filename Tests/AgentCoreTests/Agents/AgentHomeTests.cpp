/*
 * Checks how paths are built below a home folder and how that home is shortened to a tilde and put
 * back. The homes are made-up strings, given directly or through a SystemPaths scope.
 */
#include "AgentCore/Agents/AgentHome.h"

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

TEST(AgentHome, NamesTheAgentsFolders) {
  const AgentHome home{"/home/u"};
  EXPECT_EQ(home.claudeSessions(), "/home/u/.claude/sessions");
  EXPECT_EQ(home.claudeVersions(), "/home/u/.local/share/claude/versions");
  EXPECT_EQ(home.opencode(), "/home/u/.local/share/opencode");
  EXPECT_EQ(home.path("x/y"), "/home/u/x/y");
  // The scope's home ends in a slash, and current() must give it without one.
  SystemPaths::Scope scope({.home = "/tmp/someone/"});
  EXPECT_EQ(AgentHome::current().home, "/tmp/someone");
}

TEST(AgentHome, ExpandsAndTildesOnlyTheOwnHome) {
  const AgentHome home{"/home/u"};
  struct Row {
    const char* path;
    const char* expanded;
    const char* tilded;
  };
  // "/home/user2/a" begins with the characters of "/home/u" but lies outside it, so tilde() must
  // match whole path components.
  for (const Row row :
       {Row{"~", "/home/u", "~"}, Row{"~/x", "/home/u/x", "~/x"}, Row{"~other/x", "~other/x", "~other/x"},
        Row{"/home/u", "/home/u", "~"}, Row{"/home/u/.claude", "/home/u/.claude", "~/.claude"},
        Row{"/home/user2/a", "/home/user2/a", "/home/user2/a"}, Row{"/etc", "/etc", "/etc"},
        Row{"$XDG_CACHE_HOME/yarn", "/home/u/.cache/yarn", "$XDG_CACHE_HOME/yarn"},
        Row{"$XDG_VIDEOS_DIR", "/home/u/Videos", "$XDG_VIDEOS_DIR"}}) {
    EXPECT_EQ(home.expand(row.path), row.expanded) << row.path;
    EXPECT_EQ(home.tilde(row.path), row.tilded) << row.path;
  }
}

}  // namespace
}  // namespace ostrel
