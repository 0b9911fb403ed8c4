#include "Platform/SystemPaths.h"

#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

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

// A home laid out as a Linux user's: the XDG variables of the process speak only of its own home.
TEST(SystemPaths, BaseFoldersFollowTheVariablesOnlyForTheProcesssOwnHome) {
  testing::TemporaryFolder own;
  const std::filesystem::path home = own.path();
  testing::ScopedVariable homeVariable("HOME", home.string());
  testing::ScopedVariable cache("XDG_CACHE_HOME", "/var/tmp/elsewhere-cache");
  testing::ScopedVariable config("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  testing::ScopedVariable data("XDG_DATA_HOME", "");
  testing::ScopedVariable state("XDG_STATE_HOME", testing::ScopedVariable::unset);
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);

  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::cache), "/var/tmp/elsewhere-cache");
  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::config), home / ".config");
  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::data), home / ".local/share");
  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::state), home / ".local/state");
  EXPECT_EQ(SystemPaths::own(SystemPaths::Base::cache), "/var/tmp/elsewhere-cache/ostrel");
  EXPECT_TRUE(SystemPaths::environmentDescribes(home));

  // Another home, named outright, by a scope or by OSTREL_HOME, keeps to the defaults below it.
  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::cache, "/srv/other"), "/srv/other/.cache");
  EXPECT_FALSE(SystemPaths::environmentDescribes("/srv/other"));
  {
    SystemPaths::Scope scope({.home = home});
    EXPECT_EQ(SystemPaths::base(SystemPaths::Base::cache), home / ".cache");
    EXPECT_FALSE(SystemPaths::environmentDescribes(home));
  }
  {
    testing::ScopedVariable movedHere("OSTREL_HOME", home.string());
    EXPECT_EQ(SystemPaths::base(SystemPaths::Base::cache), home / ".cache");
    EXPECT_FALSE(SystemPaths::environmentDescribes(home));
    EXPECT_EQ(SystemPaths::loginHome(), home);
    EXPECT_EQ(SystemPaths::own(SystemPaths::Base::state), home / ".local/state/ostrel");
  }
}

TEST(SystemPaths, UserFoldersComeFromUserDirsWithTheirLocalNames) {
  testing::TemporaryFolder folder;
  const std::filesystem::path home = folder.path();
  SystemPaths::Scope scope({.home = home});
  using enum SystemPaths::UserFolder;

  // Without the file every folder has its English name.
  EXPECT_EQ(SystemPaths::userFolder(videos), home / "Videos");
  EXPECT_EQ(SystemPaths::userFolder(download), home / "Downloads");
  EXPECT_EQ(SystemPaths::userFolder(publicShare), home / "Public");

  folder.write(".config/user-dirs.dirs",
               "# This file is written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/T\\\"el\\\\echargements\"\n"
               "XDG_VIDEOS_DIR=\"$HOME/视频\"\n"
               "XDG_VIDEOS_DIR=\"$HOME/Vidéos/\"\n"  // the last line naming a folder wins
               "XDG_MUSIC_DIR=\"$HOME\"\n"            // disabled
               "XDG_PICTURES_DIR=\"/srv/shared/pictures\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/../../etc\"\n"
               "XDG_PUBLICSHARE_DIR=$HOME/Public share\n"  // not the file's quoted form
               "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n");        // never closed
  EXPECT_EQ(SystemPaths::userFolder(desktop), home / "桌面");
  EXPECT_EQ(SystemPaths::userFolder(download), home / "T\"el\\echargements");
  EXPECT_EQ(SystemPaths::userFolder(videos), home / "Vidéos");
  EXPECT_EQ(SystemPaths::userFolder(music), home / "Music");
  // A home that is not the process's own never leads outside itself.
  EXPECT_EQ(SystemPaths::userFolder(pictures), home / "Pictures");
  EXPECT_EQ(SystemPaths::userFolder(templates), home / "Templates");
  EXPECT_EQ(SystemPaths::userFolder(publicShare), home / "Public");
  EXPECT_EQ(SystemPaths::userFolder(documents), home / "Documents");

  EXPECT_EQ(SystemPaths::expandFolders("$XDG_VIDEOS_DIR/clip.mp4", home), (home / "Vidéos/clip.mp4").string());
  EXPECT_EQ(SystemPaths::expandFolders("$XDG_CACHE_HOME/yarn", home), (home / ".cache/yarn").string());
  EXPECT_EQ(SystemPaths::expandFolders("$XDG_CONFIG_HOME", home), (home / ".config").string());
  EXPECT_EQ(SystemPaths::expandFolders("$XDG_CACHE_HOMEWORK/x", home), "$XDG_CACHE_HOMEWORK/x");
  EXPECT_EQ(SystemPaths::expandFolders("~/.cache/yarn", home), "~/.cache/yarn");
}

TEST(SystemPaths, TheProcesssOwnHomeMayKeepAUserFolderElsewhere) {
  testing::TemporaryFolder folder;
  const std::filesystem::path home = folder.path();
  testing::ScopedVariable homeVariable("HOME", home.string());
  testing::ScopedVariable config("XDG_CONFIG_HOME", (home / "conf").string());
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  folder.write("conf/user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/shared/pictures\"\n");
  EXPECT_EQ(SystemPaths::userFolder(SystemPaths::UserFolder::pictures), "/srv/shared/pictures");
}

}  // namespace
}  // namespace ostrel
