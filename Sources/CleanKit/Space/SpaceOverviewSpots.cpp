// The places the space overview measures (SpaceOverview::spots and its helpers).

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelL10n/L10n.h"
#include "AgentCore/Commands/CommandRunner.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace ostrel {
namespace {

std::vector<std::string> sortedChildren(const std::string& folder) {
  std::vector<std::string> children = FS::children(folder);
  std::sort(children.begin(), children.end());
  return children;
}

// A fixed path relative to the data root ("/" and an empty root give "/" + path).
std::string underData(const std::string& dataRoot, const std::string& relative) {
  return dataRoot.empty() || dataRoot == "/" ? "/" + relative : dataRoot + "/" + relative;
}

std::vector<std::string> childrenWithout(const std::string& folder,
                                         const std::function<bool(const std::string&)>& left) {
  std::vector<std::string> kept;
  for (std::string& child : sortedChildren(folder)) {
    if (!left(child)) kept.push_back(std::move(child));
  }
  return kept;
}

// `paths` with every path that is `excluded` or holds it replaced by its entries, down to the
// excluded one, which is left out: measuring "/var" beside "/var/tmp" would count it twice.
std::vector<std::string> without(const std::vector<std::string>& paths, const std::string& excluded) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (path == excluded) continue;
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    if (!excluded.starts_with(prefix)) {
      kept.push_back(path);
      continue;
    }
    for (std::string& inside : without(sortedChildren(path), excluded)) kept.push_back(std::move(inside));
  }
  return kept;
}

// Whether `path` is `folder` or lies inside it.
bool isOrInside(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder.ends_with('/') ? folder : folder + "/");
}

// `paths` without repeats and without a path inside another of them, in their order: a folder is
// measured once, with the outermost folder that holds it.
std::vector<std::string> outermost(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (std::any_of(paths.begin(), paths.end(),
                    [&](const std::string& other) { return other != path && isOrInside(path, other); }))
      continue;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
  }
  return kept;
}

// `paths` less what the folders of other rows hold: a path inside one of `others` is left out
// (that row measures it), and one that holds one of them is measured through its entries around it.
std::vector<std::string> apartFrom(std::vector<std::string> paths, std::vector<std::string> others) {
  std::erase_if(paths, [&](const std::string& path) {
    return std::any_of(others.begin(), others.end(),
                       [&](const std::string& other) { return isOrInside(path, other); });
  });
  std::stable_sort(others.begin(), others.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  for (const std::string& other : others) paths = without(paths, other);
  return paths;
}

// Everything of the data root that no other spot names: other users, shared libraries, the
// system's variable data, other top-level folders.
std::vector<std::string> systemWidePaths(const std::string& home, const std::string& dataRoot,
                                         const std::string& userTemp, const std::vector<std::string>& taken,
                                         bool linux) {
  static const std::set<std::string> skipped = {"Applications",
                                                "opt",
                                                "usr",
                                                "System",
                                                "Volumes",
                                                "dev",
                                                "home",
                                                "net",
                                                ".Spotlight-V100",
                                                ".fseventsd",
                                                ".DocumentRevisions-V100",
                                                ".TemporaryItems"};
  const std::string base = dataRoot.empty() ? "/" : dataRoot;
  const std::string homeName = PathText::lastComponent(home);
  std::vector<std::string> paths;
  const auto add = [&](std::vector<std::string> more) {
    for (std::string& path : more) paths.push_back(std::move(path));
  };
  const auto othersBesideHome = [&](const std::string& folder) {
    add(childrenWithout(folder,
                        [&](const std::string& path) { return PathText::lastComponent(path) == homeName; }));
  };
  for (const std::string& entry : sortedChildren(base)) {
    const std::string name = PathText::lastComponent(entry);
    // The home folder is measured by the home spots; the folder that holds it ("Users", or on
    // this system usually "home") holds the other users.
    if (entry == home) continue;
    if (entry == PathText::parent(home) && name != "Users") {
      othersBesideHome(entry);
      continue;
    }
    // On Linux "/home" holds the other users (the other desktop mounts network homes there), and
    // the system's programs in "/usr" have a row of their own.
    if (linux && name == "home") {
      paths.push_back(entry);
      continue;
    }
    if (skipped.contains(name)) continue;
    if (name == "Library") {
      // The developer folder is the Xcode row's, which Linux does not have.
      add(childrenWithout(entry,
                          [&](const std::string& path) { return !linux && path.ends_with("/Developer"); }));
    } else if (name == "Users") {
      othersBesideHome(entry);
    } else if (name == "private") {
      for (const std::string& inside : sortedChildren(entry)) {
        const std::string insideName = PathText::lastComponent(inside);
        if (insideName == "tmp") continue;
        if (insideName != "var") {
          paths.push_back(inside);
          continue;
        }
        for (const std::string& variable : sortedChildren(inside)) {
          const std::string variableName = PathText::lastComponent(variable);
          if (variableName == "vm") continue;
          if (variableName == "folders") {
            add(SpaceOverview::otherTempFolders(variable, userTemp));
          } else {
            paths.push_back(variable);
          }
        }
      }
    } else {
      paths.push_back(entry);
    }
  }
  add(childrenWithout(underData(dataRoot, "opt"),
                      [](const std::string& path) { return path.ends_with("/homebrew"); }));
  add(childrenWithout(underData(dataRoot, "System/Library"),
                      [](const std::string& path) { return path.ends_with("/AssetsV2"); }));
  add(childrenWithout(underData(dataRoot, "System"), [](const std::string& path) {
    return path.ends_with("/Library") || path.ends_with("/Volumes");
  }));
  std::vector<std::string> outerFirst = taken;
  std::stable_sort(outerFirst.begin(), outerFirst.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  for (const std::string& path : outerFirst) paths = without(paths, path);
  return paths;
}

// The system's temporary folders, measured as temporary files.
std::vector<std::string> systemTemp(const std::string& dataRoot) {
  return {underData(dataRoot, "tmp"), underData(dataRoot, "var/tmp")};
}

// Whether the system below the data root has the program among its own ("/usr/bin", "/bin").
bool systemHas(const std::string& dataRoot, const std::string& program) {
  for (const char* folder : {"usr/bin/", "bin/"}) {
    if (FS::files().executable(underData(dataRoot, folder + program))) return true;
  }
  return false;
}

// Whether the folder `path` names lies on the home folder's file system.
bool onFileSystemOf(const std::string& path, const std::string& home) {
  struct stat folder {};
  struct stat homeStatus {};
  return FS::statusOf(path, folder, true) && FS::statusOf(home, homeStatus, true) &&
         folder.st_dev == homeStatus.st_dev;
}

}  // namespace

std::string SpaceOverview::homebrewPrefix(const std::string& dataRoot, const std::string& home) {
  const std::string standard = underData(dataRoot, "home/linuxbrew/.linuxbrew");
  std::optional<std::string> brew;
  for (const std::string& candidate : {standard + "/bin/brew", home + "/.linuxbrew/bin/brew"}) {
    if (FS::files().executable(candidate)) {
      brew = candidate;
      break;
    }
  }
  if (!brew) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!brew && !folders.empty()) {
      const auto colon = folders.find(':');
      const std::string folder(folders.substr(0, colon));
      folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
      if (!folder.starts_with('/')) continue;
      if (FS::files().executable(folder + "/brew")) brew = folder + "/brew";
    }
  }
  if (!brew) return standard;
  const auto result = CommandRunner::run(*brew, {"--prefix"}, std::nullopt, std::nullopt, 20, 4096, false);
  std::string prefix = result.status == 0 && !result.timedOut ? result.output : std::string();
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == ' ')) prefix.pop_back();
  struct stat status {};
  if (!prefix.starts_with('/') || !FS::statusOf(prefix, status, true) || !S_ISDIR(status.st_mode))
    return standard;
  return prefix;
}

bool SpaceOverview::otherDesktopLayout() {
  return FS::isDirectory(SystemPaths::system("/System/Library").string());
}

std::vector<SpaceOverview::Spot> SpaceOverview::spots(const std::string& home, const std::string& dataRoot,
                                                      const std::string& userTemp,
                                                      const std::vector<std::string>& projectRoots,
                                                      const std::optional<std::string>& brewPrefix) {
  using Base = SystemPaths::Base;
  const bool linux = !otherDesktopLayout();
  const std::string trash = home + "/.local/share/Trash";
  const std::string homebrew = brewPrefix.value_or(underData(dataRoot, "home/linuxbrew/.linuxbrew"));
  const std::string library = home + "/Library";
  // The user's cache folder (~/.cache) is measured with the other desktop's caches folder.
  const std::vector<std::string> caches =
      outermost({home + "/Library/Caches", SystemPaths::base(Base::cache, home).native()});
  // The document and media folders where user-dirs.dirs puts them ("~/视频"), and the other
  // desktop's Movies; the downloads folder likewise. A folder inside another is measured with it.
  using Folder = SystemPaths::UserFolder;
  const auto userFolder = [&](Folder kind) { return SystemPaths::userFolder(kind, home).native(); };
  const std::vector<std::string> documentFolders =
      outermost({userFolder(Folder::documents), userFolder(Folder::desktop), home + "/Movies",
                 userFolder(Folder::music), userFolder(Folder::pictures), userFolder(Folder::videos)});
  const std::string downloadFolder = userFolder(Folder::download);
  std::vector<std::string> downloads = {downloadFolder};
  for (const std::string& folder : documentFolders) downloads = without(downloads, folder);
  const bool downloadsApart = !downloads.empty() && downloads.front() == downloadFolder;
  const std::vector<std::string> documents =
      downloadsApart ? without(documentFolders, downloadFolder) : documentFolders;
  std::vector<std::string> homeProjects;
  for (const std::string& root : projectRoots) {
    if (PathText::parent(root) == home) homeProjects.push_back(root);
  }
  std::set<std::string> known = {"Library", "Applications", ".Trash"};
  for (const std::string& root : homeProjects) known.insert(PathText::lastComponent(root));

  // App data: the other desktop's folders for it and, on Linux, the config and data folders and
  // the folders Flatpak apps (~/.var/app) and snaps (~/snap) keep theirs in. The user's Flatpak
  // installation in the data folder holds apps, not their data.
  const std::vector<std::string> libraryAppData = {home + "/Library/Application Support",
                                                   home + "/Library/Containers",
                                                   home + "/Library/Group Containers"};
  const std::string flatpakUser = (SystemPaths::base(Base::data, home) / "flatpak").native();
  std::vector<std::string> linuxAppData;
  if (linux) {
    linuxAppData = {SystemPaths::base(Base::config, home).native(),
                    SystemPaths::base(Base::data, home).native(), home + "/.var/app", home + "/snap"};
  }

  // Folders of the user's with rows of their own: the Trash in ~/.local/share, Homebrew, the
  // caches, the document, media and downloads folders.
  std::vector<std::string> userRows = {trash, homebrew};
  userRows.insert(userRows.end(), caches.begin(), caches.end());
  userRows.insert(userRows.end(), documentFolders.begin(), documentFolders.end());
  userRows.push_back(downloadFolder);
  std::vector<std::string> elsewhere = userRows;
  if (linux) {
    elsewhere.insert(elsewhere.end(), linuxAppData.begin(), linuxAppData.end());
    elsewhere.push_back(flatpakUser);
  }
  // A folder before the folders inside it, so that leaving out the outer one drops them too.
  std::stable_sort(elsewhere.begin(), elsewhere.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::vector<std::string> homeTools;
  std::vector<std::string> homeOther;
  for (const std::string& entry : sortedChildren(home)) {
    const std::string name = PathText::lastComponent(entry);
    if (known.contains(name)) continue;
    (name.starts_with(".") ? homeTools : homeOther).push_back(home + "/" + name);
  }
  for (const std::string& folder : elsewhere) {
    homeTools = without(homeTools, folder);
    homeOther = without(homeOther, folder);
  }
  std::vector<std::string> appData = libraryAppData;
  if (linux) {
    std::vector<std::string> folders = linuxAppData;
    folders.insert(folders.end(), libraryAppData.begin(), libraryAppData.end());
    std::vector<std::string> around = userRows;
    around.push_back(flatpakUser);
    appData = apartFrom(outermost(folders), around);
  }
  const std::vector<std::string> libraryOther = childrenWithout(library, [&](const std::string& path) {
    static const std::set<std::string> named = {"Application Support", "Group Containers", "Containers",
                                                "Caches"};
    const std::string name = PathText::lastComponent(path);
    return named.contains(name) || (!linux && name == "Developer");
  });
  const std::vector<std::string> assets = childrenWithout(
      underData(dataRoot, "System/Library/AssetsV2"),
      [](const std::string& path) { return path.find("SimulatorRuntime") != std::string::npos; });

  // The platform's per-user temporary folders where they exist, and the system's own; a per-user
  // folder inside a system one is measured with it.
  const std::vector<std::string> system = systemTemp(dataRoot);
  std::vector<std::string> temporary;
  const std::string userTempFolder = userTemp.ends_with('/') ? userTemp : userTemp + "/";
  for (const std::string& own :
       {userTempFolder + "T", userTempFolder + "C", underData(dataRoot, "private/tmp")}) {
    const bool inside = std::any_of(system.begin(), system.end(),
                                    [&](const std::string& folder) { return own.starts_with(folder + "/"); });
    if (!inside) temporary.push_back(own);
  }
  for (const std::string& folder : system) temporary.push_back(folder);
  std::vector<std::string> taken = system;
  // Homebrew, and the user's folders where they lie outside the home (the XDG variables of the
  // process's own home may put them anywhere).
  taken.insert(taken.end(), elsewhere.begin(), elsewhere.end());

  const Spot apps = {"apps",
                     tr("Applications"),
                     {SystemPaths::system("/Applications").string(), home + "/Applications"},
                     8,
                     std::nullopt,
                     true,
                     std::nullopt,
                     true};
  const Spot projects = {
      "projects",
      tr("Projects and source folders"),
      homeProjects,
      12,
      tr("source files and build output together; scan build artifacts to find what can be regenerated"),
      true,
      std::nullopt,
      true};
  const Spot tools = {
      "home-tools",
      tr("Tool and agent folders in your home (~/.codex, ~/.cache …)"),
      homeTools,
      12,
      tr("AI agent sessions, toolchains and package caches; ostrel clean ai lists what can go"),
      false,
      std::nullopt,
      true};
  const Spot other = {
      "home-other", tr("Other folders in your home"), homeOther, 12, std::nullopt, false, std::nullopt, true};
  const Spot media = {
      "documents", tr("Documents, Desktop and media"), documents, 8, std::nullopt, true, std::nullopt, true};
  const Spot download = {"downloads", tr("Downloads"), downloads, 8, std::nullopt, true, std::nullopt, true};
  const Spot libraryRest = {"library-other", tr("Other Library folders (Mail, Messages, …)"), libraryOther, 8,
                            std::nullopt, false, std::nullopt, true};
  const Spot cache = {"caches", tr("Caches"), caches, 6, std::nullopt, true, std::nullopt, true};
  const Spot bin = {"trash", tr("Trash"), {trash}, 0, std::nullopt, true, tr("Empty the Trash in Finder"),
                    true};
  const Spot temp = {"temp",
                     tr("Temporary files"),
                     temporary,
                     6,
                     tr("the system clears most of this itself; agents and build tools leave the rest"),
                     true,
                     std::nullopt,
                     true};
  const Spot brew = {"homebrew", "Homebrew", {homebrew}, 6, std::nullopt, true, "brew cleanup -s --prune=all",
                     true};
  const std::string appDataNote =
      tr("chat history, app databases and caches; clear them inside each app, or remove what an uninstalled "
         "app left behind");

  if (!linux) {
    return {
        apps,
        {"app-data", tr("App data (Application Support, Containers)"), appData, 12, appDataNote, true,
         std::nullopt, true},
        projects,
        tools,
        other,
        media,
        download,
        libraryRest,
        cache,
        {"developer",
         tr(otherDesktopOnly("Xcode and simulators")),
         {home + "/Library/Developer", underData(dataRoot, "Library/Developer")},
         6,
         std::nullopt,
         true,
         "xcrun simctl delete unavailable",
         true},
        bin,
        temp,
        brew,
        {"apple-assets",
         tr(otherDesktopOnly(
             "Apple downloads (Siri, dictation, translation, Xcode and Apple Intelligence models)")),
         assets, 8,
         tr(otherDesktopOnly("macOS downloads these when a feature needs them; turning the feature off in "
                             "System Settings removes them")),
         false, std::nullopt, false},
        {"system-data", tr("System-wide data (/Library, /private/var, other users)"),
         systemWidePaths(home, dataRoot, userTemp, taken, false), 8,
         tr("shared by every user; installers, system databases and logs live here"), false, std::nullopt,
         false},
    };
  }

  // Linux's system places, each measured in its row alone: the folders of the rows above (and the
  // home, wherever it lies) are left out of them.
  std::vector<std::string> around = userRows;
  around.insert(around.end(), temporary.begin(), temporary.end());
  around.push_back(home);
  const auto apart = [&](std::vector<std::string> paths) { return apartFrom(std::move(paths), around); };
  const auto exists = [](const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return FS::exists(path); });
  };
  const auto command = [&](const char* program, const char* line) {
    return systemHas(dataRoot, program) ? std::optional<std::string>(line) : std::nullopt;
  };
  // The system's programs, when on the home's file system: a system partition of its own is
  // counted whole by the volumes' rows.
  const std::string usr = underData(dataRoot, "usr");
  const std::vector<std::string> programs =
      onFileSystemOf(usr, home) ? apart({usr}) : std::vector<std::string>{};
  const std::string logFolder = underData(dataRoot, "var/log");
  const std::string cacheFolder = underData(dataRoot, "var/cache");
  const std::string flatpakSystem = underData(dataRoot, "var/lib/flatpak");
  const std::string snapd = underData(dataRoot, "var/lib/snapd");
  std::vector<std::string> flatpak = apart({flatpakSystem});
  for (std::string& path : apartFrom({flatpakUser}, userRows)) flatpak.push_back(std::move(path));
  const std::vector<std::string> snaps = apart({snapd});
  // Only where they are: "/var/lib" stays whole on a system without Flatpak or Snap.
  taken.push_back(home);
  for (const std::string& folder : {logFolder, cacheFolder, flatpakSystem, snapd}) {
    if (FS::exists(folder)) taken.push_back(folder);
  }

  std::vector<Spot> table = {
      apps,
      {"app-data", tr("App data (~/.config, ~/.local/share, ~/.var/app, ~/snap)"), appData, 12, appDataNote,
       true, std::nullopt, true},
      projects,
      tools,
      other,
      media,
      download,
  };
  if (FS::isDirectory(library)) table.push_back(libraryRest);
  for (const Spot& spot : {cache, bin, temp, brew}) table.push_back(spot);
  table.push_back(
      {"system", tr("Operating system and programs (/usr)"), programs, 6,
       tr("programs and libraries the package manager installed; uninstall what you no longer use "
          "with it"),
       true, command("apt-get", "sudo apt-get autoremove"), false});
  table.push_back(
      {"logs", tr("System logs and the journal (/var/log)"), apart({logFolder}), 6,
       tr("the system's logs and the systemd journal (/var/log/journal); the journal can be trimmed "
          "to a size of your choosing"),
       true, command("journalctl", "sudo journalctl --vacuum-size=500M"), false});
  table.push_back({"system-caches", tr("System caches and downloaded packages (/var/cache)"),
                   apart({cacheFolder}), 6,
                   tr("packages the package manager downloaded and the system's caches; they are fetched or "
                      "rebuilt again when needed"),
                   true, command("apt-get", "sudo apt-get clean"), false});
  if (exists(flatpak)) {
    table.push_back(
        {"flatpak", tr("Flatpak apps and runtimes"), flatpak, 2,
         tr("apps installed with Flatpak and the runtimes they share; runtimes no app uses any more "
            "can go"),
         false, command("flatpak", "flatpak uninstall --unused"), true});
  }
  if (exists(snaps)) {
    table.push_back({"snap", tr("Snap packages (/var/lib/snapd)"), snaps, 0,
                     tr("installed snaps and the older revisions snap keeps of each"), false,
                     command("snap", "sudo snap set system refresh.retain=2"), false});
  }
  table.push_back({"system-data", tr("System-wide data (/var, /etc, /opt, other users)"),
                   systemWidePaths(home, dataRoot, userTemp, taken, true), 8,
                   tr("shared by every user; system settings, services' data and other users' folders live "
                      "here"),
                   false, std::nullopt, false});
  return table;
}

std::vector<std::string> SpaceOverview::projectRoots(const std::string& home) {
  struct stat homeStatus {};
  if (!FS::statusOf(home, homeStatus, true)) return {};
  std::vector<std::string> roots;
  for (const std::string& root : ScanOptions::defaultProjectRoots(home)) {
    struct stat status {};
    if (FS::statusOf(root, status, true) && status.st_dev == homeStatus.st_dev) roots.push_back(root);
  }
  return roots;
}

std::vector<std::string> SpaceOverview::otherTempFolders(const std::string& folders,
                                                         const std::string& mine) {
  struct stat own {};
  const bool ownKnown = FS::statusOf(mine, own, true);
  std::vector<std::string> taken;
  for (const std::string& user : sortedChildren(folders)) {
    for (const std::string& folder : sortedChildren(user)) {
      struct stat status {};
      if (ownKnown && FS::statusOf(folder, status, true) && status.st_dev == own.st_dev &&
          status.st_ino == own.st_ino) {
        for (const std::string& entry : sortedChildren(folder)) {
          const std::string name = PathText::lastComponent(entry);
          if (name != "T" && name != "C" && name != "X") taken.push_back(entry);
        }
      } else {
        taken.push_back(folder);
      }
    }
  }
  return taken;
}

}  // namespace ostrel
