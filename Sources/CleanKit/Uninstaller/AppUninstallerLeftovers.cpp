// Leftover discovery and measuring: the files an application keeps outside its bundle, found
// without claiming what belongs to another installed application or to a whole vendor.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/Saturating.h"
#include "CleanKit/Uninstaller/UnicodeText.h"
#include "CleanKit/Uninstaller/UninstallRefusal.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/InstallRecord.h"
#include "Platform/Applications/LauncherGame.h"
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Applications/WineEntry.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/MountTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ostrel::AppUninstaller {

const std::array<std::string_view, 21> sharedNames = {
    "google", "microsoft", "adobe",    "jetbrains", "apple",         "mozilla", "docker",
    "local",  "code",      "chrome",   "electron",  "python",        "node",    "java",
    "git",    "homebrew",  "cloudkit", "icloud",    "crashreporter", "caches",  "logs"};

// clang-format off
const std::array<std::string_view, 32> personalDataApps = {
    "com.google.Chrome", "com.microsoft.edgemac", "com.brave.Browser", "company.thebrowser.",
    "org.mozilla.firefox", "com.vivaldi.Vivaldi", "com.operasoftware.Opera", "org.chromium.Chromium",
    "com.kagi.kagimacOS", "app.zen-browser", "com.tencent.xinWeChat", "com.tencent.qq",
    "ru.keepcoder.Telegram", "org.telegram.desktop", "net.whatsapp.WhatsApp", "desktop.WhatsApp",
    "com.tinyspeck.slackmacgap", "com.hnc.Discord", "com.bytedance.macos.feishu", "com.electron.lark",
    "com.larksuite.", "org.whispersystems.signal-desktop", "jp.naver.line.mac", "com.microsoft.teams2",
    "us.zoom.xos", "com.alibaba.DingTalkMac", "com.facebook.archon", "com.readdle.smartemail-Mac",
    "com.microsoft.Outlook", "com.mimestream.Mimestream", "it.bloop.airmail2", "com.apple.mail"};
// clang-format on

// clang-format off
const std::array<std::string_view, 20> sharedData = {
    "steam",         // Steam's library: installed games, saves, Proton prefixes
    "lutris",        // Lutris's games, runners and prefixes
    "umu",           // the runtime several game launchers share
    "mangohud",      // the overlay settings every game reads
    "vkbasalt",      // the same for vkBasalt
    "wine",          // Wine's prefixes and settings
    "wineprefixes",  // winetricks' prefixes
    "proton",        // Proton builds several launchers use
    "bottles",       // Bottles' Windows prefixes
    "heroic",        // Heroic's games and prefixes
    "gamescope",     // the compositor's settings every game started through it reads
    "rclone",        // rclone's remotes, with their credentials
    "syncthing",     // Syncthing's settings and state, with its device keys
    "nautilus",      // the GNOME file manager's scripts
    "nemo",          // Cinnamon's file manager's scripts and actions
    "caja",          // MATE's file manager's scripts
    "thunar",        // Xfce's file manager's custom actions
    "dolphin",       // KDE's file manager's settings and service menus
    "kio",           // KDE's service menus every file dialog shows
    "filemanager"};  // the file managers' shared actions (git's are among sharedNames)
// clang-format on

namespace {

// clang-format off
constexpr std::array<std::string_view, 12> byIdentifierShapes = {
    "Application Support/%", "Caches/%", "Logs/%", "Saved Application State/%.savedState", "Containers/%",
    "WebKit/%", "HTTPStorages/%", "HTTPStorages/%.binarycookies", "Cookies/%.binarycookies",
    "Application Scripts/%", "Preferences/%.plist", "Caches/com.apple.nsurlsessiond/Downloads/%"};
constexpr std::array<std::string_view, 5> byNameShapes = {
    "Application Support/%", "Caches/%", "Logs/%", "Saved Application State/%.savedState", "Preferences/%.plist"};
constexpr std::array<std::string_view, 3> dotFolders = {".config/", ".cache/", ".local/share/"};
constexpr std::array<std::string_view, 4> familyFolders = {
    "Preferences/ByHost", "LaunchAgents", "Containers", "Application Scripts"};
constexpr std::array<std::string_view, 3> vendorFolderNames = {"Application Support", "Caches", "Logs"};
constexpr std::array<std::string_view, 3> personalFolders = {
    "/Library/Application Support/", "/Library/Containers/", "/Library/Group Containers/"};
// clang-format on

// `shape` with "%" replaced by `value`.
std::string filled(std::string_view shape, std::string_view value) {
  std::string text(shape);
  const size_t mark = text.find('%');
  return text.replace(mark, 1, value);
}

std::string replaced(std::string text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> pieces(std::string_view id) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= id.size();) {
    size_t end = id.find('.', at);
    if (end == std::string_view::npos) end = id.size();
    if (end > at) parts.emplace_back(id.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Whether a name is one of a table's normalised names: the app's name, one of its words ("Zoom
// Workplace", "org.mozilla.firefox", "Ungoogled Chromium"), or, when it is six characters or
// longer, the beginning of the name or of one of its words ("firefoxdeveloperedition", "Google
// Chrome Beta"); a short one inside a longer word ("Operator", "Zoomer") names another program.
template <std::size_t count>
bool knownName(const std::string& name, const std::array<std::string_view, count>& table) {
  const std::string key = normalized(name);
  std::vector<std::string> words;
  std::string word;
  for (const char c : name + " ") {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || std::isalnum(byte)) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(normalized(word));
      word.clear();
    }
  }
  return std::any_of(table.begin(), table.end(), [&](std::string_view known) {
    const bool longName = known.size() >= 6;
    return key == known || (longName && key.starts_with(known)) ||
           std::any_of(words.begin(), words.end(), [&](const std::string& one) {
             return one == known || (longName && one.starts_with(known));
           });
  });
}

// A game launcher or Wine, whose data holds other programs: a Flatpak by its ID alone (another
// program may carry a launcher's name), any other app by its names.
bool launcherApp(const InstalledApp& app) {
  if (app.source == AppSource::bundle) return false;
  if (app.fromFlatpak())
    return app.bundleID && std::find(launcherApps.begin(), launcherApps.end(), *app.bundleID) != launcherApps.end();
  const auto launcherName = [](const std::string& name) { return knownName(name, launcherNames); };
  return launcherName(app.name) || std::any_of(app.aliases.begin(), app.aliases.end(), launcherName);
}

// A browser, messenger or mail application, or one whose data is the user's documents (notes,
// flash cards, vaults): one that says so in its categories, else one the tables know.
bool personalApp(const InstalledApp& app) {
  const auto says = [](const std::string& category) {
    return std::find(linuxPersonalCategories.begin(), linuxPersonalCategories.end(), category) !=
           linuxPersonalCategories.end();
  };
  if (std::any_of(app.categories.begin(), app.categories.end(), says)) return true;
  const auto prefixOf = [&](std::string_view entry) { return app.bundleID->starts_with(entry); };
  if (app.bundleID && (std::any_of(personalDataApps.begin(), personalDataApps.end(), prefixOf) ||
                       std::any_of(linuxPersonalApps.begin(), linuxPersonalApps.end(), prefixOf)))
    return true;
  if (app.source == AppSource::bundle) return false;
  const auto personalName = [](const std::string& name) { return knownName(name, linuxPersonalNames); };
  return personalName(app.name) || std::any_of(app.aliases.begin(), app.aliases.end(), personalName);
}

// Whether the path is the data an app keeps in a place of its own, which may be personal: its
// Flatpak sandbox folder ("~/.var/app/<id>") or an AppImage's portable folders.
bool ownDataPlace(const InstalledApp& app, const std::string& path, const std::string& home) {
  if (app.source == AppSource::appImage && (path == app.path + ".home" || path == app.path + ".config")) return true;
  return app.bundleID && path == home + "/.var/app/" + *app.bundleID;
}

// Data of a Linux app that says nothing of its kind (no categories in its entries nor its
// AppStream data) and that the tables do not know: it may be a browser's or a messenger's as
// well as anything else's, so it is only named.
bool kindUnsaid(const InstalledApp& app, const std::string& path, const std::string& home) {
  return app.source != AppSource::bundle && app.categories.empty() && ownDataPlace(app, path, home) &&
         !personalApp(app);
}

// Whether a path is an app's menu entry, login item or icon: what starts or shows it, which goes
// with it.
bool startsOrShows(const std::string& path, const std::string& home) {
  const auto below = [&](const std::string& folder) { return path.starts_with(folder + "/"); };
  const std::filesystem::path data = SystemPaths::base(SystemPaths::Base::data, home);
  return below(LinuxApplications::entryFolder(home).string()) || below((data / "icons").string()) ||
         below((SystemPaths::base(SystemPaths::Base::config, home) / "autostart").string());
}

// Data that holds other programs: a Wine prefix (its "drive_c"), and a game launcher's or Wine's
// data (its sandbox folder, what it keeps in the configuration and data folders; not what starts
// or shows it, its Flatpak override, nor its own install folder, which is only named anyway).
bool holdsPrograms(const InstalledApp& app, const std::string& path, const std::string& home) {
  if (FS::isDirectory(path + "/drive_c")) return true;
  if (path == app.path || !launcherApp(app) || startsOrShows(path, home)) return false;
  const std::string data = SystemPaths::base(SystemPaths::Base::data, home).string();
  const std::string config = SystemPaths::base(SystemPaths::Base::config, home).string();
  return (ownDataPlace(app, path, home) || path.starts_with(config + "/") || path.starts_with(data + "/")) &&
         !path.starts_with(data + "/flatpak/");
}

// A game's saves kept beside its AppImage (its portable home folder).
bool gameSaves(const InstalledApp& app, const std::string& path) {
  return app.source == AppSource::appImage && path == app.path + ".home" &&
         std::find(app.categories.begin(), app.categories.end(), "Game") != app.categories.end();
}

// Personal data lies where the applications keep profiles, messages, mail and documents: the
// other desktop's Application Support and (group) containers, Linux's configuration and data
// folders, Flatpak's sandbox folders and an AppImage's portable folders (a game's saves there too).
bool personal(const InstalledApp& app, const std::string& path, const std::string& home) {
  if (gameSaves(app, path)) return true;
  if (!personalApp(app)) return false;
  if (ownDataPlace(app, path, home)) return true;
  const auto below = [&](const std::string& folder) { return path.starts_with(folder + "/"); };
  if (startsOrShows(path, home)) return false;
  return std::any_of(personalFolders.begin(), personalFolders.end(),
                     [&](std::string_view folder) { return path.starts_with(home + std::string(folder)); }) ||
         below(home + "/.var/app") || below(SystemPaths::base(SystemPaths::Base::config, home).string()) ||
         below(SystemPaths::base(SystemPaths::Base::data, home).string());
}

}  // namespace

std::optional<std::string> entry(std::string_view name, const std::string& folder) {
  const std::string wanted = UnicodeText::lowercased(name);
  for (const std::string& candidate : FS::entryNames(folder)) {
    if (UnicodeText::lowercased(candidate) == wanted) return candidate;
  }
  return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// The apps that go by one key (a name, an identifier): the first one's path, and whether another
// one goes by it too.
struct Owners {
  std::string first;
  bool several = false;

  void add(const std::string& path) {
    if (first.empty() && !several) {
      first = path;
    } else if (path != first) {
      several = true;
    }
  }
  // Whether an app other than the one at `path` goes by the key.
  bool other(const std::string& path) const { return several || first != path; }
};

// One desktop entry of the home (its menu entries and login items) as the search needs it.
struct HomeEntry {
  std::string path;
  std::string id;
  std::optional<std::string> flatpak;
  std::optional<std::string> icon;
  std::optional<std::string> program;  // what it starts, links resolved
  // For a Windows program's entry: the program it starts (its folder in the prefix, else the entry
  // itself), which the program's other entries share.
  std::optional<std::string> windowsProgram;
  // The one folder it names as its program's own without proving it: a Windows program's folder
  // in its prefix (when the prefix lies in the home), a launcher's game's folder in its library.
  std::optional<std::string> ownFolder;
};

bool allowedIconKind(std::string_view name) {
  const std::string lower = asciiLowercase(name);
  return lower.ends_with(".png") || lower.ends_with(".svg") || lower.ends_with(".xpm");
}

bool regularFile(const UserFiles& files, const std::string& path) {
  const auto status = files.status(path, false);
  return status && S_ISREG(status->st_mode);
}

// A file by its device and inode: two paths of one file (a "..", a hard link) are one.
using FileKey = std::pair<dev_t, ino_t>;
std::optional<FileKey> fileKey(const UserFiles& files, const std::string& path) {
  const auto status = files.status(path, false);
  if (!status) return std::nullopt;
  return FileKey{status->st_dev, status->st_ino};
}

// A folder's entries in name order: the same leftovers in the same order on every disk.
std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names = FS::entryNames(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// An AppImage's portable folders beside its file: "<file>.home" and "<file>.config".
std::vector<std::string> portableFolders(const InstalledApp& app) {
  return {app.path + ".home", app.path + ".config"};
}

// The path with its links resolved by their text, when something is there (a link's target
// included); none otherwise (not even a dangling link). A share is never asked.
std::optional<std::string> existingResolved(const UserFiles& files, const std::string& path) {
  if (!files.status(path, true)) return std::nullopt;
  return PathText::reached(path, files).string();
}

std::string resolvedPath(const UserFiles& files, const std::string& path) {
  return existingResolved(files, path).value_or(path);
}

// The paths of `index` that are `path` or lie inside it (those inside sort after "<path>/").
template <class Value>
std::vector<const Value*> atOrInside(const std::map<std::string, Value>& index, const std::string& path) {
  std::vector<const Value*> found;
  if (const auto exact = index.find(path); exact != index.end()) found.push_back(&exact->second);
  const std::string below = path + "/";
  for (auto it = index.lower_bound(below); it != index.end() && it->first.starts_with(below); ++it)
    found.push_back(&it->second);
  return found;
}

// What `make` returns, made with `gate` bound on the calling thread.
template <class Make>
auto underGate(const UserFiles& gate, Make make) {
  const FS::KeepOff keepOff(&gate);
  return make();
}

// What every app's leftovers search of one home shares, read once for all of them: what bounds an
// app's files (the uninstaller's deletion guard, the home's shared places, the mounts), the
// installed apps by their names and identifiers, the base folders' entries, the home's desktop
// entries with the programs they start, the icon theme's application icons and the links of
// ~/.local/bin. Each app's search then costs the same however many apps there are.
struct HomeIndex {
  HomeIndex(const std::string& home, const std::vector<InstalledApp>& installed)
      : home(home),
        gate(UserFiles::ofRun(home)),
        guard(underGate(gate, [&] { return Guard(home); })),
        shared(SharedPlaces::folders(home, std::make_shared<const UserFiles>(gate))),
        mounts(MountTable::current()) {
    // A folder of the home on a share (a link into it, ~/nas) is not looked into: its server may
    // never answer.
    const FS::KeepOff keepOff(&gate);
    for (const InstalledApp& app : installed) {
      names[normalized(app.name)].add(app.path);
      anyNames[normalized(app.name)].add(app.path);
      for (const std::string& alias : app.aliases) anyNames[normalized(alias)].add(app.path);
      if (app.source == AppSource::appImage) {
        appImages.emplace_back(app.path);
        for (const std::string& folder : portableFolders(app)) {
          if (const auto real = existingResolved(gate, folder)) portable[*real].add(app.path);
        }
      }
      if (!app.bundleID) continue;
      const std::string lower = asciiLowercase(*app.bundleID);
      ids[lower].add(app.path);
      idNames[normalized(lower.substr(lower.rfind('.') + 1))].add(app.path);
      if (const std::vector<std::string> parts = pieces(lower); parts.size() >= 3)
        products[parts[1] + "." + parts[2]].push_back(lower);
      if (!app.fromFlatpak() || !Flatpak::isValidID(*app.bundleID)) continue;
      const auto installation =
          app.source == AppSource::flatpakUser ? Flatpak::Installation::user : Flatpak::Installation::system;
      if (const auto deployment = Flatpak::deployment(installation, *app.bundleID, home, gate)) {
        for (const fs::path& grant : Flatpak::writableGrants(*deployment, home)) granted[grant.string()].add(app.path);
      }
    }
    for (const auto kind : {SystemPaths::Base::config, SystemPaths::Base::cache, SystemPaths::Base::data,
                            SystemPaths::Base::state}) {
      const std::string base = SystemPaths::base(kind, home).string();
      const std::vector<std::string> listed = FS::entryNames(base);
      bases.emplace_back(base, std::unordered_set<std::string>(listed.begin(), listed.end()));
    }
    iconTheme = (SystemPaths::base(SystemPaths::Base::data, home) / "icons").string();
    realIconTheme = resolvedPath(gate, iconTheme);
    for (const std::string& size : sortedNames(iconTheme + "/hicolor")) {
      const std::string apps = iconTheme + "/hicolor/" + size + "/apps";
      for (const std::string& file : sortedNames(apps)) {
        const size_t dot = file.rfind('.');
        if (dot == std::string::npos || !allowedIconKind(file) || !regularFile(gate, apps + "/" + file)) continue;
        iconFiles[file.substr(0, dot)].push_back(apps + "/" + file);
      }
    }
    readEntries();
    keepGameFoldersAlone(installed);
    // Each icon file by how many entries show it, whatever name or path they give it.
    for (const HomeEntry& found : entries) {
      if (!found.icon) continue;
      std::set<FileKey> shown;
      for (const std::string& file : iconPaths(*found.icon)) {
        if (const auto key = fileKey(gate, file)) shown.insert(*key);
      }
      for (const FileKey& key : shown) ++iconUses[key];
    }
    const std::string bin = home + "/.local/bin";
    for (const std::string& name : sortedNames(bin)) {
      const std::string path = bin + "/" + name;
      const auto status = gate.status(path, false);
      if (!status || !S_ISLNK(status->st_mode)) continue;
      if (const auto target = existingResolved(gate, path)) links[*target].push_back(path);
    }
  }

  void readEntries() {
    std::vector<std::string> files;
    for (const std::string& folder :
         {LinuxApplications::entryFolder(home).string(),
          (SystemPaths::base(SystemPaths::Base::config, home) / "autostart").string()}) {
      for (const std::string& name : sortedNames(folder)) {
        if (name.ends_with(".desktop")) files.push_back(folder + "/" + name);
      }
    }
    for (const fs::path& file : LinuxApplications::windowsEntryFiles(home, gate))
      files.push_back(file.string());
    const std::string realHome = resolvedPath(gate, home);
    std::vector<DesktopEntry> desktops;
    for (const std::string& file : files) {
      if (auto desktop = DesktopEntry::read(file, "")) desktops.push_back(std::move(*desktop));
    }
    // A Windows program's folder depends on where the other Windows entries start.
    std::vector<std::pair<WineEntry::Start, const DesktopEntry*>> starts;
    std::vector<size_t> startOf(desktops.size(), desktops.size());
    for (size_t at = 0; at < desktops.size(); ++at) {
      if (auto wine = WineEntry::start(desktops[at], home)) {
        startOf[at] = starts.size();
        starts.emplace_back(std::move(*wine), &desktops[at]);
      }
    }
    const auto windowsFolders = WineEntry::programFolders(starts);
    for (size_t k = 0; k < desktops.size(); ++k) {
      const DesktopEntry* desktop = &desktops[k];
      HomeEntry found{desktop->path, desktop->id, desktop->flatpak, desktop->icon, std::nullopt, std::nullopt, std::nullopt};
      if (const auto program = LinuxApplications::program(*desktop, home, gate)) {
        // A wrapper script that starts an installed AppImage starts that AppImage.
        const auto wrapped = LinuxApplications::wrappedAppImage(*program, appImages, home, gate);
        found.program = wrapped ? resolvedPath(gate, appImages[*wrapped].string()) : program->string();
      }
      if (startOf[k] < starts.size()) {
        const WineEntry::Start* wine = &starts[startOf[k]].first;
        const auto& folder = windowsFolders[startOf[k]];
        found.windowsProgram = folder ? folder->string() : found.path;
        if (folder && PathText::inside(resolvedPath(gate, wine->prefix.string()), realHome)) found.ownFolder = folder->string();
      } else if (found.program && LauncherGame::mentionsGame(*desktop->exec)) {
        const auto command = desktop->command(home, &gate);
        if (command && LauncherGame::startsGame(*command)) {
          std::optional<fs::path> folder;
          if (const auto game = LauncherGame::steamApplication(*command)) {
            // The launcher's path has its links resolved: the folder is given below the home as written.
            folder = LauncherGame::steamFolder(*found.program, *game);
            if (!folder) folder = LauncherGame::steamFolderIn(LauncherGame::steamLibraries(realHome), *game);
          } else {
            folder = gameRecords.folder(*command);
          }
          if (folder) {
            const std::string real = folder->string();
            found.ownFolder = PathText::inside(real, realHome) ? home + real.substr(realHome.size()) : real;
            games.push_back(entries.size());
          }
        }
      }
      const size_t at = entries.size();
      byID[found.id].push_back(at);
      if (found.flatpak && *found.flatpak != found.id) byID[*found.flatpak].push_back(at);
      if (found.program) byProgram[*found.program].push_back(at);
      if (found.windowsProgram) byWindowsProgram[*found.windowsProgram].push_back(at);
      byPath[found.path] = at;
      entries.push_back(std::move(found));
    }
  }

  // A launcher's game names its folder only when that folder is the game's alone: inside the home
  // (never the home, a place of the desktop's or many programs' or a folder holding one, nor a
  // launcher's library or a tool's tree, which hold every game), holding no program an entry starts
  // (the launcher's own included), no installed app, no launcher record read, and no other entry's
  // folder, nor lying in one (the same folder two entries of one game give is theirs).
  void keepGameFoldersAlone(const std::vector<InstalledApp>& installed) {
    if (games.empty()) return;
    const std::string realHome = resolvedPath(gate, home);
    std::vector<std::string> libraries;
    for (const auto& trees : {ProgramFolder::gameTrees(home), ProgramFolder::toolTrees(home)}) {
      for (const fs::path& tree : trees) libraries.push_back(resolvedPath(gate, tree.string()));
    }
    // Each game's folder, links resolved, when it may be one game's at all.
    std::vector<std::optional<std::string>> candidates;
    for (const size_t at : games) {
      const std::string& folder = *entries[at].ownFolder;
      const std::string real = resolvedPath(gate, folder);
      const bool may = PathText::inside(real, realHome) && !SharedPlaces::is(folder, shared) &&
                       std::none_of(libraries.begin(), libraries.end(), [&](const std::string& library) {
                         return library == real || PathText::inside(library, real);
                       });
      candidates.push_back(may ? std::optional(real) : std::nullopt);
    }
    // What other programs keep, links resolved, with the entry whose folder it is (none for a
    // program, an installed app or a record).
    constexpr size_t anyone = SIZE_MAX;
    std::map<std::string, size_t> taken;
    for (const InstalledApp& app : installed) taken.emplace(resolvedPath(gate, app.path), anyone);
    for (const auto& [program, starters] : byProgram) taken.emplace(program, anyone);
    for (const fs::path& record : gameRecords.read()) taken.emplace(resolvedPath(gate, record.string()), anyone);
    for (size_t at = 0; at < entries.size(); ++at) {
      if (entries[at].ownFolder && std::find(games.begin(), games.end(), at) == games.end())
        taken.emplace(resolvedPath(gate, *entries[at].ownFolder), at);
    }
    for (size_t k = 0; k < games.size(); ++k) {
      if (candidates[k]) taken.emplace(*candidates[k], games[k]);
    }
    const auto gameFolder = [&](size_t at) { return at != anyone && std::find(games.begin(), games.end(), at) != games.end(); };
    for (size_t k = 0; k < games.size(); ++k) {
      bool alone = candidates[k].has_value();
      const std::string real = candidates[k].value_or("");
      // What lies in it: only the same folder another entry of a game gives.
      for (auto it = taken.lower_bound(real); alone && it != taken.end() && (it->first == real || it->first.starts_with(real + "/")); ++it)
        alone = it->first == real && gameFolder(it->second);
      // Another entry's folder around it; a launcher's own folder may hold its library.
      for (fs::path up = fs::path(real).parent_path(); alone && up.has_relative_path(); up = up.parent_path()) {
        const auto holding = taken.find(up.string());
        alone = holding == taken.end() || holding->second == anyone;
      }
      if (!alone) entries[games[k]].ownFolder.reset();
    }
  }

  // The files of the home's icon theme an Icon names: a name's application icons in every size, or
  // the one file an absolute path names (`iconFile`).
  std::vector<std::string> iconPaths(const std::string& icon) const {
    if (icon.starts_with("/")) {
      if (const auto file = iconFile(icon)) return {*file};
      return {};
    }
    if (icon.empty() || icon.find('/') != std::string::npos) return {};
    const auto files = iconFiles.find(icon);
    return files == iconFiles.end() ? std::vector<std::string>{} : files->second;
  }

  // The icon file an entry's absolute Icon names, when it is one of the home's icon theme: the
  // path normalised ("." and "..", trailing slashes, its folders' links resolved) before any
  // check, then a regular file (never a folder, nor a link) of an image kind icons come in.
  std::optional<std::string> iconFile(const std::string& icon) const {
    fs::path normal = fs::path(icon).lexically_normal();
    while (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
      normal = normal.parent_path();
    const auto folder = existingResolved(gate, normal.parent_path().string());
    if (!folder || !normal.has_filename()) return std::nullopt;
    const std::string real = (fs::path(*folder) / normal.filename()).string();
    if (!PathText::inside(real, realIconTheme) || !allowedIconKind(real) || !regularFile(gate, real))
      return std::nullopt;
    // As the theme's folder is written, where it is written so.
    return iconTheme + real.substr(realIconTheme.size());
  }

  // Whether an installed AppImage other than the one at `app` keeps its portable folders at the
  // folder `path` leads to, inside it or around it: one of its own, or a link (a newer version's
  // ".config" linked to an older one's, or the other way round) that would lead nowhere once the
  // folder went.
  bool portableOfAnother(const std::string& path, const std::string& app) const {
    const auto real = existingResolved(gate, path);
    if (!real) return false;
    for (const Owners* owners : atOrInside(portable, *real)) {
      if (owners->other(app)) return true;
    }
    for (fs::path up = fs::path(*real).parent_path(); up.has_relative_path(); up = up.parent_path()) {
      if (const auto found = portable.find(up.string()); found != portable.end() && found->second.other(app))
        return true;
    }
    return false;
  }

  // Whether the base folder lists an entry of exactly that name.
  bool listed(const std::unordered_set<std::string>& names, const std::string& name) const {
    return names.contains(name);
  }

  std::string home;
  // The one way to the user's files of every search over this index, shared by its threads (the
  // run's, when the caller bound one): what leads onto a network or FUSE mount is not asked
  // (UserFiles), nor walked or listed (FS::KeepOff, bound on each thread that searches). A reader
  // that takes a gate is given this one; the others reach it through the binding.
  UserFiles gate;
  Guard guard;
  SharedPlaces::Folders shared;
  std::optional<MountTable> mounts;
  std::unordered_map<std::string, Owners> names;     // normalised names
  std::unordered_map<std::string, Owners> anyNames;  // normalised names and aliases
  std::map<std::string, Owners> ids;                 // lowercased identifiers, in order
  std::unordered_map<std::string, Owners> idNames;   // identifiers' last pieces, normalised
  std::map<std::string, Owners> granted;             // the folders Flatpaks may write, in order
  // The AppImages' portable folders that exist, links resolved, by the AppImages that keep them.
  std::map<std::string, Owners> portable;
  // The lowercased identifiers by their second and third pieces ("vendor.product").
  std::unordered_map<std::string, std::vector<std::string>> products;
  // The base folders (config, cache, data, state) with the names of their entries.
  std::vector<std::pair<std::string, std::unordered_set<std::string>>> bases;
  std::vector<fs::path> appImages;  // the installed AppImages' files, as listed
  // The launchers' records of their games' folders, read once for all entries.
  LauncherGame::Records gameRecords{home, gate};
  std::vector<size_t> games;  // the entries of launchers' games that name a folder
  std::vector<HomeEntry> entries;  // the entries folder's, then the login items', each by name
  std::unordered_map<std::string, std::vector<size_t>> byID;  // entry ID and X-Flatpak
  std::map<std::string, std::vector<size_t>> byProgram;
  std::unordered_map<std::string, size_t> byPath;
  std::unordered_map<std::string, std::vector<size_t>> byWindowsProgram;
  std::map<FileKey, size_t> iconUses;  // how many entries show each icon file
  std::string iconTheme;
  std::string realIconTheme;
  // The icon theme's application icons (hicolor/<size>/apps) by name, in size and file order.
  std::unordered_map<std::string, std::vector<std::string>> iconFiles;
  std::map<std::string, std::vector<std::string>> links;  // target, links resolved -> links to it
};

// A path found for an app: proven its own by its records, or only named (and why); `inside` when
// it is the app's own folder or lies in it (what no record of its install lists).
struct FoundPath {
  std::string path;
  bool named = false;
  NamedBecause because = NamedBecause::nameAlike;
  bool inside = false;
};

// What the search for one app's leftovers knows: the app and the home's index.
struct LeftoverSearch {
  const InstalledApp& app;
  const HomeIndex& index;
  std::string home;
  std::string library;
  std::vector<FoundPath> collected;

  LeftoverSearch(const InstalledApp& app, const HomeIndex& index)
      : app(app), index(index), home(index.home), library(index.home + "/Library") {}

  void add(std::string path, bool named) { collected.push_back({std::move(path), named}); }
  void addNamed(std::string path, NamedBecause because, bool inside = false) {
    collected.push_back({std::move(path), true, because, inside});
  }

  // By name, unless the name is too short, a vendor's or generic word, or another app's too.
  // What a name alone finds of a Linux application is only named like it; a Flatpak, whose
  // sandbox keeps its files elsewhere, gets nothing by its name.
  void byName() {
    if (app.fromFlatpak()) return;
    const bool linux = app.source != AppSource::bundle;
    const std::string& name = app.name;
    const std::string key = normalized(name);
    const auto owners = index.names.find(key);
    const bool shared = std::find(sharedNames.begin(), sharedNames.end(), key) != sharedNames.end() ||
                        (owners != index.names.end() && owners->second.other(app.path));
    if (UnicodeText::length(name) < 3 || shared) return;
    const bool spaced = name.find(' ') != std::string::npos;
    std::vector<std::string> names = {name};
    if (spaced) {
      names.push_back(replaced(name, ' ', ""));
      names.push_back(replaced(name, ' ', "_"));
      names.push_back(replaced(name, ' ', "-"));
    }
    for (const std::string& variant : names) {
      for (const std::string_view shape : byNameShapes) add(library + "/" + filled(shape, variant), linux);
    }
    if (!spaced) return;
    const std::string lower = UnicodeText::lowercased(name);
    for (const std::string& variant :
         {replaced(lower, ' ', "-"), replaced(lower, ' ', "_"), replaced(lower, ' ', "")}) {
      for (const std::string_view folder : dotFolders) add(home + "/" + std::string(folder) + variant, linux);
    }
  }

  // Whether another installed app has the identifier (lowercased).
  bool idOfAnother(const std::string& lower) const {
    const auto owners = index.ids.find(lower);
    return owners != index.ids.end() && owners->second.other(app.path);
  }

  // By identifier, unless another installed app has the same one (ignoring case).
  void byIdentifier() {
    if (!app.bundleID || !isBundleID(*app.bundleID)) return;
    const std::string& id = *app.bundleID;
    if (idOfAnother(asciiLowercase(id))) return;
    for (const std::string_view shape : byIdentifierShapes) add(library + "/" + filled(shape, id), false);
    family(id);
    vendorFolders(id);
    groupContainers(id);
  }

  // The identifier's family ("<id>.helper", "<id>-beta", "<id>.ABCD.plist"), unless another
  // app's longer identifier claims the entry.
  void family(const std::string& id) {
    const std::string lower = asciiLowercase(id);
    for (const std::string_view folder : familyFolders) {
      const std::string base = library + "/" + std::string(folder);
      for (const std::string& name : FS::entryNames(base)) {
        const std::string lowerName = asciiLowercase(name);
        if (!inFamily(lowerName, lower) || name.size() <= id.size()) continue;
        // A longer identifier of the family is a start of the name that ends where it does.
        bool claimed = false;
        for (size_t end = id.size() + 1; end <= lowerName.size() && !claimed; ++end) {
          if (end < lowerName.size() && lowerName[end] != '.' && lowerName[end] != '-') continue;
          claimed = idOfAnother(lowerName.substr(0, end));
        }
        const bool kind =
            folder == "Containers" || folder == "Application Scripts" || name.ends_with(".plist");
        if (!claimed && kind) add(base + "/" + name, false);
      }
    }
  }

  // "Application Support/Vendor/Product" for com.vendor.product (any letter case on disk), unless
  // another app outside the family names the same vendor and product.
  void vendorFolders(const std::string& id) {
    const std::vector<std::string> parts = pieces(id);
    if (parts.size() != 3 || UnicodeText::length(parts[2]) < 3) return;
    const std::string lower = asciiLowercase(id);
    const auto sharing = index.products.find(asciiLowercase(parts[1]) + "." + asciiLowercase(parts[2]));
    if (sharing != index.products.end() &&
        std::any_of(sharing->second.begin(), sharing->second.end(), [&](const std::string& other) {
          return other != lower && !inFamily(other, lower);
        }))
      return;
    for (const std::string_view folder : vendorFolderNames) {
      const std::string base = library + "/" + std::string(folder);
      const auto vendorFolder = entry(parts[1], base);
      if (!vendorFolder) continue;
      if (const auto productFolder = entry(parts[2], base + "/" + *vendorFolder))
        add(base + "/" + *vendorFolder + "/" + *productFolder, false);
    }
  }

  // "group.<id>" and "<team>.<id>", unless another app shares the vendor ("com.vendor.").
  void groupContainers(const std::string& id) {
    const std::string lower = asciiLowercase(id);
    const std::vector<std::string> parts = pieces(id);
    const std::string vendorPrefix = asciiLowercase(parts[0] + "." + parts[1]) + ".";
    for (auto it = index.ids.lower_bound(vendorPrefix); it != index.ids.end() && it->first.starts_with(vendorPrefix);
         ++it) {
      if (it->second.other(app.path)) return;
    }
    const std::string groups = library + "/Group Containers";
    for (const std::string& name : FS::entryNames(groups)) {
      const std::string lowerName = asciiLowercase(name);
      if (lowerName == lower || lowerName.ends_with("." + lower) || lowerName == "group." + lower)
        add(groups + "/" + name, false);
    }
  }

  // Where a Linux application keeps its files. Proven: the base folders' entries named by its
  // reverse-domain identifier, Flatpak's sandbox folder and the user's override of its
  // permissions, an AppImage's portable folders, and the home's desktop entries, autostart entries
  // and icons that belong to it. Named: the base folders' entries named like it (a Flatpak's
  // never), what its Flatpak permissions let it write (`mayWriteThere`), and a home program's
  // install folder, or what of it the record of its install does not list (`installFolder`). A
  // package manager's application keeps what the package installed to itself.
  void linuxPlaces() {
    if (app.source == AppSource::bundle) return;
    if (!app.fromFlatpak()) byNames();
    const bool ownID = app.bundleID && isBundleID(*app.bundleID) && !idOfAnother(asciiLowercase(*app.bundleID));
    if (ownID) {
      for (const auto& [base, names] : index.bases) {
        if (index.listed(names, *app.bundleID)) add(base + "/" + *app.bundleID, false);
      }
      add(home + "/.var/app/" + *app.bundleID, false);
    }
    if (ownID && app.fromFlatpak()) {
      const auto installation =
          app.source == AppSource::flatpakUser ? Flatpak::Installation::user : Flatpak::Installation::system;
      add(Flatpak::overrideFile(*app.bundleID, home).string(), false);
      if (const auto deployment = Flatpak::deployment(installation, *app.bundleID, home, index.gate)) {
        for (const fs::path& granted : Flatpak::writableGrants(*deployment, home)) {
          if (mayWriteThere(granted)) addNamed(granted.string(), NamedBecause::mayWrite);
        }
      }
    }
    if (app.source == AppSource::appImage) {
      // AppImage gives an AppImage these folders beside its file as its home and its settings;
      // one another installed AppImage uses too stays while that one is installed.
      for (std::string& folder : portableFolders(app)) {
        if (!index.portableOfAnother(folder, app.path)) add(std::move(folder), false);
      }
    }
    if (app.source == AppSource::home && !app.sharedProgram) {
      installFolder();
      ideData();
    }
    if (app.source == AppSource::home && app.sharedProgram) ownFolder();
    if (app.source == AppSource::package) return;
    entries(ownID);
  }

  // The base folders' entries named exactly by the app's name, an alias, or their lowercase
  // spellings ("Visual Studio Code": "visual-studio-code", "visual_studio_code",
  // "visualstudiocode"): a folder merely equal ignoring case is another program's or everyone's
  // ("Fonts" is no ~/.local/share/fonts). Not a name shorter than three characters, one another
  // installed app goes by too, nor an app name of the shared names.
  void byNames() {
    std::vector<std::string> names = {app.name};
    names.insert(names.end(), app.aliases.begin(), app.aliases.end());
    std::set<std::string> tried;
    for (size_t at = 0; at < names.size(); ++at) {
      const std::string& name = names[at];
      const std::string key = normalized(name);
      const auto owners = index.anyNames.find(key);
      const bool sharedName =
          at == 0 && std::find(sharedNames.begin(), sharedNames.end(), key) != sharedNames.end();
      if (UnicodeText::length(name) < 3 || key.empty() || sharedName ||
          (owners != index.anyNames.end() && owners->second.other(app.path)))
        continue;
      const std::string lower = UnicodeText::lowercased(name);
      for (const std::string& variant :
           {name, replaced(lower, ' ', "-"), replaced(lower, ' ', "_"), replaced(lower, ' ', "")}) {
        if (!PathText::oneName(variant) || !tried.insert(variant).second) continue;
        for (const auto& [base, listed] : index.bases) {
          if (index.listed(listed, variant)) add(base + "/" + variant, true);
        }
      }
    }
  }

  // Whether a folder the app's Flatpak permissions let it write may be listed for it at all: a
  // permission says where it may write, not what it owns. Never a shared place or anything inside
  // one, no folder that another program's data is known to be kept in (`sharedNames`,
  // `sharedData`) or that is named like a program of the system or the home ("rclone" for
  // /usr/bin/rclone), nor one another installed application goes by (its name, an alias, its
  // identifier) or is let to write too (the same folder, one above it or one inside it).
  bool mayWriteThere(const fs::path& granted) const {
    if (SharedPlaces::within(granted, index.shared)) return false;
    const auto base = std::find_if(index.bases.begin(), index.bases.end(), [&](const auto& folder) {
      return PathText::inside(granted.string(), folder.first);
    });
    if (base == index.bases.end()) return false;
    const auto known = [&](const auto& table, const std::string& key) {
      const auto found = table.find(key);
      return found != table.end() && found->second.other(app.path);
    };
    for (const fs::path& part : granted.lexically_relative(base->first)) {
      const std::string key = normalized(part.string());
      if (key.empty() || std::find(sharedNames.begin(), sharedNames.end(), key) != sharedNames.end() ||
          std::find(sharedData.begin(), sharedData.end(), key) != sharedData.end() || known(index.anyNames, key) ||
          known(index.idNames, key) || known(index.ids, asciiLowercase(part.string())) ||
          LinuxApplications::findProgram(part.string(), home, index.gate) ||
          LinuxApplications::findProgram(asciiLowercase(part.string()), home, index.gate))
        return false;
    }
    for (fs::path up = granted; up.string().size() > base->first.size(); up = up.parent_path()) {
      if (known(index.granted, up.string())) return false;
    }
    const std::string below = granted.string() + "/";
    for (auto it = index.granted.lower_bound(below); it != index.granted.end() && it->first.starts_with(below); ++it) {
      if (it->second.other(app.path)) return false;
    }
    return true;
  }

  // A home program's own install folder. A record of its install (InstallRecord) proves what it
  // lists: what of the folder it does not list is named. Without one, the folder itself is named:
  // the user's worlds, saves and settings may lie in it, whatever their times say.
  void installFolder() {
    const auto status = index.gate.status(app.path, false);
    if (!status || !S_ISDIR(status->st_mode)) return;
    const std::string real = resolvedPath(index.gate, app.path);
    const auto record = InstallRecord::of(real, home, index.gate);
    if (!record) {
      addNamed(app.path, NamedBecause::appFolder, true);
      return;
    }
    for (const fs::path& part : record->unlisted(real))
      addNamed(app.path + part.string().substr(real.size()), NamedBecause::unlisted, true);
  }

  // An IDE JetBrains Toolbox installed keeps its settings, caches and data in folders its install
  // names ("~/.config/JetBrains/IntelliJIdea2024.1"): those of its own version, named. Another
  // version's or another IDE's folders there are not its.
  void ideData() {
    if (!PathText::inside(app.path, ProgramFolder::toolboxApps(home))) return;
    for (const std::string& name : ProgramFolder::jetBrainsDataNames(app.path, index.gate)) {
      for (const SystemPaths::Base base : {SystemPaths::Base::config, SystemPaths::Base::cache, SystemPaths::Base::data})
        addNamed((SystemPaths::base(base, home) / "JetBrains" / name).string(), NamedBecause::nameAlike);
    }
  }

  // The folder the entry of an app whose program is shared names as the program's own, unproven:
  // a Windows program's folder in its prefix, a launcher's game's folder in its library. Named,
  // with its largest parts, as an install folder without a record is.
  void ownFolder() {
    const auto found = index.byPath.find(app.path);
    if (found == index.byPath.end()) return;
    if (const std::optional<std::string>& folder = index.entries[found->second].ownFolder)
      addNamed(*folder, NamedBecause::appFolder);
  }

  // The home's desktop and autostart entries that start the app (its Flatpak ID, a program inside
  // its path, or itself for an entry whose program is shared), and the icons they name in the
  // home's icon theme that no other entry there names.
  void entries(bool ownID) {
    const bool flatpak = app.fromFlatpak();
    std::vector<size_t> mine;
    if (flatpak) {
      if (ownID) {
        if (const auto found = index.byID.find(*app.bundleID); found != index.byID.end()) mine = found->second;
      }
    } else if (app.sharedProgram) {
      // A Windows program is every entry that starts it; any other such app is its entry.
      if (const auto found = index.byPath.find(app.path); found != index.byPath.end()) {
        const std::optional<std::string>& windows = index.entries[found->second].windowsProgram;
        if (windows) {
          mine = index.byWindowsProgram.at(*windows);
        } else {
          mine.push_back(found->second);
        }
      }
    } else {
      for (const std::vector<size_t>* started : atOrInside(index.byProgram, resolvedPath(index.gate, app.path)))
        mine.insert(mine.end(), started->begin(), started->end());
    }
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());

    std::vector<std::string> icons;
    if (flatpak && ownID) icons.push_back(*app.bundleID);
    std::map<FileKey, size_t> ownUses;
    for (const size_t at : mine) {
      const HomeEntry& found = index.entries[at];
      add(found.path, false);
      if (!found.icon) continue;
      std::set<FileKey> shown;
      for (const std::string& file : index.iconPaths(*found.icon)) {
        if (const auto key = fileKey(index.gate, file)) shown.insert(*key);
      }
      for (const FileKey& key : shown) ++ownUses[key];
      if (!found.icon->empty()) icons.push_back(*found.icon);
    }
    // An icon file another entry shows too, by whatever name or path, is not the app's alone.
    const auto othersShow = [&](const FileKey& key) {
      const auto uses = index.iconUses.find(key);
      const auto own = ownUses.find(key);
      return uses != index.iconUses.end() && uses->second > (own == ownUses.end() ? 0 : own->second);
    };
    for (const std::string& icon : icons) {
      if (!icon.starts_with("/")) {
        const auto owners = index.anyNames.find(normalized(icon));
        if (owners != index.anyNames.end() && owners->second.other(app.path)) continue;
      }
      for (const std::string& file : index.iconPaths(icon)) {
        const auto key = fileKey(index.gate, file);
        if (key && !othersShow(*key)) add(file, false);
      }
    }
  }

  // Links in ~/.local/bin to the app or to what else goes with it: they would be left pointing at
  // nothing. Only links, and only those whose target, links resolved, lies in `owned`.
  std::vector<std::string> links(const std::vector<std::string>& owned) const {
    if (app.source == AppSource::bundle || app.source == AppSource::package) return {};
    std::vector<std::string> found;
    for (const std::string& path : owned) {
      for (const std::vector<std::string>* toIt : atOrInside(index.links, resolvedPath(index.gate, path)))
        found.insert(found.end(), toIt->begin(), toIt->end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

  // Whether the path may be taken as the app's at all: nothing that leads onto a share, no place
  // of the desktop or of many programs, nothing the uninstaller's deletion guard keeps, no mount
  // point nor a folder holding one.
  bool takeable(const std::string& path) const {
    std::vector<std::string> bundleIDs;
    if (app.bundleID) bundleIDs.push_back(*app.bundleID);
    // What leads onto a share is left alone: nothing there may be asked, nor proves anything.
    if (!index.gate.mayAsk(path)) return false;
    return !SharedPlaces::is(path, index.shared) && !uninstallRefusal(index.guard, path, bundleIDs) &&
           !SharedPlaces::holdsMount(path, index.mounts, index.gate);
  }

  // Each existing path once (whatever its letter case: the first that exists; proven when any
  // record proves it), nothing inside another candidate that is proven (or inside any other when
  // itself only named), nothing that is, holds or lies in the app itself (a program installed in
  // the home may sit where its name would put data) but the app's folder and what of it its record
  // does not list, and only what may be taken as the app's. Then the links into the app and into the
  // proven paths that are no personal data.
  std::vector<FoundPath> existing() const {
    const auto overlapsApp = [&](const FoundPath& found) {
      const std::string& path = found.path;
      return path == app.path || path.starts_with(app.path + "/") ||
             app.path.starts_with(path + "/");
    };
    std::vector<std::string> lower;
    for (const FoundPath& found : collected) lower.push_back(UnicodeText::lowercased(found.path));
    std::unordered_set<std::string> proven;
    for (size_t i = 0; i < collected.size(); ++i) {
      if (!collected[i].named) proven.insert(lower[i]);
    }
    std::set<std::string> seen;
    std::vector<FoundPath> result;
    for (size_t i = 0; i < collected.size(); ++i) {
      // The app's own folder, and what of it its record does not list, lie at or in it by their
      // nature; nothing else that overlaps the app is listed, nor keeps them from being listed.
      if (!FS::exists(collected[i].path) || (!collected[i].inside && overlapsApp(collected[i])) ||
          !seen.insert(lower[i]).second)
        continue;
      if (collected[i].inside) {
        result.push_back(collected[i]);
        continue;
      }
      const bool named = !proven.contains(lower[i]);
      bool inside = false;
      for (size_t j = 0; j < collected.size() && !inside; ++j) {
        inside = collected[j].path != collected[i].path && lower[i].starts_with(lower[j] + "/") &&
                 (named || proven.contains(lower[j]));
      }
      if (!inside && takeable(collected[i].path))
        result.push_back({collected[i].path, named, collected[i].because});
    }
    // Personal data may stay when the app goes: a link into it is no link into what goes.
    std::vector<std::string> owned = {app.path};
    for (const FoundPath& found : result) {
      if (!found.named && !personal(app, found.path, home) && !kindUnsaid(app, found.path, home) &&
          !holdsPrograms(app, found.path, home))
        owned.push_back(found.path);
    }
    for (const std::string& link : links(owned)) {
      const bool listed = std::any_of(result.begin(), result.end(), [&](const FoundPath& found) { return found.path == link; });
      if (!listed && !overlapsApp({link}) && takeable(link)) result.push_back({link, false});
    }
    return result;
  }
};

std::vector<FoundPath> foundPaths(const InstalledApp& app, const HomeIndex& index) {
  LeftoverSearch search(app, index);
  search.byName();
  search.byIdentifier();
  search.linuxPlaces();
  return search.existing();
}

// An install folder measured by its entries: its size and newest date, and its largest entries,
// largest first (equal sizes by name), `shownParts` of them.
void measureByParts(AppLeftover& leftover) {
  std::vector<AppLeftover::Part> parts;
  for (const std::string& name : sortedNames(leftover.path)) {
    const std::string path = leftover.path + "/" + name;
    const TreeSize size = FS::size(path, true, nullptr);
    leftover.bytes = saturatingAdd(leftover.bytes, size.bytes);
    if (size.newest && (!leftover.lastUsed || *leftover.lastUsed < *size.newest)) leftover.lastUsed = size.newest;
    parts.push_back({path, size.bytes});
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const AppLeftover::Part& a, const AppLeftover::Part& b) { return a.bytes > b.bytes; });
  if (parts.size() > shownParts) parts.resize(shownParts);
  leftover.parts = std::move(parts);
}

// With `measured` false, nothing is measured: the records say only what each path is to the app.
std::vector<AppLeftover> leftoversWith(const InstalledApp& app, const HomeIndex& index, bool measured = true) {
  std::vector<AppLeftover> result;
  size_t grants = 0;
  for (const FoundPath& candidate : foundPaths(app, index)) {
    if (!FS::exists(candidate.path)) continue;
    AppLeftover leftover{candidate.path, 0, std::nullopt};
    const bool mine = personal(app, candidate.path, index.home);
    if (holdsPrograms(app, candidate.path, index.home)) {
      // Never ticked, whatever else proves it the launcher's.
      leftover.evidence = Evidence::Named{NamedBecause::holdsPrograms};
    } else if (candidate.named) {
      leftover.evidence = mine ? LeftoverEvidence(Evidence::Personal{candidate.because})
                               : LeftoverEvidence(Evidence::Named{candidate.because});
    } else if (mine) {
      leftover.evidence = Evidence::Personal{};
    } else if (kindUnsaid(app, candidate.path, index.home)) {
      leftover.evidence = Evidence::Named{NamedBecause::kindUnsaid};
    }
    if (!measured) {
      result.push_back(std::move(leftover));
      continue;
    }
    // Permissions may name hundreds of folders: past the first ones they are listed unmeasured.
    const bool grant = candidate.named && candidate.because == NamedBecause::mayWrite;
    if (candidate.named && candidate.because == NamedBecause::appFolder) {
      measureByParts(leftover);
      // The app's own folder is one place: listed as what stays, it counts what the app's size
      // counts (its parts leave out the folder's own blocks), so that every line of it agrees.
      if (candidate.path == app.path && app.bytes > 0) leftover.bytes = app.bytes;
    } else if (!grant || ++grants <= measuredGrants) {
      const TreeSize size = FS::size(candidate.path, true, nullptr);
      leftover.bytes = size.bytes;
      leftover.lastUsed = size.newest;
    }
    result.push_back(std::move(leftover));
  }
  return result;
}

}  // namespace

std::vector<std::string> candidates(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                    const std::string& home) {
  std::vector<std::string> paths;
  const HomeIndex index(home, installed);
  const FS::KeepOff keepOff(&index.gate);
  for (const FoundPath& candidate : foundPaths(app, index)) paths.push_back(candidate.path);
  return paths;
}

std::vector<AppLeftover> leftovers(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                   const std::string& home) {
  const HomeIndex index(home, installed);
  const FS::KeepOff keepOff(&index.gate);
  return leftoversWith(app, index);
}

std::vector<AppLeftover> standing(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                  const std::string& home) {
  const HomeIndex index(home, installed);
  const FS::KeepOff keepOff(&index.gate);
  return leftoversWith(app, index, false);
}

std::int64_t bundleSize(const std::string& path, std::shared_ptr<ScanCancellation> cancellation) {
  const TreeSize size = FS::size(path, false, std::move(cancellation));
  return std::max(size.bytes, size.allocated);
}

std::vector<InstalledApp> measure(const std::vector<InstalledApp>& apps, const std::string& home,
                                  std::shared_ptr<ScanCancellation> cancellation,
                                  const std::function<void(const InstalledApp&)>& each) {
  std::vector<InstalledApp> result = apps;
  if (apps.empty()) return result;
  std::mutex lock;
  const HomeIndex index(home, apps);
  {
    const int width = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    OperationQueue queue(width, OperationQueue::QualityOfService::utility);
    for (size_t k = 0; k < apps.size(); ++k) {
      queue.add([&, k] {
        if (cancellation && cancellation->isCancelled()) return;
        const FS::KeepOff keepOff(&index.gate);
        InstalledApp app = apps[k];
        app.bytes = appSize(app, cancellation);
        app.leftovers = leftoversWith(app, index);
        {
          std::lock_guard guard(lock);
          result[k] = app;
        }
        if (each) each(app);
      });
    }
    queue.waitUntilAllOperationsAreFinished();
  }
  return result;
}

}  // namespace ostrel::AppUninstaller
