#include "Platform/SystemPaths.h"

#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

// A user folder on a share that does not answer (~/Music a link into it, or ~/nas/Videos on a
// share mounted in the home), named by the user-dirs.dirs every desktop login writes: the user
// folders and the base folders an XDG variable names are worked out from the file's text and the
// links' text, asking the share nothing.
TEST(SystemPaths, UserFoldersOnAShareThatDoesNotAnswerAreTakenAsWritten) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  tree.write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/nas/Videos\"\n");
  for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      share.linkFrom(home + "/Music", "Music");
      testing::ScopedVariable ownHome("HOME", home);
      testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
      testing::ScopedVariable cache("XDG_CACHE_HOME", (tree.path() / "var/cache").string());
      std::filesystem::path music, videos, cacheFolder;
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        music = SystemPaths::userFolder(SystemPaths::UserFolder::music, home);
        videos = SystemPaths::userFolder(SystemPaths::UserFolder::videos, home);
        cacheFolder = SystemPaths::base(SystemPaths::Base::cache);
      });
      if (!ended.empty()) return "the folders " + ended;
      if (!share.asked().empty()) return "the share was asked";
      if (music != std::filesystem::path(home) / "Music") return "music: " + music.string();
      if (videos != std::filesystem::path(home) / "nas/Videos") return "videos: " + videos.string();
      if (cacheFolder != tree.path() / "var/cache") return "cache: " + cacheFolder.string();
      return "";
    }));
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

// What the environment names as a base folder is input: a folder is taken only when it is one, and
// nothing a user keeps (the home, what lies above it, the folders the deletion guard keeps, as
// written or through a link) becomes a cache or state folder that the cleanup sweeps.
TEST(SystemPaths, ABaseFolderTheEnvironmentNamesIsUsedOnlyWhenItIsOne) {
  testing::TemporaryFolder folder;
  const std::string home = folder.mkdir("home/u");
  folder.write("home/u/.config/user-dirs.dirs",
               "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_VIDEOS_DIR=\"$HOME/视频\"\n");
  for (const char* made : {"文档", "视频", "Documents", ".ssh", "src"}) folder.mkdir(std::string("home/u/") + made);
  std::filesystem::create_directory_symlink(home, home + "/.cache-link");
  std::filesystem::create_directory_symlink(home + "/Documents", home + "/docs-cache");
  std::filesystem::create_directory_symlink(home + "/.ssh", home + "/state-keys");
  folder.mkdir("home/u/Documents/thesis");
  std::filesystem::create_directory_symlink(home + "/Documents/thesis", home + "/thesis-cache");
  // Work trees: a Git repository whose name holds "cache", a cache folder deep in a Mercurial one.
  folder.mkdir("home/u/src/cachetools/.git");
  folder.mkdir("home/u/work/site/.hg");
  folder.mkdir("home/u/work/site/build/state");
  // A folder named as a cache that leads into the home: "<T>/my-cache/h" is a link to the home.
  folder.mkdir("my-cache");
  folder.mkdir("home/u/projects");
  std::filesystem::create_directory_symlink(home, folder.path() / "my-cache/h");
  testing::ScopedVariable homeVariable("HOME", home);
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  using enum SystemPaths::Base;
  struct Row {
    const char* name;
    SystemPaths::Base kind;
    std::string value;
    std::string expected;  // relative to the home for the defaults, else as written
  };
  const std::string cacheDefault = home + "/.cache";
  const std::string stateDefault = home + "/.local/state";
  const Row rows[] = {
      {"the home", cache, home, cacheDefault},
      {"the home with a trailing slash", cache, home + "/", cacheDefault},
      {"the root", cache, "/", cacheDefault},
      {"above the home", cache, folder.path().string() + "/home", cacheDefault},
      {"relative", cache, "relative/cache", cacheDefault},
      {"a tilde is no expansion", cache, "~/.cache", cacheDefault},
      {"the home through ..", cache, home + "/.cache/..", cacheDefault},
      {"the home through a link", cache, home + "/.cache-link", cacheDefault},
      {"the conventional Documents", cache, home + "/Documents/cache", cacheDefault},
      {"the documents folder user-dirs names", cache, home + "/文档/cache", cacheDefault},
      {"the conventional Videos", cache, home + "/Videos/cache", cacheDefault},
      {"Documents through a link", cache, home + "/docs-cache", cacheDefault},
      {"a folder in Documents through a link", cache, home + "/thesis-cache", cacheDefault},
      {"a sealed folder", cache, home + "/.ssh/cache", cacheDefault},
      {"the settings folder", cache, home + "/.config", cacheDefault},
      {"inside the data folder", cache, home + "/.local/share/cache", cacheDefault},
      {"the Downloads folder", cache, home + "/Downloads/cache", cacheDefault},
      {"a folder of projects", cache, home + "/src", cacheDefault},
      {"a cache folder of its own", cache, home + "/.xdg/cache/", home + "/.xdg/cache"},
      {"a repository whose name holds cache", cache, home + "/src/cachetools", cacheDefault},
      {"a cache folder inside a repository", cache, home + "/src/cachetools/build/cache", cacheDefault},
      {"the home's projects reached through a cache's link", cache,
       (folder.path() / "my-cache/h/projects").string(), cacheDefault},
      {"the home reached through a cache's link", cache, (folder.path() / "my-cache/h").string(), cacheDefault},
      {"outside the home", cache, "/var/cache/u", "/var/cache/u"},
      {"state in the documents folder", state, home + "/文档/experiments/state", stateDefault},
      {"state not named so", state, home + "/experiments", stateDefault},
      {"state through a link to a sealed folder", state, home + "/state-keys", stateDefault},
      {"a state folder of its own", state, home + "/.xdg/state", home + "/.xdg/state"},
      {"state deep in a work tree", state, home + "/work/site/build/state", stateDefault},
      {"settings in the home", config, home, home + "/.config"},
      {"settings in the videos folder", config, home + "/视频", home + "/.config"},
      {"settings kept with dotfiles", config, home + "/dotfiles/config", home + "/dotfiles/config"},
      {"data in Documents", data, home + "/Documents", home + "/.local/share"},
      {"data elsewhere", data, "/data/u", "/data/u"},
  };
  const auto variable = [](SystemPaths::Base kind) {
    switch (kind) {
      case cache: return "XDG_CACHE_HOME";
      case config: return "XDG_CONFIG_HOME";
      case data: return "XDG_DATA_HOME";
      case state: return "XDG_STATE_HOME";
    }
    return "";
  };
  for (const Row& row : rows) {
    testing::ScopedVariable named(variable(row.kind), row.value);
    EXPECT_EQ(SystemPaths::base(row.kind).string(), row.expected) << row.name << ": " << row.value;
  }
}

// user-dirs.dirs is read only when it is a regular file, without waiting on it, and no further than
// its first 64 KiB: a FIFO, a link to an endless device or a huge file change nothing else.
TEST(SystemPaths, UserDirsIsReadOnlyAsASmallRegularFile) {
  testing::TemporaryFolder folder;
  const std::filesystem::path home = folder.path();
  SystemPaths::Scope scope({.home = home});
  using enum SystemPaths::UserFolder;
  const std::filesystem::path file = home / ".config/user-dirs.dirs";
  folder.mkdir(".config");

  // A FIFO: the reader must not open it for reading and wait for a writer. A writer is on its way
  // all the same, handing over a line a wrongful read would take, so that this test cannot hang:
  // the writer's own open completes once anyone reads, and this test reads last.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::thread writer([&] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = "XDG_DOWNLOAD_DIR=\"$HOME/FromTheFifo\"\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
  });
  const std::filesystem::path fromFifo = SystemPaths::userFolder(download);
  const int release = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
  EXPECT_EQ(fromFifo, home / "Downloads");
  std::filesystem::remove(file);

  std::filesystem::create_symlink("/dev/zero", file);
  EXPECT_EQ(SystemPaths::userFolder(download), home / "Downloads");
  std::filesystem::remove(file);

  std::filesystem::create_directory(file);
  EXPECT_EQ(SystemPaths::userFolder(download), home / "Downloads");
  std::filesystem::remove(file);

  // 20 MB: what its first 64 KiB name is taken, nothing after.
  std::string big = "XDG_DOWNLOAD_DIR=\"$HOME/Early\"\n";
  while (big.size() < 20'000'000) big += "# " + std::string(77, '-') + "\n";
  big += "XDG_MUSIC_DIR=\"$HOME/Late\"\n";
  folder.write(".config/user-dirs.dirs", big);
  EXPECT_EQ(SystemPaths::userFolder(download), home / "Early");
  EXPECT_EQ(SystemPaths::userFolder(music), home / "Music");
}

// A folder set to the home itself is turned off however the home and the value are spelled
// (paths are compared element by element), and one that leads above the home is never taken.
TEST(SystemPaths, AUserFolderAtTheHomeIsOffHoweverEitherIsSpelled) {
  testing::TemporaryFolder folder;
  const std::string home = folder.path().string();
  folder.write(".config/user-dirs.dirs",
               "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
               "XDG_MUSIC_DIR=\"$HOME/.\"\n"
               "XDG_VIDEOS_DIR=\"$HOME//\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/..\"\n"
               "XDG_DESKTOP_DIR=\"" + home + "/\"\n"
               "XDG_PICTURES_DIR=\"/\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n"
               "XDG_PUBLICSHARE_DIR=\"$HOME/self\"\n");
  // A folder that is the home, or above it, through a link is the home all the same.
  std::filesystem::create_directory_symlink(".", folder.path() / "self");
  using enum SystemPaths::UserFolder;
  for (const std::string& spelled : {home, home + "/", home + "//", home + "/."}) {
    SCOPED_TRACE(spelled);
    testing::ScopedVariable homeVariable("HOME", spelled);
    testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
    testing::ScopedVariable config("XDG_CONFIG_HOME", testing::ScopedVariable::unset);
    EXPECT_EQ(SystemPaths::home(), home);
    EXPECT_EQ(SystemPaths::userFolder(download).lexically_normal(), std::filesystem::path(home) / "Downloads");
    EXPECT_EQ(SystemPaths::userFolder(music).lexically_normal(), std::filesystem::path(home) / "Music");
    EXPECT_EQ(SystemPaths::userFolder(videos).lexically_normal(), std::filesystem::path(home) / "Videos");
    EXPECT_EQ(SystemPaths::userFolder(templates).lexically_normal(), std::filesystem::path(home) / "Templates");
    EXPECT_EQ(SystemPaths::userFolder(desktop).lexically_normal(), std::filesystem::path(home) / "Desktop");
    EXPECT_EQ(SystemPaths::userFolder(pictures).lexically_normal(), std::filesystem::path(home) / "Pictures");
    EXPECT_EQ(SystemPaths::userFolder(documents), std::filesystem::path(home) / "Docs");
    EXPECT_EQ(SystemPaths::userFolder(publicShare).lexically_normal(), std::filesystem::path(home) / "Public");
  }
  // Another home given with a trailing slash, by OSTREL_HOME or outright.
  testing::ScopedVariable moved("OSTREL_HOME", home + "/");
  EXPECT_EQ(SystemPaths::home(), home);
  EXPECT_EQ(SystemPaths::userFolder(download, home + "/"), std::filesystem::path(home) / "Downloads");
  EXPECT_EQ(SystemPaths::userFolder(documents, home + "/"), std::filesystem::path(home) / "Docs");
}

// A program's start over another home makes the process's own variables say so, for the libraries
// that read them; without OSTREL_HOME nothing changes.
TEST(SystemPaths, AdoptingTheHomeInUseRewritesTheProcesssOwnVariables) {
  testing::ScopedVariable homeVariable("HOME", "/login");
  testing::ScopedVariable cache("XDG_CACHE_HOME", "/login/cache");
  testing::ScopedVariable data("XDG_DATA_HOME", "/login/data");
  testing::ScopedVariable dirs("XDG_DATA_DIRS", "/usr/share");
  {
    testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
    SystemPaths::adoptEnvironmentHome();
    EXPECT_STREQ(std::getenv("HOME"), "/login");
    EXPECT_STREQ(std::getenv("XDG_CACHE_HOME"), "/login/cache");
  }
  testing::ScopedVariable moved("OSTREL_HOME", "/work/other");
  SystemPaths::adoptEnvironmentHome();
  EXPECT_STREQ(std::getenv("HOME"), "/work/other");
  EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), nullptr);
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
  EXPECT_STREQ(std::getenv("XDG_DATA_DIRS"), "/usr/share") << "the system's folders are not the home's";
  EXPECT_EQ(SystemPaths::base(SystemPaths::Base::cache), "/work/other/.cache");
  EXPECT_EQ(SystemPaths::loginHome(), "/login") << "the login's folders stay known as the login's";
}

}  // namespace
}  // namespace ostrel
