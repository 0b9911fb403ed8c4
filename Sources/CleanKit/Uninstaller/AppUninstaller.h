#pragma once

#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Uninstaller/AppLeftover.h"
#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "CleanKit/Uninstaller/OrphanSearch.h"
#include "CleanKit/Uninstaller/SpotlightAnswer.h"
#include "CleanKit/Uninstaller/UninstallPlan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// The app uninstaller: installed applications with their protection verdict and Homebrew cask,
// the files they keep outside their bundles, uninstall plans and their removal to the Trash, and
// the data of applications that are gone.
//
// Stateless: every operation blocks its caller, touches no shared mutable state (except `measure`,
// which owns its workers) and may run on any thread. Nothing here throws; refusals and failures
// come back as texts in the records. System folders ("/Applications", "/System", the Caskrooms,
// the receipts folder) lie below SystemPaths::root(); `home` is the user's home folder path
// without a trailing "/".
namespace AppUninstaller {

// --- Tables --------------------------------------------------------------------------------

// "/Applications", "/Applications/Utilities", then `home` + "/Applications".
std::vector<std::string> appDirs(const std::string& home);
// The Homebrew Caskroom folders: "/opt/homebrew/Caskroom", "/usr/local/Caskroom".
std::vector<std::string> caskrooms();

// Identifier prefixes of the platform vendor's own applications that the user may uninstall
// (developer tools, creative and office applications), compared with case.
extern const std::array<std::string_view, 10> appleRemovable;
// Glob patterns (see `matches`) of the lowercased identifiers of password managers,
// authenticators, input methods, VPN and proxy tools, endpoint security and this program.
extern const std::array<std::string_view, 47> protectedPatterns;
// Normalised names that never identify one application (vendors, runtimes, generic words).
extern const std::array<std::string_view, 21> sharedNames;
// Normalised names of folders that keep one program's data which other programs are let to write
// too (a game launcher's library and runtimes, an overlay's settings every game reads, Wine's and
// winetricks' prefixes, a sync tool's remotes and keys, a file manager's scripts and actions,
// version control's settings): a Flatpak's permission to write there never makes them its own.
extern const std::array<std::string_view, 20> sharedData;
// Identifiers, or families when they end in ".", of browsers, messengers and mail applications
// whose data below Application Support and the (group) containers is personal.
extern const std::array<std::string_view, 32> personalDataApps;
// The folders below `home`/Library searched for data of applications that are gone.
extern const std::array<std::string_view, 10> orphanRoots;
// Data changed more recently than this many seconds ago (30 days) is never offered as orphaned.
inline constexpr double orphanAge = 2'592'000;

// Linux's counterparts of the tables above, matched like them (lowercased identifiers; names
// normalised):
// - the desktop's own applications (file managers, terminals, settings, panels), by exact
//   identifier, entry ID or program name: "part of the desktop";
extern const std::array<std::string_view, 40> desktopApps;
// - glob patterns of Linux's password managers, input methods, VPN and proxy tools and security
//   software, tried on the identifier and on each alias: the protected text;
extern const std::array<std::string_view, 18> linuxProtectedPatterns;
// - the freedesktop categories by which an application says it is a browser, messenger or mail
//   client (in its desktop entries or its AppStream metadata), whose data is personal;
extern const std::array<std::string_view, 10> linuxPersonalCategories;
// - for applications that say nothing of the kind: identifiers or families ("…." ends a family) of
//   browsers, messengers and mail applications as Flatpak names them, and the normalised names of
//   such applications installed otherwise, matched against the app's name and aliases: the whole
//   name or one of its words ("org.mozilla.firefox"), and a name of six characters or more also
//   where it begins either ("firefoxdeveloperedition").
extern const std::array<std::string_view, 25> linuxPersonalApps;
extern const std::array<std::string_view, 28> linuxPersonalNames;
// - the game launchers and Wine, whose data holds other programs, their settings and saves: by
//   Flatpak ID, and by name as linuxPersonalNames are matched;
extern const std::array<std::string_view, 5> launcherApps;
extern const std::array<std::string_view, 7> launcherNames;

// --- Installed applications ----------------------------------------------------------------

// Every bundle in `dirs` (default `appDirs(home)`): entries ending in ".app", and one level deep
// in the other folders (suite folders; never in "/Applications/Utilities", never through a
// symbolic link), hidden entries skipped, each bundle once (from its first discovery), with
// `protection` and `cask` filled in; without `dirs`, Linux's applications too (`linuxApps`).
// Sorted by name, case-insensitively in the locale's order, stably. Unreadable folders count as
// empty, and so do folders that lead onto a network share that does not answer: the listing
// asks everything through one gate (UserFiles) of its own.
std::vector<InstalledApp> installed(const std::string& home,
                                    const std::optional<std::vector<std::string>>& dirs = std::nullopt);

// Linux's applications of `home` and the system (Flatpak, AppImages, programs installed in the
// home, the package managers' desktop entries) as records with their protection: names in the
// language in force, the identifier only when it is a well-formed bundle identifier, the
// package manager's package when one holds it. Asks through the listing's gate.
std::vector<InstalledApp> linuxApps(const std::string& home, const UserFiles& files);

// The Linux application at `path` as it is now (its protection worked out); none when no such
// application is there any more.
std::optional<InstalledApp> readLinux(const std::string& path, const std::string& home);

// The command that removes an application Ostrel leaves to another program: a package manager's
// ("sudo apt remove <package>", "sudo snap remove <name>") or a Flatpak ("flatpak uninstall
// --user <id>", "flatpak uninstall --system <id>"); none for the others.
std::optional<std::string> removalCommand(const InstalledApp& app);

// The bundle at `path` from its "Contents/Info.plist": name, a well-formed identifier and the
// version. A bundle whose list cannot be read gives an app with its name only; a path that does
// not exist (a dangling link exists) gives none.
std::optional<InstalledApp> read(const std::string& path);

// At least three dot-separated pieces, none empty, of ASCII letters, digits, "-" and "_"; at
// most 255 characters.
bool isBundleID(std::string_view text);

// Whether `name` is `id` or a member of its family ("<id>.<more>", "<id>-<more>"), compared
// exactly: callers lowercase both first.
bool inFamily(std::string_view name, std::string_view id);

// Why the application must not be uninstalled (translated), or none. From its location ("part of
// macOS" below /System), its identifier (the vendor's own apps, "this is Ostrel", the protected
// patterns) and its name (password managers and VPNs); for Linux's applications also the
// identifier, aliases and shared program's file name (Linux's protected patterns, the desktop's own
// applications), and the
// package manager for its applications (the command that removes one). Depends on the record
// alone.
std::optional<std::string> protection(const InstalledApp& app);

// The same with the system's folder as `systemFolder` gives it: a listing resolves it once for
// all its apps.
std::optional<std::string> protection(const InstalledApp& app, const std::string& systemFolder);

// The system's folder of `protection` ("/System" of the system root, links resolved, with a
// trailing "/").
std::string systemFolder();

// Whether data of the identifier is protected: the vendor's ("com.apple.", in any case) or one
// of the protected patterns (Linux's included).
bool isProtected(std::string_view bundleID);

// Glob match with "*" for any run of characters (none included); everything else compares
// exactly, with case.
bool matches(std::string_view value, std::string_view pattern);

// The token of the Homebrew cask whose definition names the bundle's file name in quotes (in a
// ".json" or ".rb" file below a "Casks/" folder of the token's ".metadata"); the first Caskroom
// and token in listing order win; none when no definition names it.
std::optional<std::string> cask(const InstalledApp& app, const std::vector<std::string>& caskrooms);

// The text lowercased, keeping only Unicode letters, marks and digits ("Visual Studio Code"
// gives "visualstudiocode").
std::string normalized(std::string_view text);

// The apps a typed query names: with a trailing ".app" dropped, those whose name or identifier
// equals it ignoring case or whose path is the query; else those whose normalised name contains
// the normalised query (nothing for a query that normalises to nothing). In list order.
std::vector<InstalledApp> find(std::string_view query, const std::vector<InstalledApp>& apps);

// --- Leftovers -----------------------------------------------------------------------------

// The existing files and folders of `app` outside its bundle, in discovery order: by name (unless
// the name is short, shared by vendors or another installed app), by identifier (unless another
// installed app has the same one), the identifier's family in the preference, launch-agent,
// container and script folders (unless another app's longer identifier claims the entry), the
// vendor/product folders, and the group containers (unless another app shares the vendor); for
// Linux's applications the base folders' entries named exactly by a name or the identifier, the
// Flatpak's sandbox folder, the entries and icons that start and show it, and the links in
// ~/.local/bin into the app or those files, an AppImage's portable folders beside its file
// ("<file>.home", "<file>.config"; not one that another installed AppImage's portable folder is,
// holds, lies in or links to). Only named for a Linux application: the base folders' entries
// named like it, what its Flatpak permissions let it write where nothing says it is another's (see
// `sharedData`; nor a folder named like a program the system or the home has), and a home
// program's install folder: the folder itself when no record of its install lists what it holds
// (InstallRecord), else what of it the record does not list (these lie at or in the app's path). A
// path listed twice (ignoring case) or inside another candidate is listed once. Never a shared
// place of the home (SharedPlaces), anything the uninstaller's deletion guard keeps, a mount point
// or folder holding one, or anything around a shared program. `installed` may hold `app` itself.
std::vector<std::string> candidates(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                    const std::string& home);

// The name, as spelled on disk, of the first entry of `folder` whose name equals `name`
// ignoring case; none when there is none or the folder cannot be read.
std::optional<std::string> entry(std::string_view name, const std::string& folder);

// One measured leftover per candidate that still exists, with its newest date and its evidence:
// proven, only named (and why), or personal data of a browser, messenger or mail application (one
// that says so in its categories, else one the tables above know). The sandbox folder and
// portable folders of a Linux app that gives no categories at all, and that the tables do not
// know, are only named (`NamedBecause::kindUnsaid`). The folders a Flatpak's
// permissions name are measured up to `measuredGrants` of them; the others are listed with 0 bytes
// and no date. An install folder that is only named lists its `shownParts` largest entries; when
// it is the app's own path and the app is measured (`bytes` above 0), its size is the app's.
inline constexpr std::size_t measuredGrants = 64;
inline constexpr std::size_t shownParts = 6;
std::vector<AppLeftover> leftovers(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                   const std::string& home);

// The leftovers `leftovers` gives, unmeasured (no bytes, date or parts): how each of the app's
// files stands to it on the disk now, for checking a plan again when it is carried out.
std::vector<AppLeftover> standing(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                  const std::string& home);

// `apps` with each one's bundle size and leftovers filled in, in input order, measured in
// parallel (about one worker per processor). `each` is called on the worker thread with every
// measured app as it is done (concurrently: it must synchronise itself). Once `cancellation` is
// set, apps not yet started stay as they came and are not reported; a bundle walk under way stops
// early and its app is stored with the partial size.
std::vector<InstalledApp> measure(const std::vector<InstalledApp>& apps, const std::string& home,
                                  std::shared_ptr<ScanCancellation> cancellation = nullptr,
                                  const std::function<void(const InstalledApp&)>& each = nullptr);

// The size of one bundle: the larger of its bytes and its allocated size.
std::int64_t bundleSize(const std::string& path, std::shared_ptr<ScanCancellation> cancellation = nullptr);

// What the application's own files take: `bundleSize` of its path (a Flatpak's deployments
// without the shared runtimes, an AppImage, a home program's folder), or for a package manager's
// application the files of its package; for Ostrel's own menu entry, the files its install's list
// names in the prefix the entry lies in (the program, its helpers, icons and entry).
std::int64_t appSize(const InstalledApp& app, std::shared_ptr<ScanCancellation> cancellation = nullptr);

// --- Uninstall plan and removal ------------------------------------------------------------

// Gives a fresh process table each time it is called.
using ProcessProvider = std::function<ProcessTable()>;

// The current user's processes, without CPU measurement.
ProcessTable currentProcesses();

// What uninstalling `app` would move: its bundle and leftovers (found now when the record has
// none), its size (measured now when 0), its protection (worked out now when absent), its
// installer receipts and the reason it is blocked. Personal leftovers stay unless
// `includePersonal` (and they are proven), and leftovers only named always do: both are listed in
// `kept`, except those whose paths are `ticked`, which the plan takes. When the app's own folder
// is what stays (no record of its install), the plan takes the rest without it. When what stays
// lies in the app's own folder (not listed by the record of its install), the folder stays with
// it: the plan takes the folder's other entries instead (down the folders that lead to what stays),
// and its bytes leave out what stays. A leftover inside the folder that is taken goes with the
// folder. `processes` defaults to `currentProcesses()`. Whether a Linux application is still
// where it was listed is `installed`'s word when that holds it (the listing the plan is made
// from; its every program is not listed again), else the home is read again; `uninstall` reads it
// again whatever the plan says.
UninstallPlan plan(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                   const std::string& home, const std::optional<ProcessTable>& processes,
                   bool includePersonal, const std::set<std::string>& ticked = {});

// The stems of the "<id>[.-]...plist" files in `dir`, matched ignoring case, in plain string
// order; empty without an identifier or when the folder cannot be read.
std::vector<std::string> receipts(const std::optional<std::string>& bundleID, const std::string& dir);

// The first process (in table order) whose executable, links resolved, is one of the paths or
// lies inside one of them (each path taken as Guard::deletionLocation); none when none does.
std::optional<AgentProcess> runningProcess(const std::vector<std::string>& paths,
                                           const ProcessTable& processes);

// The paths of the apps that run: a process runs from inside the app's path (as runningProcess
// judges it), or a Flatpak application has a live sandbox. Each process's executable is resolved
// once (by `resolve`, links resolved) for all the apps, so that a check costs processes plus apps
// and not their product.
using PathResolver = std::function<std::string(std::string_view path)>;
std::set<std::string> runningApps(const std::vector<InstalledApp>& apps, const ProcessTable& processes,
                                  const PathResolver& resolve = PathForm::canonical);

// Why the plan must not run now, or none: the app's protection (the plan's own verdict, else
// worked out again from the plan's record and from the bundle as it is on disk now), the app
// running, a program running from a planned path, or the deletion guard refusing the bundle. A
// Linux application must still be there as listed (and a Flatpak must not run); the system's
// Flatpak needs the administrator's password route (else the command to run is the answer).
std::optional<std::string> refusal(const UninstallPlan& plan, const std::string& home,
                                   const ProcessTable& processes);

// Carries a reviewed plan out. Nothing of the plan is trusted: the whole plan is refused (on the
// bundle path) when `refusal` answers with fresh processes, and (on the path concerned) when the
// app's files changed since it was made, the apps listed again: a path it takes is no longer the
// app's as the plan says (another app uses it now: "another app uses it now; review the uninstall
// again"), or a file proven the app's appeared that the plan does not show ("it appeared since the
// uninstall was reviewed; review it again"). Otherwise the app's own path (or the parts of its
// folder the plan takes) goes first; when any of it stays, nothing else moves, so that the app
// stays installed with all it had. Each path is checked again
// (the uninstaller's deletion guard, existence, the protection of a bundle, a running executable
// inside it) and moved to the Trash, never deleted. A path that vanished is skipped silently.
// A Flatpak application is removed by `flatpak uninstall` of its installation instead (the
// system's as root); only once its deployment is gone (checked afterwards) is it recorded as
// removed (and deleted, not trashed; its size is not counted in the result's bytes, which are
// what went to the Trash), and only then do its leftovers move to the Trash. A home program's
// path that is neither a folder nor an executable regular file is refused ("is not a program").
// Ends with `finish`. `processes` defaults to `currentProcesses`.
CleanResult uninstall(const UninstallPlan& plan, const std::string& home,
                      const ProcessProvider& processes = nullptr);

// The ending of every uninstaller removal: when something was removed, the scan-report cache and
// the space overview of `home` are invalidated; the result is appended to the removal log as an
// item titled `title`.
void finish(const CleanResult& result, const std::string& title, const std::string& home);

// --- Data of applications that are gone ----------------------------------------------------

// The lowercased identifiers in use: of the installed apps, of the bundles they carry (login
// items, services, plug-ins, XPC services, helpers, frameworks; one level deep) and of the
// bundles that running executables lie in.
std::set<std::string> knownBundleIDs(const std::vector<InstalledApp>& installed,
                                     const ProcessTable& processes);

// The bundle identifier an entry of an `orphanRoots` folder is named after (".plist",
// ".savedState" and ".binarycookies" dropped), in the name's letter case; none for hidden names,
// names that are no identifier, protected identifiers, and entries of "Preferences" and
// "LaunchAgents" that are not ".plist" files.
std::optional<std::string> orphanID(std::string_view name, std::string_view root);

// Linux's places of data of applications that are gone, grouped by identifier: each "~/.var/app"
// folder named by a bundle identifier that is not protected; each desktop entry of the home's
// entry and autostart folders whose Flatpak ID (X-Flatpak) is valid, grouped under that ID, or
// whose program no longer exists (`dangling` gets its group, named after the entry's ID). Never a
// shared place (SharedPlaces) nor a mount point or a folder holding one.
struct LinuxOrphanPlaces {
  std::map<std::string, std::vector<std::string>> groups;
  std::set<std::string> dangling;
};
LinuxOrphanPlaces linuxOrphanPlaces(const std::string& home);

// Asks the metadata search whether it knows an application with the identifier (through
// `mdfindTool()`, at most 5 s). A text that is no bundle identifier is known without asking; any
// outcome other than a clean, empty answer counts as known, with the reason when it was no
// answer at all.
SpotlightAnswer spotlightLookup(const std::string& bundleID);
// `spotlightLookup(bundleID).known`.
bool spotlightFinds(const std::string& bundleID);

// The data below `home`/Library, and Linux's (Flatpak's "~/.var/app/<id>" folders, the home's
// desktop and autostart entries whose program is gone or whose Flatpak is not installed; see
// `linuxOrphanPlaces`), of identifiers outside `known` (compared ignoring case, with
// their "."/"-" families both ways), grouped by identifier, each group untouched for `orphanAge`,
// at least `minimumBytes` (unless it holds an entry whose program is gone), and unknown to
// `spotlight` (asked last, only for groups that passed everything else, never for a group named
// after an entry ID that is no bundle identifier). Largest first, equal sizes in identifier order. Once `cancellation` is set
// the groups accepted so far are returned; a group whose measurement was cut short is not among
// them.
OrphanSearch orphans(const std::string& home, const std::set<std::string>& known, Date now,
                     const SpotlightTest& spotlight, std::int64_t minimumBytes,
                     std::shared_ptr<ScanCancellation> cancellation = nullptr);

// Moves the chosen groups to the Trash after searching again (installed apps: `installed`, else
// listed afresh; processes: `processes`, else the current user's; the metadata search asked only
// about the chosen identifiers; no minimum size): a group that no longer qualifies fails as a
// whole, keyed by its identifier; only paths that are still part of its fresh group move, each
// checked as `uninstall` checks a path. One result per chosen group, in the order given, each
// ended with `finish`.
std::vector<CleanResult> removeOrphans(const std::vector<OrphanData>& chosen, const std::string& home,
                                       const std::optional<std::vector<InstalledApp>>& installed,
                                       const ProcessProvider& processes, const SpotlightTest& spotlight);

}  // namespace AppUninstaller
}  // namespace ostrel
