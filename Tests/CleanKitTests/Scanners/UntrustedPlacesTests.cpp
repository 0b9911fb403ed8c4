#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;
using testing::ScopedVariable;

// A Linux user's own home (its XDG variables count for it), 40 days old, holding what the user
// would miss beside genuine caches in every place a Linux program keeps them.
class UntrustedPlaces : public ::testing::Test {
 protected:
  UntrustedPlaces() {
    for (const char* kept : {
             "src/app/main.c", "src/app/.git/config", ".thunderbird/x.default/Mail/Inbox",
             ".mozilla/firefox/x.default/places.sqlite", ".venvs/tool/bin/python", ".vscode/extensions/a/x.js",
             "go/src/tool/main.go", ".bash_history", "Videos/holiday.mp4", "视频/clip.mp4",
             "Documents/thesis/thesis.tex", "Documents/tax-2023.pdf", "Documents/vm/disk.qcow2",
             "Documents/experiments/run.log", "文档/report.odt", "文档/experiments/run.log", ".ssh/id_rsa",
             ".gnupg/private-keys-v1.d/k.key", ".local/share/keyrings/login.keyring", ".config/app/settings.ini",
             ".local/state/app/history", "Desktop/todo.txt", "Bureau/todo.txt", "Pictures/cat.jpg",
             "图片/cat.jpg", "Music/song.flac", "Musique/song.flac",
             // rclone's uploads not yet sent, and an IDE's file history
             ".cache/rclone/vfs/remote/draft.odt", ".cache/rclone/vfsMeta/remote/draft.odt",
             ".cache/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData",
             // sandboxed apps' settings and data beside their caches
             ".var/app/org.example.App/config/settings.ini", ".var/app/org.example.App/data/library.db",
             "snap/notes/common/notes.db", "snap/notes/42/.config/notes.conf"}) {
      fixture.file(kept, 3000);
      missed.push_back(fixture.path(kept));
    }
    const std::pair<const char*, const char*> genuine[] = {
        {".cache/some.app/blob", ".cache/some.app"},
        {".cache/pip/http/a/b", ".cache/pip/http"},
        {".cache/go-build/ab/x-d", ".cache/go-build/ab"},
        {".cache/JetBrains/IntelliJIdea2024.1/caches/x", ".cache/JetBrains/IntelliJIdea2024.1/caches"},
        {".var/app/org.example.App/cache/fontconfig/x", ".var/app/org.example.App/cache/fontconfig/x"},
        {"snap/notes/common/.cache/mesa/x", "snap/notes/common/.cache/mesa"},
        {"snap/notes/42/.cache/thumbnails/x", "snap/notes/42/.cache/thumbnails/x"},
        {".local/state/old.log", ".local/state/old.log"},
        {".local/share/xorg/Xorg.0.log", ".local/share/xorg/Xorg.0.log"},
        {".xsession-errors", ".xsession-errors"},
    };
    for (const auto& [made, offered] : genuine) {
      fixture.file(made, 5000);
      caches.insert(fixture.path(offered));
    }
    fixture.tree.link("home/snap/notes/current", "42");
    fixture.age(fixture.home, 40 * ScanHome::day);
    fixture.asLogin();
  }

  // Every path a whole scan offers.
  std::set<std::string> offered() {
    ScanOptions options = fixture.context().options;
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    scanner.saveReport = false;
    std::set<std::string> paths;
    for (const CleanItem& item : scanner.scan().items) {
      paths.insert(item.paths.begin(), item.paths.end());
      for (const CleanPart& part : item.parts.value_or(std::vector<CleanPart>{}))
        paths.insert(part.paths.begin(), part.paths.end());
    }
    return paths;
  }

  LinuxHome fixture;
  std::vector<std::string> missed;
  std::set<std::string> caches;
  // The per-user temporary folder is the shared one: no code-sign clones of this machine's apps.
  ScopedVariable temporary{"TMPDIR", "/tmp"};
};

bool touches(const std::string& offered, const std::string& kept) {
  const auto within = [](const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
  };
  return within(offered, kept) || within(kept, offered);
}

// One environment of the table below: its name, and the variables it sets, where a value that
// starts with "~" stands for the home spelled that way.
struct Environment {
  const char* name;
  std::vector<std::pair<const char*, const char*>> variables;
};

void PrintTo(const Environment& environment, std::ostream* out) { *out << environment.name; }

class HostileEnvironment : public UntrustedPlaces, public ::testing::WithParamInterface<Environment> {};

// Whatever the environment names as the cache, state, settings or data folder, a scan offers the
// genuine caches and nothing else: a base folder that is not one (the home, "/", a user folder, a
// sealed folder, a folder of projects, reached as written or through a link) is not used.
TEST_P(HostileEnvironment, MakesNoScanOfferWhatAUserWouldMiss) {
  const std::string& h = fixture.home;
  fixture.tree.link("home/.cache-link", h);
  fixture.tree.link("home/thesis-cache", h + "/Documents/thesis");
  std::list<ScopedVariable> set;
  for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    set.emplace_back(name, ScopedVariable::unset);
  for (const auto& [name, value] : GetParam().variables) {
    const std::string_view text(value);
    set.emplace_back(name, text.starts_with("~") ? h + std::string(text.substr(1)) : std::string(text));
  }
  const std::set<std::string> paths = offered();
  for (const std::string& path : paths) {
    for (const std::string& kept : missed) EXPECT_FALSE(touches(path, kept)) << path << " takes " << kept;
  }
  EXPECT_EQ(paths, caches);
}

const Environment environments[] = {
    {"NothingSet", {}},
    {"CacheIsTheHome", {{"XDG_CACHE_HOME", "~"}}},
    {"CacheIsTheHomeWithATrailingSlash", {{"XDG_CACHE_HOME", "~/"}}},
    {"CacheIsTheRoot", {{"XDG_CACHE_HOME", "/"}}},
    {"CacheIsAboveTheHome", {{"XDG_CACHE_HOME", "~/.."}}},
    {"CacheIsRelative", {{"XDG_CACHE_HOME", ".cache"}}},
    {"CacheIsTheHomeThroughDotDot", {{"XDG_CACHE_HOME", "~/.cache/.."}}},
    {"CacheIsTheHomeThroughALink", {{"XDG_CACHE_HOME", "~/.cache-link"}}},
    {"CacheIsDocuments", {{"XDG_CACHE_HOME", "~/Documents"}}},
    {"CacheIsAThesisInDocuments", {{"XDG_CACHE_HOME", "~/Documents/thesis"}}},
    {"CacheIsALinkToTheThesis", {{"XDG_CACHE_HOME", "~/thesis-cache"}}},
    {"CacheIsTheDocumentsFolderUserDirsNames", {{"XDG_CACHE_HOME", "~/文档"}}},
    {"CacheIsVideos", {{"XDG_CACHE_HOME", "~/Videos"}}},
    {"CacheIsTheKeysFolder", {{"XDG_CACHE_HOME", "~/.ssh"}}},
    {"CacheIsTheSettingsFolder", {{"XDG_CACHE_HOME", "~/.config"}}},
    {"CacheIsTheDataFolder", {{"XDG_CACHE_HOME", "~/.local/share"}}},
    {"CacheIsAFolderOfProjects", {{"XDG_CACHE_HOME", "~/src"}}},
    {"CacheIsAMailProfile", {{"XDG_CACHE_HOME", "~/.thunderbird"}}},
    {"CacheIsASnapsData", {{"XDG_CACHE_HOME", "~/snap/notes"}}},
    {"StateIsDocuments", {{"XDG_STATE_HOME", "~/Documents"}}},
    {"StateIsTheExperimentsInTheDocumentsFolder", {{"XDG_STATE_HOME", "~/文档/experiments"}}},
    {"StateIsTheHome", {{"XDG_STATE_HOME", "~"}}},
    {"SettingsAreTheHome", {{"XDG_CONFIG_HOME", "~"}}},
    {"SettingsAreTheDocumentsFolder", {{"XDG_CONFIG_HOME", "~/文档"}}},
    {"DataIsDocuments", {{"XDG_DATA_HOME", "~/Documents"}}},
    {"AllAtOnce",
     {{"XDG_CACHE_HOME", "~"}, {"XDG_STATE_HOME", "~/Documents"}, {"XDG_CONFIG_HOME", "/"}, {"XDG_DATA_HOME", "~"}}},
};

INSTANTIATE_TEST_SUITE_P(UntrustedPlaces, HostileEnvironment, ::testing::ValuesIn(environments),
                         [](const ::testing::TestParamInfo<Environment>& info) { return info.param.name; });

// user-dirs.dirs may name any folder as a user folder, one inside the cache folder or the
// conventional Documents as the downloads folder among them: what lies there stays the user's, and
// the genuine caches are still offered.
TEST_F(UntrustedPlaces, UserDirsCannotMakeAUsersFolderSomethingToSweep) {
  fixture.tree.file("home/.config/user-dirs.dirs",
                    "XDG_DOCUMENTS_DIR=\"$HOME/.cache/work\"\n"
                    "XDG_DOWNLOAD_DIR=\"$HOME/Documents\"\n"
                    "XDG_MUSIC_DIR=\"$HOME/.local/state/tunes\"\n");
  for (const char* kept : {".cache/work/paper.tex", "Documents/ubuntu.iso", "Documents/draft.part",
                           ".local/state/tunes/mix.log"}) {
    fixture.file(kept, 3000);
    missed.push_back(fixture.path(kept));
  }
  fixture.age(fixture.home, 40 * ScanHome::day);
  const std::set<std::string> paths = offered();
  for (const std::string& path : paths) {
    for (const std::string& kept : missed) EXPECT_FALSE(touches(path, kept)) << path << " takes " << kept;
  }
  EXPECT_EQ(paths, caches);
}

}  // namespace
}  // namespace ostrel
