#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel {
namespace {

TEST(SystemPaths, SystemPathsLandBelowTheRoot) {
  SystemPaths::Scope scope({.root = "/tmp/world"});
  EXPECT_EQ(SystemPaths::system("/Library/LaunchDaemons/dev.ostrel.helper.plist"),
            "/tmp/world/Library/LaunchDaemons/dev.ostrel.helper.plist");
  EXPECT_EQ(SystemPaths::system("var/log/x.log"), "/tmp/world/var/log/x.log");
  EXPECT_EQ(SystemPaths::system("/"), "/tmp/world");
}

TEST(SystemPaths, UserPathsLandBelowTheHome) {
  SystemPaths::Scope scope({.home = "/tmp/someone"});
  EXPECT_EQ(SystemPaths::user("~/Library/Caches/dev.ostrel"), "/tmp/someone/Library/Caches/dev.ostrel");
  EXPECT_EQ(SystemPaths::user("Library/Logs"), "/tmp/someone/Library/Logs");
}

TEST(SystemPaths, InnerScopeWinsAndOuterComesBack) {
  SystemPaths::Scope outer({.root = "/a", .home = "/h"});
  {
    SystemPaths::Scope inner({.root = "/b"});
    EXPECT_EQ(SystemPaths::root(), "/b");
    EXPECT_EQ(SystemPaths::home(), "/h");
  }
  EXPECT_EQ(SystemPaths::root(), "/a");
}

TEST(SystemPaths, EnvironmentChoosesTheWorldWithoutAScope) {
  ::setenv("OSTREL_SYSTEM_ROOT", "/tmp/env-root", 1);
  ::setenv("OSTREL_HOME", "/tmp/env-home", 1);
  EXPECT_EQ(SystemPaths::root(), "/tmp/env-root");
  EXPECT_EQ(SystemPaths::home(), "/tmp/env-home");
  ::unsetenv("OSTREL_SYSTEM_ROOT");
  ::unsetenv("OSTREL_HOME");
  EXPECT_EQ(SystemPaths::root(), "/");
  EXPECT_EQ(SystemPaths::procRoot(), "/proc");
}

}  // namespace
}  // namespace ostrel
