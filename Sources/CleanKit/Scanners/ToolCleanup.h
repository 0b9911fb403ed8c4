#pragma once

#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Scanners of developer tools and browsers: the package managers that prune their own data
// (Homebrew, Go, pnpm), editors' replaced extensions, browsers' previous versions left inside
// their apps, the caches of Electron apps and the system's code-sign clones of running apps.
namespace ToolCleanup {

// ---- Package managers ("tools" job, with the editor extensions) ----

// Homebrew's old versions, the Go module cache and the pnpm store prune, those that exist, then
// the replaced editor extensions.
std::vector<CleanItem> scan(const ScanContext& ctx);
std::optional<CleanItem> homebrew(const ScanContext& ctx);
// The Go module cache and the pnpm store are where the tool itself says, asked for the home
// scanned (moduleCache, pnpmStore); a folder it names outside that home, or where the deletion
// guard would not let removal reach, is not offered (nothing is shown in its place). An item
// whose tool would clean a folder with a mount inside (mountRefusal) is shown blocked with that
// reason, Homebrew's too.
std::optional<CleanItem> goModules(const ScanContext& ctx);
std::optional<CleanItem> pnpmPrune(const ScanContext& ctx);

// The module cache `go` names for `home` ("go env GOMODCACHE", run for that home), when it may be
// emptied for it: a real folder (not a link) holding Go's download cache ("cache/download"),
// inside the home and not refused by the home's deletion guard. None otherwise.
std::optional<std::string> moduleCache(const std::string& go, const std::string& home);
// The store `pnpm` names for `home` (the last line of "pnpm store path"), under the same
// conditions but for the download cache.
std::optional<std::string> pnpmStore(const std::string& pnpm, const std::string& home);
// The store for the scan of `ctx`: pnpm (found by `tool`) asked once per scan, whichever of its
// steps asks first (ScanContext::asked). pnpm is not run, and none is the answer, when a place the
// pnpm store rule lists lies on a network or FUSE mount in the home (from the mount table: pnpm
// would wait on it); nor is a store it names on one taken.
std::optional<std::string> scanPnpmStore(const ScanContext& ctx);
// Why a package manager's clean-up command must not run for `home` now: for "go clean -modcache"
// and "pnpm store prune", the tool no longer names a folder that may be emptied for that home
// (its settings changed since the scan); for those and "brew cleanup", a file system is mounted
// in a folder the tool cleans (mountRefusal). None for every other command.
std::optional<std::string> commandRefusal(const std::vector<std::string>& words, const std::string& home);

// A tool deletes what lies in the folders it cleans, whatever is mounted there: a bind mount of
// the user's videos inside the module cache is emptied with it. "a file system is mounted inside
// <folder>" (the folder shown with "~") for the first of `folders` that is a mount point or holds
// one, as this process's mount table lists them (MountPoints::within); none when no folder does.
std::optional<std::string> mountRefusal(const std::vector<std::string>& folders, const std::string& home);
// The folders "brew cleanup" removes from, for the `brew` program found in "<prefix>/bin": the
// prefix's Cellar and Caskroom (old versions), and Homebrew's download cache and logs in `home`.
std::vector<std::string> homebrewFolders(const std::string& brew, const std::string& home);

// The folders searched, in order, for a tool: fixed folders ("~" and XDG ones below `home`, the
// others below the system root: Homebrew's, /usr/local's, Go's, Linuxbrew's and /usr/bin), then,
// when the system root is the real one, the absolute folders of the search path, except, for a
// home that is not the login's, folders inside the login's home. Removal accepts a command of
// the program in exactly these folders.
std::vector<std::string> toolFolders(const std::string& home);
// The first "<folder>/<name>" that is an executable file; none when no folder has one.
std::optional<std::string> tool(const std::string& name, const ScanContext& ctx);

// The three settings put before every brew command.
const std::vector<std::string>& homebrewSettings();

struct DryRunEntry {
  std::string path;
  std::int64_t bytes = 0;
};
// The "Would remove: <path> (<details>, <size>)" lines of "brew cleanup --dry-run", in order.
std::vector<DryRunEntry> parseBrewDryRun(const std::string& output);
// "12KB", "56.7MB", "1,5GB" in decimal units; 0 when unreadable ("12 MB" included).
std::int64_t parseSize(const std::string& text);

// Whether `words` is one of the package-manager commands the items here carry, with the program
// in one of the tool folders of `home`.
bool isCommand(const std::vector<std::string>& words, const std::string& home);

// ---- Replaced editor extensions ----

// One item per editor of the VS Code family whose ".obsolete" record names extension folders
// that still exist.
std::vector<CleanItem> obsoleteExtensions(const ScanContext& ctx);

// ---- Old browser versions ("browser updates" job) ----

struct Browser {
  std::string_view app;
  std::string_view framework;
};
extern const std::vector<Browser> browsers;

// "<appsRoot>/<app>.app/Contents/Frameworks/<framework>.framework/Versions".
std::string versionsDir(const Browser& browser, const std::string& appsRoot);
// The real folders of a versions folder other than "Current", hidden entries and the version
// "Current" points at; empty when "Current" is not a readable link.
std::vector<std::string> oldVersions(const std::string& versionsDir);
std::vector<CleanItem> browserOldVersions(const ScanContext& ctx, const std::string& appsRoot);
// None only when `path` is, now, an old version folder directly inside the versions folder of one
// of the browsers below `appsRoot`, reached without symbolic links; else "not an old browser
// version".
std::optional<std::string> oldVersionRefusal(const std::string& path, const std::string& appsRoot);

// ---- Electron app caches and code-sign clones ----

// The cache folder names looked for inside an app's data folder.
const std::vector<std::string>& chromiumCacheNames();
// The caches of embedded-Chromium apps in "~/Library/Application Support" and in the config
// folder (SystemPaths::base) that no rule names (`claimed`, or the rule table's exact paths when
// none), of apps not running, untouched for an hour, as one item.
std::optional<CleanItem> electronCaches(const ScanContext& ctx,
                                        const std::optional<std::set<std::string>>& claimed);
// The code-sign clones below `root` ("<bundle id>.code_sign_clone/<clone>"), keeping the newest
// of each running app, as one item.
std::optional<CleanItem> codeSignClones(const ScanContext& ctx, const std::string& root);

}  // namespace ToolCleanup
}  // namespace ostrel
