// Linux's applications beside the bundles: their records, what protects them, the size of their
// own files, whether they run, and the data of those that are gone.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Pulse/JsonLines.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/MountTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::AppUninstaller {

// clang-format off
const std::array<std::string_view, 40> desktopApps = {
    "org.gnome.nautilus", "nautilus", "thunar", "org.xfce.thunar", "pcmanfm", "pcmanfm-qt", "nemo", "caja",
    "org.kde.dolphin", "dolphin", "org.gnome.terminal", "gnome-terminal", "org.gnome.console", "kgx",
    "xfce4-terminal", "org.xfce.terminal", "org.kde.konsole", "konsole", "mate-terminal", "lxterminal",
    "qterminal", "xterm", "gnome-control-center", "org.gnome.settings", "xfce4-settings-manager",
    "xfce-settings-manager", "org.xfce.settings.manager", "systemsettings", "org.kde.systemsettings",
    "kdesystemsettings", "mate-control-center", "cinnamon-settings", "lxqt-config", "xfce4-panel",
    "gnome-shell", "org.gnome.shell", "plasmashell", "org.kde.plasmashell", "gnome-session", "xfce4-session"};

const std::array<std::string_view, 18> linuxProtectedPatterns = {
    "*keepass*", "*bitwarden*", "*1password*", "*seahorse*", "org.gnome.world.secrets", "*passwordsafe*",
    "*enpass*", "*fcitx*", "ibus*", "org.freedesktop.ibus*", "im-config", "*mozc*", "*proxychains*",
    "*clamtk*", "*clamav*", "*gufw*", "*firewall*", "*opensnitch*"};

const std::array<std::string_view, 10> linuxPersonalCategories = {
    "WebBrowser", "Email", "InstantMessaging", "Chat", "IRCClient", "VideoConference", "Telephony",
    "ContactManagement", "News", "Feed"};

const std::array<std::string_view, 25> linuxPersonalApps = {
    "org.mozilla.Thunderbird", "com.microsoft.Edge", "com.opera.Opera",
    "io.github.ungoogled_software.ungoogled_chromium", "org.gnome.Epiphany", "io.gitlab.librewolf-community",
    "app.zen_browser.zen", "com.discordapp.Discord", "com.slack.Slack", "org.signal.Signal", "im.riot.Riot",
    "com.viber.Viber", "us.zoom.Zoom", "com.skype.Client", "org.gnome.Evolution", "org.gnome.Geary",
    "com.github.IsmaelMartinez.teams_for_linux", "org.kde.kmail2", "com.getmailspring.Mailspring",
    "eu.betterbird.Betterbird", "io.github.mimbrero.WhatsAppDesktop", "org.ferdium.Ferdium",
    // Notes, flash cards and vaults: the user's own documents.
    "net.cozic.joplin_desktop", "net.ankiweb.Anki", "md.obsidian.Obsidian"};

const std::array<std::string_view, 28> linuxPersonalNames = {
    "firefox", "chromium", "googlechrome", "brave", "bravebrowser", "microsoftedge", "vivaldi", "opera",
    "librewolf", "thunderbird", "betterbird", "evolution", "geary", "mailspring", "signal", "telegram",
    "telegramdesktop", "discord", "slack", "element", "whatsapp", "zoom", "teams", "skype", "wechat",
    "zenbrowser", "joplin", "anki"};

const std::array<std::string_view, 5> launcherApps = {
    "com.valvesoftware.Steam", "com.usebottles.bottles", "net.lutris.Lutris", "com.heroicgameslauncher.hgl",
    "org.winehq.Wine"};

const std::array<std::string_view, 7> launcherNames = {
    "steam", "bottles", "lutris", "heroic", "heroicgameslauncher", "wine", "winecfg"};
// clang-format on

namespace {

AppSource sourceOf(LinuxApplication::Source source) {
  switch (source) {
    case LinuxApplication::Source::flatpakUser: return AppSource::flatpakUser;
    case LinuxApplication::Source::flatpakSystem: return AppSource::flatpakSystem;
    case LinuxApplication::Source::appImage: return AppSource::appImage;
    case LinuxApplication::Source::home: return AppSource::home;
    case LinuxApplication::Source::package: return AppSource::package;
  }
  return AppSource::home;
}

// The entries' own form of the language in force, for their localized names.
std::string entryLocale() {
  return L10n::current() == Language::simplifiedChinese ? "zh_CN" : "";
}

// Whether the system's Flatpaks can be removed from here (as root, or through the password
// prompt), asked once per listing and only when the listing holds one.
class AdministratorRoute {
 public:
  bool usable() {
    if (!usable_) usable_ = AdministratorPrompt::route() != AdministratorPrompt::Route::unavailable;
    return *usable_;
  }

 private:
  std::optional<bool> usable_;
};

// `system` is `systemFolder()`, worked out once for a listing.
InstalledApp record(const LinuxApplication& found, AdministratorRoute& route, const std::string& system) {
  std::optional<std::string> id;
  if (found.identifier && isBundleID(*found.identifier)) id = found.identifier;
  InstalledApp app(found.path, found.name, std::move(id), found.version);
  app.source = sourceOf(found.source);
  app.aliases = found.names;
  app.icon = found.icon;
  app.sharedProgram = found.sharedProgram;
  app.categories = found.categories;
  app.unanswered = found.unanswered;
  if (found.packageManager && found.package)
    app.package = SystemPackage{*found.packageManager, *found.package, found.packageProfile};
  app.protection = protection(app, system);
  // A system Flatpak nobody can be asked the password for is shown with its command, as a
  // package is, rather than offered for a removal that can only fail.
  if (!app.protection && app.source == AppSource::flatpakSystem && app.bundleID && !route.usable()) {
    app.protection = tr("Ostrel cannot ask for the administrator's password here: run sudo %1$@ yourself",
                        Flatpak::uninstallCommand(Flatpak::Installation::system, *app.bundleID));
  }
  return app;
}

// The largest install list read: one line per file installed, a few kilobytes.
constexpr std::size_t manifestLimit = 1 << 20;

// The files of Ostrel's own install that its menu entry is part of: the install puts the entry in
// "<prefix>/share/applications" and lists every file it put in the prefix in
// "<prefix>/lib/ostrel/install-manifest.txt" ("prefix <P>", then "file <path>" lines). Each listed
// file inside the prefix the list names, found in the prefix the entry lies in (a home reached
// through a link, a system root); nothing outside it. None when the app is no such install.
std::optional<std::vector<std::string>> ownInstallFiles(const InstalledApp& app) {
  if (!app.bundleID || asciiLowercase(*app.bundleID) != "dev.ostrel.app") return std::nullopt;
  const std::filesystem::path entry(app.path);
  const std::filesystem::path menu = entry.parent_path();
  if (entry.filename() != "dev.ostrel.app.desktop" || menu.filename() != "applications" ||
      menu.parent_path().filename() != "share")
    return std::nullopt;
  const std::filesystem::path prefix = menu.parent_path().parent_path();
  const auto text = SmallFile::read(prefix / "lib/ostrel/install-manifest.txt", manifestLimit);
  if (!text) return std::nullopt;
  std::optional<std::filesystem::path> written;
  std::vector<std::string> files;
  for (const std::string_view line : JsonLines::lines(*text)) {
    if (!written) {
      if (!line.starts_with("prefix /")) return std::nullopt;
      written = std::filesystem::path(line.substr(7)).lexically_normal();
      continue;
    }
    if (!line.starts_with("file /")) continue;
    const std::filesystem::path relative =
        std::filesystem::path(line.substr(5)).lexically_normal().lexically_relative(*written);
    if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
    files.push_back((prefix / relative).string());
  }
  if (files.empty()) return std::nullopt;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace

std::vector<InstalledApp> linuxApps(const std::string& home, const UserFiles& files) {
  std::vector<InstalledApp> apps;
  AdministratorRoute route;
  const std::string system = systemFolder();
  for (const LinuxApplication& found : LinuxApplications::installed(home, entryLocale(), files))
    apps.push_back(record(found, route, system));
  return apps;
}

std::optional<InstalledApp> readLinux(const std::string& path, const std::string& home) {
  const auto found = LinuxApplications::read(path, home, entryLocale());
  if (!found) return std::nullopt;
  AdministratorRoute route;
  return record(*found, route, systemFolder());
}

std::optional<std::string> removalCommand(const InstalledApp& app) {
  if (app.package)
    return SystemPackages::removalCommand(app.package->manager, app.package->name, app.package->profile);
  if (app.fromFlatpak() && app.bundleID) {
    return Flatpak::uninstallCommand(
        app.source == AppSource::flatpakUser ? Flatpak::Installation::user : Flatpak::Installation::system,
        *app.bundleID);
  }
  return std::nullopt;
}

std::int64_t appSize(const InstalledApp& app, std::shared_ptr<ScanCancellation> cancellation) {
  // Ostrel's own entry stands for all it installed.
  if (const auto files = ownInstallFiles(app)) {
    const TreeSize size = FS::size(*files, false);
    return std::max(size.bytes, size.allocated);
  }
  if (app.source == AppSource::package && app.package && app.package->manager == "snap")
    return SystemPackages::snapSize(app.package->name);
  if (app.source == AppSource::package && app.package && app.package->manager == "apt")
    return SystemPackages::dpkgSize(app.package->name);
  return bundleSize(app.path, std::move(cancellation));
}

std::set<std::string> runningApps(const std::vector<InstalledApp>& apps, const ProcessTable& processes,
                                  const PathResolver& resolve) {
  std::set<std::string> sandboxes;
  if (std::any_of(apps.begin(), apps.end(), [](const InstalledApp& app) { return app.fromFlatpak(); })) sandboxes = Flatpak::running();
  // Every executable as the table gives it and resolved, each once; an app runs when one of them
  // is its location or lies inside it.
  std::set<std::string> programs;
  if (std::any_of(apps.begin(), apps.end(), [](const InstalledApp& app) { return !app.fromFlatpak(); })) {
    for (const AgentProcess& process : processes.entries) {
      if (!process.executable) continue;
      programs.insert(*process.executable);
      programs.insert(resolve(*process.executable));
    }
  }
  const auto runsFrom = [&](const std::string& location) {
    if (programs.contains(location)) return true;
    const std::string below = location == "/" ? location : location + "/";
    const auto next = programs.lower_bound(below);
    return next != programs.end() && next->starts_with(below);
  };
  std::set<std::string> paths;
  for (const InstalledApp& app : apps) {
    const bool runs = app.fromFlatpak() ? app.bundleID && sandboxes.contains(*app.bundleID)
                                        : runsFrom(Guard::deletionLocation(app.path));
    if (runs) paths.insert(app.path);
  }
  return paths;
}

LinuxOrphanPlaces linuxOrphanPlaces(const std::string& home) {
  LinuxOrphanPlaces places;
  // As for an installed app's leftovers: never a place of the desktop or of many programs, nor
  // another file system mounted there.
  const std::optional<MountTable> mounts = MountTable::current();
  const UserFiles gate = UserFiles::ofRun(home);
  const auto takeable = [&](const std::string& path) {
    return gate.mayAsk(path) && !SharedPlaces::is(path, home) && !SharedPlaces::holdsMount(path, mounts);
  };
  // A program is known to be gone only where it could be seen: in the home, or in a folder
  // outside it that is there; never on a share. A drive not mounted now (/media/<user>/<drive>)
  // or a share that does not answer proves nothing.
  const auto seenGone = [&](const std::string& program) {
    if (!gate.mayAsk(program)) return false;
    if (program.starts_with(home + "/")) return true;
    const auto folder = gate.status(std::filesystem::path(program).parent_path().string());
    return folder && S_ISDIR(folder->st_mode);
  };
  const std::string sandboxes = home + "/.var/app";
  for (const std::string& name : FS::entryNames(sandboxes)) {
    const std::string path = sandboxes + "/" + name;
    if (isBundleID(name) && !isProtected(name) && takeable(path)) places.groups[name].push_back(path);
  }
  for (const std::string& folder :
       {LinuxApplications::entryFolder(home).string(),
        (SystemPaths::base(SystemPaths::Base::config, home) / "autostart").string()}) {
    for (const std::string& name : FS::entryNames(folder)) {
      if (!name.ends_with(".desktop")) continue;
      const std::string path = folder + "/" + name;
      const auto entry = DesktopEntry::read(path, "");
      if (!entry || !takeable(path)) continue;
      if (entry->flatpak) {
        if (isBundleID(*entry->flatpak) && !isProtected(*entry->flatpak))
          places.groups[*entry->flatpak].push_back(path);
        continue;
      }
      // Only a program named by its full path is known to be gone: a bare name may lie in any
      // folder of a search path.
      const auto program = entry->program(home, &gate);
      if (!program || !program->starts_with("/") || !seenGone(*program) || LinuxApplications::program(*entry, home))
        continue;
      if (entry->id.empty() || isProtected(entry->id)) continue;
      places.groups[entry->id].push_back(path);
      places.dangling.insert(entry->id);
    }
  }
  return places;
}

}  // namespace ostrel::AppUninstaller
