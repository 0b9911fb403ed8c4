#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "../WideTree.h"
#include "CleanKit/Scanners/AIModels.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/AppData.h"
#include "CleanKit/Scanners/ProjectSignals.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;
using testing::ScopedVariable;

std::set<std::string> asSet(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

// What `du -s -B1` counts for the offered paths together.
std::int64_t duOf(const std::vector<std::string>& paths) {
  std::int64_t total = 0;
  for (const std::string& path : paths) total += testing::du(path).value_or(-1);
  return total;
}

class LinuxPlaces : public ::testing::Test {
 protected:
  std::optional<CleanItem> evaluate(const std::string& id, const ScanContext& ctx) {
    return scanner.evaluate(*Rules::rule(id), ctx, [](const std::string&) {});
  }

  LinuxHome fixture;
  DiskScanner scanner{ScanOptions()};
};

// Where each tool keeps the data of its rule on Linux, relative to the home: one entry made in
// each (the place itself for the pnpm store, which the rule offers whole), named as the tool
// names it where the rule knows its layout.
struct Place {
  const char* rule;
  const char* place;
  const char* entry = "entry";
};

constexpr Place places[] = {
    {"claude-code-caches", ".cache/claude-cli-nodejs"},
    {"cursor-caches", ".config/Cursor/Cache", "Cache_Data"},
    {"cursor-caches", ".config/Cursor/CachedData", "0123456789abcdef0123456789abcdef01234567"},
    {"cursor-caches", ".config/Cursor/Code Cache", "js"},
    {"cursor-caches", ".config/Cursor/GPUCache", "index"},
    {"cursor-caches", ".config/Cursor/CachedExtensionVSIXs", "ms-python.python-2024.1.0"},
    {"cursor-caches", ".config/Cursor/logs", "20240101T101010"},
    {"cursor-caches", ".config/Cursor/Crashpad", "completed"},
    {"windsurf-caches", ".config/Windsurf/Cache", "Cache_Data"},
    {"windsurf-caches", ".config/Windsurf/CachedData", "0123456789abcdef0123456789abcdef01234567"},
    {"windsurf-caches", ".config/Windsurf/Code Cache", "js"},
    {"windsurf-caches", ".config/Windsurf/GPUCache", "index"},
    {"windsurf-caches", ".config/Windsurf/CachedExtensionVSIXs", "ms-python.python-2024.1.0"},
    {"windsurf-caches", ".config/Windsurf/logs", "20240101T101010"},
    {"vscode-caches", ".config/Code/Cache", "Cache_Data"},
    {"vscode-caches", ".config/Code/CachedData", "0123456789abcdef0123456789abcdef01234567"},
    {"vscode-caches", ".config/Code/Code Cache", "js"},
    {"vscode-caches", ".config/Code/GPUCache", "index"},
    {"vscode-caches", ".config/Code/CachedExtensionVSIXs", "ms-python.python-2024.1.0"},
    {"vscode-caches", ".config/Code/logs", "20240101T101010"},
    {"hf-download-cache", ".cache/huggingface/xet"},
    {"hf-download-cache", ".cache/huggingface/datasets/downloads",
     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    {"playwright-browsers", ".cache/ms-playwright"},
    {"playwright-browsers", ".cache/ms-playwright-go"},
    {"playwright-browsers", ".cache/puppeteer"},
    {"yarn-cache", ".cache/yarn", "v6"},
    {"pnpm-store", ".local/share/pnpm/store"},
    {"deno-cache", ".cache/deno", "deps"},
    {"node-gyp", ".cache/node-gyp", "20.11.0"},
    {"corepack-cache", ".cache/node/corepack", "v1"},
    {"electron-download-cache", ".cache/electron",
     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    {"electron-download-cache", ".cache/electron-builder"},
    {"typescript-cache", ".cache/typescript", "5.4"},
    {"pip-cache", ".cache/pip", "http-v2"},
    {"uv-cache", ".cache/uv", "wheels-v5"},
    {"poetry-cache", ".cache/pypoetry", "cache"},
    {"homebrew-cache", ".cache/Homebrew"},
    {"go-cache", ".cache/go-build", "ab"},
    {"jetbrains-caches", ".cache/JetBrains/IntelliJIdea2024.1", "caches"},
    {"composer-cache", ".cache/composer", "files"},
    {"chrome-cache", ".cache/google-chrome", "Default"},
    {"chrome-cache", ".cache/google-chrome-beta", "Default"},
    {"chrome-cache", ".cache/google-chrome-unstable", "Default"},
    {"edge-cache", ".cache/microsoft-edge", "Default"},
    {"edge-cache", ".cache/microsoft-edge-beta", "Default"},
    {"edge-cache", ".cache/microsoft-edge-dev", "Default"},
    {"brave-cache", ".cache/BraveSoftware", "Brave-Browser"},
    {"firefox-cache", ".cache/mozilla/firefox", "k3x9q2aa.default-release"},
    {"chrome-profile-caches", ".config/google-chrome/Default/Code Cache", "js"},
    {"chrome-profile-caches", ".config/google-chrome/Profile 1/GPUCache", "index"},
    {"chrome-profile-caches", ".config/google-chrome/Default/Service Worker/ScriptCache", "index"},
    {"chrome-profile-caches", ".config/google-chrome/GrShaderCache", "index"},
    {"edge-profile-caches", ".config/microsoft-edge/Default/DawnCache", "index"},
    {"brave-profile-caches", ".config/BraveSoftware/Brave-Browser/Default/GPUCache", "index"},
    {"chromium-profile-caches", ".config/chromium/Default/GPUCache", "index"},
    {"chromium-profile-caches", ".config/chromium/Default/DawnGraphiteCache", "index"},
    {"chromium-profile-caches", ".config/chromium/ShaderCache", "index"},
    {"slack-cache", ".config/Slack/Cache"},
    {"slack-cache", ".config/Slack/Service Worker/CacheStorage"},
    {"slack-cache", ".config/discord/Cache"},
    {"slack-cache", ".config/discord/Code Cache"},
};

// Every rule whose tool keeps its data elsewhere on Linux offers what lies there, each entry
// once (the XDG folders at their defaults are the "~/.cache" places some rules also name), and
// measures it as du does.
TEST_F(LinuxPlaces, EveryRuleOffersItsToolsLinuxPlacesMeasuredAsDuMeasuresThem) {
  std::map<std::string, std::set<std::string>> expected;
  int size = 9000;
  for (const Place& row : places) {
    const bool whole = Rules::rule(row.rule)->scope == PathRule::Scope::whole;
    const std::string entry = whole ? std::string(row.place) : std::string(row.place) + "/" + row.entry;
    fixture.file(entry + "/data", static_cast<size_t>(size += 1000));
    expected[row.rule].insert(fixture.path(entry));
  }
  fixture.age(fixture.home, 40 * ScanHome::day);

  const ScanContext ctx = fixture.context();
  for (const auto& [rule, paths] : expected) {
    SCOPED_TRACE(rule);
    const auto item = evaluate(rule, ctx);
    ASSERT_TRUE(item);
    EXPECT_EQ(asSet(item->paths), paths);
    EXPECT_EQ(item->paths.size(), paths.size()) << "an entry offered twice";
    EXPECT_EQ(item->bytes, duOf(item->paths));
  }
}

// A user whose XDG variables name other folders is served where the tools follow them; the
// variables are the login's, so they count only for the login's own home. A cache folder outside
// the home offers nothing: removal may not reach there.
TEST_F(LinuxPlaces, TheLoginsXdgVariablesPlaceItsToolsCachesAndNoOtherHomes) {
  const std::string elsewhere = fixture.folder(".xdg/cache");
  fixture.file(".xdg/cache/go-build/ab/entry", 20'000);
  fixture.file(".cache/go-build/cd/entry", 30'000);
  fixture.file(".xdg/cache/some.app/blob", 20'000);
  const std::string outside = fixture.tree.folder("var/cache/me");
  fixture.tree.file("var/cache/me/go-build/ef/entry", std::string(20'000, 'g'));
  fixture.tree.file("var/cache/me/other.app/blob", std::string(20'000, 'o'));
  fixture.age(fixture.tree.root(), 40 * ScanHome::day);
  std::optional<ScopedVariable> cache(std::in_place, "XDG_CACHE_HOME", elsewhere);

  const auto another = evaluate("go-cache", fixture.context());
  ASSERT_TRUE(another);
  EXPECT_EQ(another->paths, std::vector<std::string>{fixture.path(".cache/go-build/cd")});

  fixture.asLogin();
  DiskScanner login{ScanOptions()};
  const auto own = login.evaluate(*Rules::rule("go-cache"), fixture.context(), [](const std::string&) {});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->paths, std::vector<std::string>{elsewhere + "/go-build/ab"});
  const auto leftovers = login.otherCaches(fixture.context());
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(leftovers->paths, std::vector<std::string>{elsewhere + "/some.app"});
  EXPECT_EQ(leftovers->detail, "1 folder in ~/.xdg/cache");

  cache.emplace("XDG_CACHE_HOME", outside);
  DiskScanner outsideHome{ScanOptions()};
  EXPECT_FALSE(outsideHome.evaluate(*Rules::rule("go-cache"), fixture.context(), [](const std::string&) {}));
  EXPECT_FALSE(outsideHome.otherCaches(fixture.context()));
}

// "Other app caches" takes the user's cache folder too, with the same exclusions as the other
// desktop's: what a rule or scanner names, this program's own, anything used in the last hour,
// and the desktop's own data that lives there.
TEST_F(LinuxPlaces, OtherCachesTakeTheUsersCacheFolderButNothingAnotherScanOrTheDesktopKeeps) {
  const std::vector<std::pair<std::string, double>> folders = {
      {"chromium", 2 * 3600.0},         // no rule: the other desktop leaves it to this item too
      {"vivaldi", 40 * ScanHome::day},  //
      {"org.example.app", 61 * 60.0},   //
      {"fresh.app", 59 * 60.0},         // used in the last hour
      {"yarn/v6", 9e6},                 // a rule's
      {"google-chrome/Default", 9e6},   //
      {"huggingface", 9e6},             // the model scanners'
      {"lm-studio", 9e6},               //
      {"torch", 9e6},                   //
      {"whisper", 9e6},                 //
      {"llama.cpp", 9e6},               //
      {"mlx", 9e6},                     //
      {"codex-runtimes", 9e6},          // the AI tools scanner's
      {"ostrel", 9e6},                  // this program's
      {"dev.ostrel", 9e6},              //
      {"tracker3", 9e6},                // the desktop's file index
      {"ibus", 9e6},                    // learned words of the input method
      {"obexd", 9e6},                   // files received over Bluetooth
      {"sessions", 9e6},                // saved desktop sessions
      {"keyring-Xa1b2c", 9e6},          // the keyring daemon's folder
      {"dconf", 9e6},                   // dconf's notice file of the running session
      {"keepassxc", 9e6},               // KeePassXC's recent databases and key files
  };
  for (const auto& [name, age] : folders) {
    fixture.file(LinuxHome::cache(name + "/data"), 5000);
    fixture.age(fixture.path(LinuxHome::cache(name)), age);
  }
  const auto item = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(asSet(item->paths),
            (std::set<std::string>{fixture.path(".cache/chromium"), fixture.path(".cache/vivaldi"),
                                   fixture.path(".cache/org.example.app")}));
  EXPECT_EQ(item->bytes, duOf(item->paths));
  EXPECT_EQ(item->detail, "3 folders in ~/.cache");

  fixture.file("Library/Caches/com.vendor.app/data", 5000);
  fixture.age(fixture.path("Library/Caches/com.vendor.app"), 9e6);
  DiskScanner again{ScanOptions()};
  EXPECT_EQ(again.otherCaches(fixture.context())->detail, "4 folders in ~/Library/Caches, ~/.cache");
  L10n::setOverride(Language::simplifiedChinese);
  DiskScanner chinese{ScanOptions()};
  EXPECT_EQ(chinese.otherCaches(fixture.context())->detail, "~/Library/Caches、~/.cache 中的 4 个文件夹");
}

// A sandboxed app's own cache folder is a cache folder like ~/.cache: a Flatpak app's
// (~/.var/app/<id>/cache) and a snap's (~/snap/<name>/common/.cache, ~/snap/<name>/<rev>/.cache)
// folders are offered by "Other app caches" with the same exclusions, and their settings and data
// beside them never are; a link does not lead the sweep elsewhere.
TEST_F(LinuxPlaces, SandboxedAppsCachesAreOtherAppCachesButNotTheirSettingsOrData) {
  const std::vector<std::string> old = {
      ".var/app/org.gnome.Maps/cache/tiles",  ".var/app/org.mozilla.firefox/cache/mozilla-vpn",
      "snap/chromium/common/.cache/chromium", "snap/chromium/2874/.cache/widevine",
      "snap/chromium/2790/.cache/widevine",
  };
  for (const std::string& folder : old) fixture.file(folder + "/data", 6000);
  const std::vector<std::string> kept = {
      ".var/app/org.gnome.Maps/config/maps.conf",  ".var/app/org.gnome.Maps/data/places.db",
      ".var/app/org.rclone.Browser/cache/rclone/vfs/x",  // uploads not yet sent
      "snap/chromium/common/profile.db",            "snap/chromium/2874/.config/chromium/Default/Bookmarks",
      ".var/app/org.example.Linked/data/mine.txt",
  };
  for (const std::string& file : kept) fixture.file(file, 6000);
  fixture.tree.link("home/snap/chromium/current", "2874");
  fixture.tree.link("home/.var/app/org.example.Linked/cache", fixture.path(".var/app/org.example.Linked/data"));
  fixture.file(".cache/vivaldi/data", 6000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.file(".var/app/org.gnome.Maps/cache/fresh/data", 6000);  // used in the last hour

  const auto item = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(item);
  std::set<std::string> expected = {fixture.path(".cache/vivaldi")};
  for (const std::string& folder : old) expected.insert(fixture.path(folder));
  EXPECT_EQ(asSet(item->paths), expected);
  EXPECT_EQ(item->paths.size(), expected.size()) << "a revision reached through \"current\" twice";
  EXPECT_EQ(item->bytes, duOf(item->paths));
  EXPECT_EQ(item->detail, "6 folders in ~/.cache, ~/.var/app, ~/snap");
}

// The logs rule also takes old log files, rotated ones included, from the state and cache
// folders, and nothing else there: histories and state live beside them.
TEST_F(LinuxPlaces, OldLogFilesOfTheStateAndCacheFoldersAreAppLogsAndNothingBesideThem) {
  // In the state folder as in the cache folder, an app's logs are App logs only in a log folder
  // of an app folder in use; in one not in use they are that app's (a training run's log).
  const std::vector<std::string> logs = {
      LinuxHome::state("busy/logs/app.log"),     LinuxHome::state("busy/logs/app.log.1"),
      LinuxHome::state("busy/log/old/app.log.12"), LinuxHome::state("busy/logs/app.log.gz"),
      LinuxHome::state("busy/logs/app.log.3.gz"), LinuxHome::state("TOOL.LOG"),
      LinuxHome::cache("busy.app/logs/run.log"),
  };
  const std::vector<std::string> sessionLogs = {".xsession-errors", ".xsession-errors.old",
                                                 ".local/share/xorg/Xorg.0.log", ".local/share/xorg/Xorg.0.log.old"};
  for (const std::string& log : sessionLogs) fixture.file(log, 4000);
  for (const std::string& log : logs) fixture.file(log, 4000);
  const std::vector<std::string> others = {
      ".local/share/xorg/Xorg.conf",           // not a log
      ".xsession-errors.d/x.log",              // only those two files right in the home
      ".local/share/app/app.log",              // the data folder is no log folder
      LinuxHome::state("bash/history"),
      LinuxHome::state("nvim/shada/main.shada"),
      LinuxHome::state("less/history"),
      LinuxHome::state("app/catalog.logic"),
      LinuxHome::state("app/app.log.bak"),
      LinuxHome::state("app/app.log"),                      // not in a log folder
      LinuxHome::state("busy/app.log"),                     //
      LinuxHome::state("trainer/logs/train.log"),           // its app's folder is not in use
      LinuxHome::state("ostrel/clean.log"),
      LinuxHome::cache("JetBrains/IU2024.1/log/idea.log"),  // the JetBrains rule's
      LinuxHome::cache("huggingface/hub/x.log"),            // a scanner's
      LinuxHome::cache("tracker3/files/x.log"),             // the desktop's
      LinuxHome::cache("quiet.app/logs/quiet.log"),         // left to "Other app caches" whole
      LinuxHome::state("sync/index.db/000042.log"),         // a LevelDB database's own log
      LinuxHome::state("sync/index.db/CURRENT"),            //
      LinuxHome::state("sync/index.db/MANIFEST-000041"),    //
  };
  for (const std::string& other : others) fixture.file(other, 4000);
  fixture.tree.file("outside/linked.log", std::string(4000, 'x'));
  fixture.tree.link("home/.local/state/linked", fixture.tree.path("outside"));
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.file(LinuxHome::state("app/today.log"), 4000);
  fixture.file(LinuxHome::cache("busy.app/now"), 10);  // the folder was used in the last hour
  fixture.file(LinuxHome::state("busy/now"), 10);

  fixture.file(".local/share/xorg/Xorg.1.log", 4000);  // the running server's

  const auto item = evaluate("user-logs", fixture.context());
  ASSERT_TRUE(item);
  std::set<std::string> expected;
  for (const std::string& log : logs) expected.insert(fixture.path(log));
  for (const std::string& log : sessionLogs) expected.insert(fixture.path(log));
  EXPECT_EQ(asSet(item->paths), expected);
  EXPECT_EQ(item->bytes, duOf(item->paths));
  EXPECT_EQ(item->detail, "~/.local/state and 4 more");
  const auto leftovers = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(leftovers->paths, std::vector<std::string>{fixture.path(".cache/quiet.app")});
}

// A scan reads the cache folder once for "Other app caches" and the logs rule: the walk that
// measures a folder not offered whole (used in the last hour) also finds its old log files. A
// log written after that walk is seen by the next scan, not by the logs rule of this one.
TEST_F(LinuxPlaces, TheCacheFolderIsWalkedOnceForOtherAppCachesAndTheLogsRule) {
  fixture.file(LinuxHome::cache("busy.app/logs/run.log"), 4000);
  fixture.file(LinuxHome::cache("busy.app/logs/deep/a/b/c/d/deepest.log"), 4000);  // folder level 7
  fixture.file(LinuxHome::cache("busy.app/logs/deep/a/b/c/d/e/beyond.log"), 4000);  // level 8: too deep
  fixture.file(LinuxHome::cache("busy.app/db/000042.log"), 4000);  // a LevelDB database's own log
  fixture.file(LinuxHome::cache("busy.app/db/CURRENT"), 10);
  fixture.file(LinuxHome::cache("busy.app/db/MANIFEST-000041"), 10);
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.file(LinuxHome::cache("busy.app/now"), 10);  // used in the last hour
  EXPECT_FALSE(scanner.otherCaches(fixture.context()));
  fixture.file(LinuxHome::cache("busy.app/logs/later.log"), 4000);
  fixture.age(fixture.path(LinuxHome::cache("busy.app/logs/later.log")), 40 * ScanHome::day);

  const auto item = evaluate("user-logs", fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(asSet(item->paths), (std::set<std::string>{fixture.path(".cache/busy.app/logs/run.log"),
                                                       fixture.path(".cache/busy.app/logs/deep/a/b/c/d/deepest.log")}));
  DiskScanner next{ScanOptions()};
  const auto again = next.evaluate(*Rules::rule("user-logs"), fixture.context(), [](const std::string&) {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(asSet(again->paths).contains(fixture.path(".cache/busy.app/logs/later.log")));
  EXPECT_EQ(again->paths.size(), 3u);
}

// In the cache folder a log is App logs' only in a log folder: elsewhere it belongs to the folder
// it lies in, which is only for review (or not offered at all, while in use), and so is the log.
TEST_F(LinuxPlaces, LogsInAFolderOnlyForReviewAreNotAppLogs) {
  const struct {
    const char* log;
    bool inUse;  // its folder holds a file written in the last hour
    bool appLogs;
  } rows[] = {
      {"myexperiments/run-2026-10-01.log", true, false},
      {"oldexperiments/run-2026-09-01.log", false, false},
      {"stray.log", false, false},
      {"tool/sub/run.log", true, false},
      {"busy.app/logs/run.log", true, true},
      {"busy.app/crash-logs/a/run.log", true, true},
  };
  for (const auto& row : rows) fixture.file(LinuxHome::cache(row.log), 4000);
  fixture.file(LinuxHome::state("app.log"), 4000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  for (const auto& row : rows) {
    if (row.inUse)
      fixture.file(LinuxHome::cache(std::string(row.log).substr(0, std::string(row.log).find('/')) + "/now"),
                   10);
  }

  const auto item = evaluate("user-logs", fixture.context());
  ASSERT_TRUE(item);
  const std::set<std::string> offered = asSet(item->paths);
  EXPECT_TRUE(offered.contains(fixture.path(LinuxHome::state("app.log"))));
  for (const auto& row : rows)
    EXPECT_EQ(offered.contains(fixture.path(LinuxHome::cache(row.log))), row.appLogs) << row.log;
  const auto leftovers = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(asSet(leftovers->paths), (std::set<std::string>{fixture.path(LinuxHome::cache("oldexperiments")),
                                                            fixture.path(LinuxHome::cache("stray.log"))}));
}

// Old installers are Linux's packages and images too, looked for in the Downloads folder that
// user-dirs.dirs names (here a localized one) besides ~/Downloads.
TEST_F(LinuxPlaces, OldInstallersAreLinuxPackagesInTheDownloadsFolderUserDirsNames) {
  const std::string downloads = LinuxHome::downloads;
  const std::vector<std::string> installers = {
      "tool_1.2_amd64.deb", "tool-1.2.x86_64.rpm", "Tool-1.2.AppImage",           "NVIDIA-Linux-x86_64.run",
      "tool_1.2.snap",      "tool.flatpak",        "org.example.Tool.flatpakref", "image.ISO"};
  for (const std::string& name : installers) fixture.file(downloads + "/" + name, 6000);
  fixture.file(downloads + "/notes.txt", 6000);
  fixture.file(downloads + "/film.part", 6000);
  fixture.file("Downloads/old.dmg", 6000);
  fixture.age(fixture.home, 40 * ScanHome::day);

  const auto item = evaluate("old-installers", fixture.context());
  ASSERT_TRUE(item);
  std::set<std::string> expected = {fixture.path("Downloads/old.dmg")};
  for (const std::string& name : installers) expected.insert(fixture.path(downloads + "/" + name));
  EXPECT_EQ(asSet(item->paths), expected);
  EXPECT_EQ(item->bytes, duOf(item->paths));
  const auto unfinished = evaluate("incomplete-downloads", fixture.context());
  ASSERT_TRUE(unfinished);
  EXPECT_EQ(unfinished->paths, std::vector<std::string>{fixture.path(downloads + "/film.part")});
}

// The fixed scanners look where their tools keep their data on Linux: model download folders,
// chat apps' data, Electron apps' caches and the editors' user folders in ~/.config, Docker
// Desktop's disk image.
TEST_F(LinuxPlaces, TheScannersLookWhereTheirToolsKeepTheirDataOnLinux) {
  const std::vector<std::pair<std::string, std::string>> models = {
      {".cache/torch/hub/checkpoints/resnet.pth", "pytorch-hub/resnet.pth"},
      {".cache/whisper/base.pt", "whisper/base.pt"},
      {".cache/llama.cpp/model.gguf", "llama.cpp/model.gguf"},
      {".local/share/nomic.ai/GPT4All/orca.gguf", "gpt4all/orca.gguf"},
      {".config/Jan/data/models/llama", "jan/llama"},
  };
  for (const auto& [path, id] : models)
    fixture.allocate(path.ends_with("llama") ? path + "/m.gguf" : path, 2'000'000);
  std::set<std::string> ids;
  for (const CleanItem& item : AIModels::flatModelDirs(fixture.context())) ids.insert(item.id);
  for (const auto& [path, id] : models) EXPECT_TRUE(ids.contains(id)) << id << ": each once, so its own id";
  EXPECT_EQ(ids.size(), models.size());

  std::mutex lock;
  std::vector<std::string> measured;
  for (const char* folder : {".config/Slack", ".config/discord", ".local/share/TelegramDesktop"})
    fixture.folder(folder);
  const auto chats = AppData::scan(fixture.context(), [&](const std::string& path) {
    std::lock_guard guard(lock);
    measured.push_back(path);
    TreeSize size;
    size.bytes = 2'000'000'000;
    return size;
  });
  EXPECT_EQ(asSet(measured),
            (std::set<std::string>{fixture.path(".config/Slack"), fixture.path(".config/discord"),
                                   fixture.path(".local/share/TelegramDesktop")}));
  EXPECT_EQ(chats.size(), 3u);

  // Electron apps' caches that no rule names, unless the app runs under its Linux program name.
  for (const char* cache : {"Cache", "Code Cache", "GPUCache"}) {
    fixture.file(std::string(".config/Signal/") + cache + "/data", 7000);
    fixture.file(std::string(".config/Element/") + cache + "/data", 7000);
  }
  fixture.file(".config/Code/Code Cache/data", 7000);  // the VS Code rule's
  fixture.file(".config/Code/GPUCache/data", 7000);
  fixture.age(fixture.path(".config"), 2 * ScanHome::day);
  ScanContext ctx = fixture.context();
  const auto electron = ToolCleanup::electronCaches(ctx, std::nullopt);
  ASSERT_TRUE(electron);
  EXPECT_EQ(electron->detail, "Element, Signal");
  EXPECT_EQ(asSet(electron->paths),
            (std::set<std::string>{
                fixture.path(".config/Element/Cache"), fixture.path(".config/Element/Code Cache"),
                fixture.path(".config/Element/GPUCache"), fixture.path(".config/Signal/Cache"),
                fixture.path(".config/Signal/Code Cache"), fixture.path(".config/Signal/GPUCache")}));
  AgentProcess signal;
  signal.pid = 89;
  signal.name = "signal";
  signal.executable = "/opt/Signal/signal";
  ctx.processes.entries = {signal};
  EXPECT_EQ(ToolCleanup::electronCaches(ctx, std::nullopt)->detail, "Element");

  // The editors' user folders: agent tasks, storage of deleted folders, project use.
  const std::string user = ".config/Code/User/";
  fixture.file(user + "globalStorage/saoudrizwan.claude-dev/tasks/1700000000000/ui_messages.json", 3000);
  fixture.age(fixture.path(user + "globalStorage"), 45 * ScanHome::day);
  fixture.tree.file("home/" + user + "workspaceStorage/a1/workspace.json",
                    R"({"folder":"file://)" + fixture.home + R"(/code/gone"})");
  fixture.file(user + "workspaceStorage/a1/state.vscdb", 5000);
  const std::string kept = fixture.folder("code/kept");
  fixture.tree.file("home/" + user + "workspaceStorage/b2/workspace.json",
                    R"({"folder":"file://)" + kept + R"("})");
  const auto tasks = AISessions::editorTasks(fixture.context());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].detail, "~/" + user + "globalStorage/saoudrizwan.claude-dev/tasks");
  const auto workspaces = AISessions::editorWorkspaces(fixture.context());
  ASSERT_EQ(workspaces.size(), 1u);
  EXPECT_EQ(workspaces[0].paths, std::vector<std::string>{fixture.path(user + "workspaceStorage/a1")});
  ProjectSignals signals;
  ProjectSignals::editors(fixture.home, signals);
  EXPECT_TRUE(signals.lastUse(kept)) << "a workspace of the Linux user folder dates its project";

  fixture.file(".docker/desktop/vms/0/data/Docker.raw", 70'000);
  const auto docker = DiskScanner::docker(fixture.context());
  ASSERT_TRUE(docker);
  EXPECT_EQ(docker->detail, "~/.docker/desktop/vms/0/data/Docker.raw");
  EXPECT_EQ(docker->title, "Docker disk image");
}

}  // namespace
}  // namespace ostrel
