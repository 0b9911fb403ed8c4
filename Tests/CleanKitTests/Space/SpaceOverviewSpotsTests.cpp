/*
 * Checks how SpaceOverview::spots shares the folders of a home and a system root out among rows
 * ("spots"), so that a folder is measured in one row and whatever no row names lands in
 * "system-data". The tests build a temporary folder tree, point SystemPaths at it with a Scope,
 * ask for the table and compare the paths, titles, notes and actions of rows looked up by id. The
 * Spots fixture supplies one such tree; tests of Linux layouts build their own and open a further
 * Scope over the fixture's. Language, system root and environment variables are process-wide
 * state, so a test must set them before it asks for a table.
 */
#include "CleanKit/Space/SpaceOverview.h"

#include "../TempTree.h"
#include "CleanKit/FileSystem/FS.h"
#include "LinuxHome.h"
#include "LinuxSystem.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace ostrel {
namespace {

using testing::TempTree;

// Returns a reference into the table passed in, so the table has to outlive its use. Where a test
// passes a temporary table, it copies the field it wants within the same expression.
const SpaceOverview::Spot& spotAt(const std::vector<SpaceOverview::Spot>& spots, const std::string& id) {
  const auto found = std::find_if(spots.begin(), spots.end(), [&](const auto& s) { return s.id == id; });
  EXPECT_NE(found, spots.end()) << id;
  return *found;
}

bool has(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The paths that exist (a spot names fixed places whether or not they do).
std::vector<std::string> existing(const std::vector<std::string>& paths) {
  // The order of the input is kept, so the result can still be compared with an ordered list.
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (FS::exists(path)) kept.push_back(path);
  }
  return kept;
}

// No path of a spot is, or lies inside, a path of another spot (system-wide data, a list of what
// is left, aside).
void expectEachPlaceOnce(const std::vector<SpaceOverview::Spot>& table) {
  for (const auto& each : table) {
    // A system-data row is skipped only on this side. It still takes part below as the other row,
    // so a path of a normal row lying inside a system-data path fails, while a system-data path
    // inside another row's path is not looked for here.
    if (each.id == "system-data") continue;
    for (const std::string& path : each.paths) {
      for (const auto& other : table) {
        // Rows are told apart by address, not by id, so two rows that shared an id would still be
        // compared. Paths within one row are not checked against each other.
        if (&other == &each) continue;
        for (const std::string& theirs : other.paths) {
          // The added slash limits the match to whole folder names: "/var/lib" holds
          // "/var/lib/snapd" but not "/var/library". One direction is enough here, because the
          // loops visit a pair of rows both ways round.
          EXPECT_FALSE(path == theirs || path.starts_with(theirs + "/"))
              << path << " of " << each.id << " is measured again with " << other.id;
        }
      }
    }
  }
}

// A data root laid out like the platform's: users beside each other, shared libraries, the
// system's variable data with per-user temporary folders, and a home with hidden tool folders.
class Spots : public ::testing::Test {
 protected:
  // Runs after the members below are initialised, so the tree and the scope already exist. English
  // is forced because some tests compare titles and actions word for word, whatever the language
  // of the machine.
  Spots() {
    L10n::setOverride(Language::english);
    for (const char* folder :
         {"Users/Shared", "Library/Fonts", "Library/Developer", "private/var/db", "private/var/vm",
          "private/tmp", "private/etc", "opt/homebrew", "opt/local", "usr/local", "System/Library/Fonts",
          "System/Library/AssetsV2/com_apple_MobileAsset_Font7",
          "System/Library/AssetsV2/com_apple_MobileAsset_iOSSimulatorRuntime", "System/Volumes",
          "System/Applications", "Volumes/External", "dev", "cores"}) {
      world.folder("root/" + std::string(folder));
    }
    // Documents/src becomes a project root inside Documents, and .local/share holds both the Trash
    // and an ordinary folder. With these the tests can see a folder divided between rows.
    for (const char* folder : {".codex", ".cache", ".Trash", ".local/share/Trash/files",
                               ".local/share/applications", ".local/state", "Library/Mail", "Library/Caches",
                               "Library/Containers", "Documents/src", "Developer", "notes", "Downloads"}) {
      world.folder("root/Users/ann/" + std::string(folder));
    }
    // One temporary folder belongs to somebody else and "mine" is the one passed as userTemp. Its
    // four children end up in different places: T and C are temporary files, 0 is system-wide data
    // and X is not listed there.
    world.folder("root/private/var/folders/aa/other-user/T");
    world.folder("root/private/var/folders/zz/mine/T");
    world.folder("root/private/var/folders/zz/mine/C");
    world.folder("root/private/var/folders/zz/mine/X");
    world.folder("root/private/var/folders/zz/mine/0");
  }
  // The language override is process-wide and would otherwise carry over into later tests,
  // including the last language set by the tests that loop over all of them.
  ~Spots() override { L10n::setOverride(std::nullopt); }

  // Passes two project roots, one of its own and one inside Documents, so that the overlap between
  // projects and documents is present in each table built this way.
  std::vector<SpaceOverview::Spot> spots(const std::string& dataRoot) const {
    return SpaceOverview::spots(home, dataRoot, userTemp, {home + "/Developer", home + "/Documents/src"});
  }

  // The order of these members matters: the paths and the scope are computed from world, which
  // must come first. Destruction runs backwards, so the scope ends before the tree it points to
  // goes away.
  TempTree world;
  std::string root = world.path("root");
  std::string home = world.path("root/Users/ann");
  std::string userTemp = world.path("root/private/var/folders/zz/mine");
  SystemPaths::Scope scope{{.root = world.path("root")}};
};

// Compares the whole list of ids, so a row that is added, dropped or moved fails here. A root laid
// out as Linux has a different list, checked in ALinuxRootHasRowsForLinuxsOwnPlaces.
TEST_F(Spots, FifteenPlacesInTheirOrder) {
  const auto table = spots(root);
  std::vector<std::string> ids;
  for (const auto& s : table) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"apps", "app-data", "projects", "home-tools", "home-other",
                                           "documents", "downloads", "library-other", "caches", "developer",
                                           "trash", "temp", "homebrew", "apple-assets", "system-data"}));
  // The fixture creates no Applications folder, so this also shows that fixed places are listed
  // without being looked up on disk.
  EXPECT_EQ(spotAt(table, "apps").paths[0], root + "/Applications")
      << "the applications folder of the system root";
  // T and C are appended to the user's temporary folder and come first, followed by three fixed
  // places below the data root. Other tests rely on that order when they read an entry by its
  // index.
  EXPECT_EQ(spotAt(table, "temp").paths,
            (std::vector<std::string>{userTemp + "/T", userTemp + "/C", root + "/private/tmp", root + "/tmp",
                                      root + "/var/tmp"}));
  EXPECT_EQ(spotAt(table, "homebrew").paths, std::vector<std::string>{root + "/home/linuxbrew/.linuxbrew"})
      << "Homebrew's Linux prefix and nothing else";
  EXPECT_EQ(spotAt(table, "trash").paths, std::vector<std::string>{home + "/.local/share/Trash"})
      << "the freedesktop Trash that removals move to";
  EXPECT_EQ(spotAt(table, "trash").children, 0);
  EXPECT_EQ(spotAt(table, "trash").action, "Empty the Trash in the file manager");
  EXPECT_EQ(spotAt(table, "homebrew").title, "Homebrew");
  EXPECT_FALSE(spotAt(table, "system-data").reportsDenied);
}

// Follows the home's folders by name: one claimed by a specific row must be missing from the
// catch-all rows "home-tools", "home-other" and "library-other".
TEST_F(Spots, TheHomeIsSharedOutByName) {
  const auto table = spots(root);
  EXPECT_EQ(spotAt(table, "projects").paths, std::vector<std::string>{home + "/Developer"})
      << "a project root inside Documents is measured with the documents";
  // .local/share is not listed whole, since the Trash inside it has its own row. Its remaining
  // child, applications, is named instead, next to .local/state.
  EXPECT_EQ(spotAt(table, "home-tools").paths,
            (std::vector<std::string>{home + "/.codex", home + "/.local/share/applications",
                                      home + "/.local/state"}))
      << "the Trash and the cache folder are never tool folders";
  EXPECT_EQ(spotAt(table, "caches").paths,
            (std::vector<std::string>{home + "/Library/Caches", home + "/.cache"}));
  EXPECT_EQ(spotAt(table, "home-other").paths, std::vector<std::string>{home + "/notes"})
      << "Library, Downloads and the project root are named elsewhere";
  // Of the three folders made in Library only Mail is left: Caches is in the caches row, and
  // Containers is kept out of this one too.
  EXPECT_EQ(spotAt(table, "library-other").paths, std::vector<std::string>{home + "/Library/Mail"});
  // The iOSSimulatorRuntime folder lies beside the font folder in AssetsV2 but must not be counted
  // in this row.
  EXPECT_EQ(spotAt(table, "apple-assets").paths,
            std::vector<std::string>{root + "/System/Library/AssetsV2/com_apple_MobileAsset_Font7"});
}

TEST_F(Spots, SystemWideDataIsWhatNoOtherSpotNames) {
  // The path list is copied before the temporary table is destroyed at the end of this statement.
  // A reference into it would dangle in the loops below.
  const auto paths = spotAt(spots(root), "system-data").paths;
  for (const std::string& expected :
       {root + "/Users/Shared", root + "/Library/Fonts", root + "/private/var/db", root + "/private/etc",
        root + "/private/var/folders/aa/other-user", root + "/private/var/folders/zz/mine/0",
        root + "/opt/local", root + "/System/Library/Fonts", root + "/System/Applications",
        root + "/cores"}) {
    EXPECT_TRUE(has(paths, expected)) << expected;
  }
  // Folders that hold a place named elsewhere are opened and only their other children listed. So
  // /opt yields /opt/local without /opt/homebrew, and the user's temporary folder yields 0 without
  // T.
  for (const std::string& never :
       {home, root + "/Library/Developer", root + "/private/var/vm", root + "/private/tmp",
        root + "/private/var/folders/zz/mine/T", root + "/private/var/folders/zz/mine/X",
        root + "/opt/homebrew", root + "/System/Volumes", root + "/Volumes", root + "/dev"}) {
    EXPECT_FALSE(has(paths, never)) << never;
  }
  // Only the first three paths are checked for sorted order; nothing is promised here about the
  // order of the rest.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.begin() + 3));
}

// Passes a data root that differs from the scope's system root, to show which places follow the
// argument. The home and the user's temporary folder stay where they were.
TEST_F(Spots, TheDataVolumeRootMovesTheSystemPaths) {
  const std::string data = world.folder("root/System/Volumes/Data");
  const auto table = spots(data);
  // Index 2 is the first fixed place, after the T and C folders of the user, which do not depend
  // on the data root.
  EXPECT_EQ(spotAt(table, "temp").paths[2], data + "/private/tmp");
  EXPECT_EQ(spotAt(table, "homebrew").paths, std::vector<std::string>{data + "/home/linuxbrew/.linuxbrew"});
  EXPECT_EQ(spotAt(table, "developer").paths[1], data + "/Library/Developer");
  // A bare "/" is the edge case for joining paths: adding "/tmp" to it must give "/tmp". The scope
  // still points at the test tree, yet these places come from the real root because the data root
  // is an argument.
  const auto slash = SpaceOverview::spots(home, "/", userTemp, {});
  EXPECT_EQ(spotAt(slash, "temp").paths, (std::vector<std::string>{"/private/tmp", "/tmp", "/var/tmp"}))
      << "the test's own temporary folders lie inside /tmp";
  EXPECT_EQ(spotAt(slash, "homebrew").paths, std::vector<std::string>{"/home/linuxbrew/.linuxbrew"});
  // The system root's own entries are "/etc", never "//etc".
  for (const auto& s : slash) {
    for (const std::string& path : s.paths)
      EXPECT_EQ(path.find("//"), std::string::npos) << s.id << " " << path;
  }
  // The same joining rule for the user's temporary folder: "/" and "T" give "/T", not "//T".
  EXPECT_EQ(spotAt(SpaceOverview::spots(home, "/", "/", {}), "temp").paths[0], "/T");
}

// Linux's own places: /tmp and /var/tmp are temporary files, Homebrew lives in its own user's
// home (or where brew says), the logs and the programs have rows of their own, and none of them
// is measured again as system-wide data.
TEST_F(Spots, LinuxTemporaryFoldersAndHomebrewAreMeasuredOnce) {
  TempTree linux;
  const std::string top = linux.root();
  const SystemPaths::Scope system{{.root = top}};
  const std::string own = linux.folder("home/bob");
  // The folders come in pairs that must be separated: .linuxbrew and its neighbour .cache,
  // /var/log and /var/lib. /usr/local/cuda lies inside the programs' row and must not show up a
  // second time.
  for (const char* folder : {"tmp/build", "var/tmp", "var/log", "var/lib", "home/linuxbrew/.linuxbrew/Cellar",
                             "home/linuxbrew/.cache", "home/carol", "usr/local/cuda"}) {
    linux.folder(folder);
  }
  // The user's temporary folder is /tmp itself, so its T and C would lie inside a place already
  // listed. They are dropped, which leaves the three fixed places.
  const auto table = SpaceOverview::spots(own, top, top + "/tmp", {});
  EXPECT_EQ(spotAt(table, "temp").paths,
            (std::vector<std::string>{top + "/private/tmp", top + "/tmp", top + "/var/tmp"}))
      << "the per-user folders inside /tmp are measured with it";
  EXPECT_EQ(spotAt(table, "homebrew").paths, std::vector<std::string>{top + "/home/linuxbrew/.linuxbrew"});
  EXPECT_EQ(spotAt(table, "logs").paths, std::vector<std::string>{top + "/var/log"});
  EXPECT_EQ(spotAt(table, "system").paths, std::vector<std::string>{top + "/usr"});
  const auto paths = spotAt(table, "system-data").paths;
  // /home/linuxbrew is opened because the Homebrew prefix lies in it, so its .cache is listed
  // alone. /var is opened in the same way and leaves /var/lib.
  for (const std::string& expected :
       {top + "/var/lib", top + "/home/carol", top + "/home/linuxbrew/.cache"}) {
    EXPECT_TRUE(has(paths, expected)) << expected;
  }
  // Besides the places with their own row, the folders above them must be missing too: listing
  // /var whole would count /var/log and /var/tmp again.
  for (const std::string& never :
       {top + "/tmp", top + "/var", top + "/var/tmp", top + "/var/log", top + "/home/linuxbrew",
        top + "/home/linuxbrew/.linuxbrew", top + "/usr", top + "/usr/local"}) {
    EXPECT_FALSE(has(paths, never)) << never;
  }

  // A prefix given as the fifth argument replaces the default one in the row.
  const std::string elsewhere = linux.folder("opt/brew");
  EXPECT_EQ(spotAt(SpaceOverview::spots(own, top, top + "/tmp", {}, elsewhere), "homebrew").paths,
            std::vector<std::string>{elsewhere});
  // PATH is narrowed to one folder, still empty, so that a brew installed on the machine running
  // the tests cannot answer. The lookup then falls back to the default prefix below the root.
  testing::ScopedVariable path{"PATH", linux.folder("bin")};
  EXPECT_EQ(SpaceOverview::homebrewPrefix(top, own), top + "/home/linuxbrew/.linuxbrew")
      << "no brew program here";
  // The script prints the prefix only when its first argument is --prefix, so the answer also
  // proves how brew is called. It needs the execute bits set by chmod to be run as a program.
  const std::string brew =
      linux.file("bin/brew", "#!/bin/sh\n[ \"$1\" = --prefix ] && echo " + elsewhere + "\n");
  ::chmod(brew.c_str(), 0755);
  // Same arguments as the call above but a different answer, because brew has appeared on the PATH
  // in between. Keeping the first answer for the life of the process would break this.
  EXPECT_EQ(SpaceOverview::homebrewPrefix(top, own), elsewhere) << "what brew on the PATH answers";
}

// On this system the users' homes usually lie in /home (which the platform's table skips as its
// automount point) and root's home is /root: the folder holding the home lists the other users,
// and the home itself is never measured twice.
TEST_F(Spots, AHomeBesideOtherUsersInHome) {
  TempTree linux;
  const std::string top = linux.root();
  const SystemPaths::Scope system{{.root = top}};
  const std::string own = linux.folder("home/bob");
  linux.folder("home/carol");
  linux.folder("etc");
  const auto paths = spotAt(SpaceOverview::spots(own, top, top + "/tmp-parent", {}), "system-data").paths;
  EXPECT_TRUE(has(paths, top + "/home/carol"));
  EXPECT_FALSE(has(paths, own));
  EXPECT_TRUE(has(paths, top + "/etc"));
  // Here the home is a direct child of the system root, so nothing in /home is the user's own and
  // carol must still be listed.
  const std::string rootHome = linux.folder("root");
  const auto rootsOwn = spotAt(SpaceOverview::spots(rootHome, top, top + "/t", {}), "system-data").paths;
  EXPECT_FALSE(has(rootsOwn, rootHome));
  EXPECT_TRUE(has(rootsOwn, top + "/home/carol")) << "the other users, for the administrator too";
  // With the home two levels below /home, both folders above it have to be opened. Listing either
  // whole would count the home again, while carol, a neighbour of staff, stays listed.
  const std::string deeper = linux.folder("home/staff/dave");
  const auto staff = spotAt(SpaceOverview::spots(deeper, top, top + "/t", {}), "system-data").paths;
  EXPECT_FALSE(has(staff, top + "/home"));
  EXPECT_FALSE(has(staff, top + "/home/staff"));
  EXPECT_TRUE(has(staff, top + "/home/carol")) << "a home deeper down is left out of the folders above it";
}

// A Linux user's home: the cache folder is a cache, and the user folders count where user-dirs.dirs
// puts them, under their Chinese names, while English-named leftovers are other folders.
TEST_F(Spots, ALinuxHomeSharesItsFoldersOutAsUserDirsNamesThem) {
  TempTree linux;
  const SystemPaths::Scope system{{.root = linux.root()}};
  const std::string me = testing::layLinuxHome(linux, "home/me");
  const auto table = SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {});
  EXPECT_EQ(spotAt(table, "caches").paths,
            (std::vector<std::string>{me + "/Library/Caches", me + "/.cache"}));
  // The documents row holds several user folders in a fixed order. Movies keeps its English name
  // beside the translated ones, and the music folder is missing from its place between Movies and
  // the pictures.
  EXPECT_EQ(
      spotAt(table, "documents").paths,
      (std::vector<std::string>{me + "/文档", me + "/桌面", me + "/Movies", me + "/图片", me + "/视频"}))
      << "the music folder inside the documents folder is measured with it";
  EXPECT_EQ(spotAt(table, "downloads").paths, std::vector<std::string>{me + "/下载"});
  EXPECT_EQ(spotAt(table, "home-tools").paths,
            (std::vector<std::string>{me + "/.codex", me + "/.local/state", me + "/.npm"}))
      << "the config and data folders are app data";
  // The row also names places this home does not have, so the list is cut down to what exists
  // before it is compared.
  EXPECT_EQ(existing(spotAt(table, "app-data").paths),
            (std::vector<std::string>{me + "/.config", me + "/.local/share/TelegramDesktop"}))
      << "the Trash in the data folder has a row of its own";
  // Downloads and Videos are ordinary folders here, because user-dirs.dirs gives those roles to
  // folders with other names. A folder's English name alone does not put it in the downloads or
  // documents row.
  EXPECT_EQ(spotAt(table, "home-other").paths,
            (std::vector<std::string>{me + "/Downloads", me + "/Videos", me + "/公共", me + "/模板"}));
  EXPECT_EQ(spotAt(table, "library-other").paths, std::vector<std::string>{me + "/Library/Logs"});
  expectEachPlaceOnce(table);
}

// In both languages the tool folders' row no longer names the cache folder it leaves out, its note
// leads to the app's own page by the name the sidebar gives it, and the Library row names no mail.
TEST_F(Spots, TitlesAndNotesSpeakOfThisSystemInBothLanguages) {
  for (const Language language : allLanguages) {
    SCOPED_TRACE(std::string(rawValue(language)));
    // Titles and notes are taken in the language in force when the table is built, so the override
    // has to come before the call to spots.
    L10n::setOverride(language);
    const auto table = spots(root);
    const auto& tools = spotAt(table, "home-tools");
    EXPECT_EQ(tools.title.find("~/.cache"), std::string::npos) << tools.title;
    ASSERT_TRUE(tools.note);
    EXPECT_EQ(tools.note->find("ostrel clean"), std::string::npos) << *tools.note;
    // The expected page name goes through tr as well, so it is looked up in the same language as
    // the note it is searched for in.
    EXPECT_NE(tools.note->find(tr("Smart Scan")), std::string::npos) << *tools.note;
    const std::string& library = spotAt(table, "library-other").title;
    EXPECT_NE(library.find("~/Library"), std::string::npos) << library;
    // The words of both languages are tried in each language, which also catches a title left
    // untranslated.
    for (const char* mail : {"Mail", "Messages", "邮件"})
      EXPECT_EQ(library.find(mail), std::string::npos) << library;
  }
}

// Downloads and documents inside each other, as users set them: each byte in one row.
TEST_F(Spots, DownloadsAndDocumentsInsideEachOtherAreMeasuredOnce) {
  // userDirs is the text written to user-dirs.dirs; the two lists are relative to the home and get
  // its path in front when compared.
  struct Case {
    const char* name;
    std::string userDirs;
    std::vector<std::string> documents;
    std::vector<std::string> downloads;
  };
  // The inner folder keeps its own row and the outer one is replaced by its other children: with
  // downloads in Documents/Downloads, the documents row lists Documents/a.txt and Documents/notes.
  // When both are the same folder, as with the desktop, the documents row takes it and the
  // downloads row stays in the table without paths.
  const Case cases[] = {
      {"downloads inside documents",
       "XDG_DOWNLOAD_DIR=\"$HOME/Documents/Downloads\"\n",
       {"Documents/a.txt", "Documents/notes", "Desktop", "Movies", "Music", "Pictures", "Videos"},
       {"Documents/Downloads"}},
      {"downloads on the desktop",
       "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n",
       {"Documents", "Desktop", "Movies", "Music", "Pictures", "Videos"},
       {}},
      {"documents inside downloads",
       "XDG_DOCUMENTS_DIR=\"$HOME/Downloads/Docs\"\n",
       {"Downloads/Docs", "Desktop", "Movies", "Music", "Pictures", "Videos"},
       {"Downloads/pkg.deb"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new tree for each case, so the user-dirs.dirs of one case cannot affect the next. The
    // folders are the same in all three; only that file differs.
    TempTree tree;
    const SystemPaths::Scope system{{.root = tree.root()}};
    const std::string me = tree.folder("home/me");
    for (const char* path :
         {"Documents/a.txt", "Documents/Downloads/x.iso", "Downloads/pkg.deb", "Downloads/Docs/b.txt"})
      tree.file(std::string("home/me/") + path);
    tree.folder("home/me/Documents/notes");
    tree.file("home/me/.config/user-dirs.dirs", row.userDirs);
    const auto table = SpaceOverview::spots(me, tree.root(), tree.path("tmp-user"), {});
    const auto full = [&](const std::vector<std::string>& relative) {
      std::vector<std::string> paths;
      for (const std::string& path : relative) paths.push_back(me + "/" + path);
      return paths;
    };
    EXPECT_EQ(spotAt(table, "documents").paths, full(row.documents));
    EXPECT_EQ(spotAt(table, "downloads").paths, full(row.downloads));
    expectEachPlaceOnce(table);
  }
}

// The XDG variables of the process's own home may put its folders outside it: they are measured in
// their rows and left out of system-wide data.
TEST_F(Spots, TheOwnHomesFoldersOutsideItAreMeasuredOnce) {
  TempTree linux;
  const SystemPaths::Scope system{{.root = linux.root()}};
  const std::string me = linux.folder("home/me");
  const std::string cache = linux.folder("var/cache/me");
  linux.folder("var/cache/apt");
  const std::string videos = linux.folder("srv/media/videos");
  linux.folder("srv/media/photos");
  // The entry is an absolute path instead of one starting with $HOME, which is how a user folder
  // comes to lie outside the home.
  linux.file("home/me/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + videos + "\"\n");
  // HOME has to name the home passed to spots, since the XDG variables count only for the
  // process's own home.
  testing::ScopedVariable ownHome{"HOME", me};
  testing::ScopedVariable cacheHome{"XDG_CACHE_HOME", cache};
  // XDG_CONFIG_HOME and OSTREL_HOME are cleared so that values from the machine running the tests
  // do not decide the result. user-dirs.dirs is then read from .config in this home.
  testing::ScopedVariable configHome{"XDG_CONFIG_HOME", testing::ScopedVariable::unset};
  testing::ScopedVariable moved{"OSTREL_HOME", testing::ScopedVariable::unset};
  const auto table = SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {});
  EXPECT_EQ(spotAt(table, "caches").paths, (std::vector<std::string>{me + "/Library/Caches", cache}));
  EXPECT_TRUE(has(spotAt(table, "documents").paths, videos));
  EXPECT_EQ(spotAt(table, "system-caches").paths, std::vector<std::string>{linux.path("var/cache/apt")})
      << "the system's caches less the user's cache folder inside them";
  const auto shared = spotAt(table, "system-data").paths;
  // /srv and /srv/media are opened because the videos folder lies in them, which leaves photos as
  // the part to list.
  EXPECT_TRUE(has(shared, linux.path("srv/media/photos")));
  // /var/cache/apt is missing here for another reason than the user's folders: the system-caches
  // row already measures it.
  for (const std::string& never : {cache, linux.path("var/cache"), linux.path("var/cache/apt"),
                                   linux.path("var"), videos, linux.path("srv")})
    EXPECT_FALSE(has(shared, never)) << never;
  expectEachPlaceOnce(table);
}

std::vector<std::string> idsOf(const std::vector<SpaceOverview::Spot>& table) {
  std::vector<std::string> ids;
  for (const auto& each : table) ids.push_back(each.id);
  return ids;
}

// Below a Linux system root the overview's rows are Linux's places, each measured in one row, each
// suggesting the command that trims it where the system has that tool; the other desktop's rows
// for Xcode, its downloaded assets and its system folders are not there.
TEST_F(Spots, ALinuxRootHasRowsForLinuxsOwnPlaces) {
  TempTree linux;
  const std::string top = linux.root();
  const SystemPaths::Scope system{{.root = top}};
  const std::string me = testing::layLinuxSystem(linux);
  const auto table = SpaceOverview::spots(me, top, linux.path("tmp-user"), {});
  EXPECT_EQ(idsOf(table),
            (std::vector<std::string>{"apps", "app-data", "projects", "home-tools", "home-other", "documents",
                                      "downloads", "library-other", "caches", "trash", "temp", "homebrew",
                                      "system", "logs", "system-caches", "flatpak", "snap", "system-data"}));
  EXPECT_EQ(existing(spotAt(table, "app-data").paths),
            (std::vector<std::string>{me + "/.config", me + "/.local/share/TelegramDesktop", me + "/.var/app",
                                      me + "/snap"}))
      << "the user's Flatpak installation and the Trash in the data folder have rows of their own";
  EXPECT_EQ(spotAt(table, "home-tools").paths,
            (std::vector<std::string>{me + "/.codex", me + "/.local/state", me + "/.npm"}));
  EXPECT_EQ(spotAt(table, "system").paths, std::vector<std::string>{top + "/usr"});
  EXPECT_EQ(spotAt(table, "logs").paths, std::vector<std::string>{top + "/var/log"});
  EXPECT_EQ(spotAt(table, "system-caches").paths, std::vector<std::string>{top + "/var/cache"});
  EXPECT_EQ(spotAt(table, "flatpak").paths,
            (std::vector<std::string>{top + "/var/lib/flatpak", me + "/.local/share/flatpak"}));
  EXPECT_EQ(spotAt(table, "snap").paths, std::vector<std::string>{top + "/var/lib/snapd"});
  // Pairs each of the five rows with the exact command expected as its action.
  const std::map<std::string, std::string> commands = {
      {"system", "sudo apt-get autoremove"},
      {"logs", "sudo journalctl --vacuum-size=500M"},
      {"system-caches", "sudo apt-get clean"},
      {"flatpak", "flatpak uninstall --unused"},
      {"snap", "sudo snap set system refresh.retain=2"},
  };
  for (const auto& [id, command] : commands) EXPECT_EQ(spotAt(table, id).action, command) << id;
  const auto shared = spotAt(table, "system-data").paths;
  for (const std::string& expected :
       {top + "/etc", top + "/opt/google", top + "/var/lib/dpkg", top + "/home/carol"})
    EXPECT_TRUE(has(shared, expected)) << expected;
  // /var/lib holds the Flatpak and Snap folders, so it may not be listed whole; its child dpkg
  // stands for what is left of it.
  for (const std::string& never :
       {top + "/usr", top + "/var", top + "/var/log", top + "/var/cache", top + "/var/lib",
        top + "/var/lib/flatpak", top + "/var/lib/snapd", top + "/var/tmp", top + "/home", me})
    EXPECT_FALSE(has(shared, never)) << never;
  expectEachPlaceOnce(table);

  // A system without Flatpak, Snap and the tools, and a home without ~/Library: no rows for what is
  // not there, no command the system cannot run.
  TempTree bare;
  const SystemPaths::Scope bareSystem{{.root = bare.root()}};
  const std::string you = bare.folder("home/you");
  for (const char* folder : {"usr/lib", "var/log", "var/cache", "var/lib/dpkg"}) bare.folder(folder);
  const auto plain = SpaceOverview::spots(you, bare.root(), bare.path("tmp-user"), {});
  // Compared with the full system, library-other, flatpak and snap are gone. The homebrew row
  // stays although its folder does not exist here, so not all rows depend on what is on disk.
  EXPECT_EQ(idsOf(plain),
            (std::vector<std::string>{"apps", "app-data", "projects", "home-tools", "home-other", "documents",
                                      "downloads", "caches", "trash", "temp", "homebrew", "system", "logs",
                                      "system-caches", "system-data"}));
  for (const char* id : {"system", "logs", "system-caches"}) EXPECT_FALSE(spotAt(plain, id).action) << id;

  // The programs on a partition of their own are counted whole by the volumes' rows.
  TempTree partitioned;
  const SystemPaths::Scope partitionedSystem{{.root = partitioned.root()}};
  const std::string them = partitioned.folder("home/them");
  // /proc is a file system of its own on Linux, so a link to it makes usr lead to another device
  // without mounting anything, which would need administrator rights.
  partitioned.link("usr", "/proc");
  const auto apart = SpaceOverview::spots(them, partitioned.root(), partitioned.path("tmp-user"), {});
  // The row stays in the table but has no paths. The folder must not move to system-data instead,
  // or its bytes would be counted there as well as with its volume.
  EXPECT_TRUE(spotAt(apart, "system").paths.empty());
  EXPECT_FALSE(has(spotAt(apart, "system-data").paths, partitioned.path("usr")));
}

// In both languages no row of a Linux root speaks of the other desktop, and every row of Linux's
// own places is translated, title and note.
TEST_F(Spots, ALinuxRootsRowsSpeakOfThisSystemInBothLanguages) {
  TempTree linux;
  const SystemPaths::Scope system{{.root = linux.root()}};
  const std::string me = testing::layLinuxSystem(linux);
  // Keeps the table of each language, so the two can be compared row by row after the loop.
  std::map<Language, std::vector<SpaceOverview::Spot>> tables;
  for (const Language language : allLanguages) {
    SCOPED_TRACE(std::string(rawValue(language)));
    L10n::setOverride(language);
    tables[language] = SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {});
    for (const auto& each : tables[language]) {
      // The title is wrapped in an optional so that one loop can cover all three texts; a row
      // without a note or an action is skipped.
      for (const auto& text : {std::optional<std::string>(each.title), each.note, each.action}) {
        if (text) {
          EXPECT_FALSE(testing::speaksOfTheOtherDesktop(*text)) << each.id << ": " << *text;
        }
      }
    }
    EXPECT_EQ(spotAt(tables[language], "home-tools").title.find("~/.config"), std::string::npos)
        << "the config folder is app data";
  }
  // Both languages must have been filled in by the loop above, because operator[] on the map
  // creates an empty table for a missing key.
  for (const char* id : {"app-data", "system", "logs", "system-caches", "flatpak", "snap", "system-data"}) {
    const auto& english = spotAt(tables[Language::english], id);
    const auto& chinese = spotAt(tables[Language::simplifiedChinese], id);
    EXPECT_NE(chinese.title, english.title) << id;
    // Stops the test before the notes are dereferenced below if either language lacks one.
    ASSERT_TRUE(english.note && chinese.note) << id;
    EXPECT_NE(*chinese.note, *english.note) << id;
    EXPECT_EQ(chinese.action, english.action) << "a command is shown as the system runs it";
  }
  // The check itself sees the other desktop's words.
  EXPECT_TRUE(
      testing::speaksOfTheOtherDesktop(tr("Apple downloads (Siri, dictation, translation, Xcode and "
                                          "Apple Intelligence models)")));
  // "Machine" begins with the letters "Mac", so the check has to look for more than that run of
  // letters. The next line makes sure the word is still found within Chinese text.
  EXPECT_FALSE(testing::speaksOfTheOtherDesktop("Machine learning"));
  EXPECT_TRUE(testing::speaksOfTheOtherDesktop("这台 Mac"));
}

// A home with a single folder named Projects gives exactly that one root, and a home that does not
// exist gives an empty list instead of an error.
TEST_F(Spots, ProjectRootsStayOnTheHomesVolume) {
  TempTree other;
  const std::string projects = other.folder("Projects");
  EXPECT_EQ(SpaceOverview::projectRoots(other.root()), std::vector<std::string>{projects});
  EXPECT_TRUE(SpaceOverview::projectRoots(other.path("missing-home")).empty());
}

}  // namespace
}  // namespace ostrel
