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

// `paths` without repeats and without a path inside another of them, in their order: a folder is
// measured once, with the outermost folder that holds it.
std::vector<std::string> outermost(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  const auto within = [](const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder.ends_with('/') ? folder : folder + "/");
  };
  for (const std::string& path : paths) {
    if (std::any_of(paths.begin(), paths.end(),
                    [&](const std::string& other) { return other != path && within(path, other); }))
      continue;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
  }
  return kept;
}

// Everything of the data root that no other spot names: other users, shared libraries, the
// system's variable data, other top-level folders.
std::vector<std::string> systemWidePaths(const std::string& home, const std::string& dataRoot,
                                         const std::string& userTemp, const std::vector<std::string>& taken) {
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
    if (skipped.contains(name)) continue;
    if (name == "Library") {
      add(childrenWithout(entry, [](const std::string& path) { return path.ends_with("/Developer"); }));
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

}  // namespace

std::string SpaceOverview::homebrewPrefix(const std::string& dataRoot, const std::string& home) {
  const std::string standard = underData(dataRoot, "home/linuxbrew/.linuxbrew");
  std::optional<std::string> brew;
  for (const std::string& candidate : {standard + "/bin/brew", home + "/.linuxbrew/bin/brew"}) {
    if (::access(candidate.c_str(), X_OK) == 0) {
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
      if (::access((folder + "/brew").c_str(), X_OK) == 0) brew = folder + "/brew";
    }
  }
  if (!brew) return standard;
  const auto result = CommandRunner::run(*brew, {"--prefix"}, std::nullopt, std::nullopt, 20, 4096, false);
  std::string prefix = result.status == 0 && !result.timedOut ? result.output : std::string();
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == ' ')) prefix.pop_back();
  struct stat status {};
  if (!prefix.starts_with('/') || ::stat(prefix.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return standard;
  return prefix;
}

std::vector<SpaceOverview::Spot> SpaceOverview::spots(const std::string& home, const std::string& dataRoot,
                                                      const std::string& userTemp,
                                                      const std::vector<std::string>& projectRoots,
                                                      const std::optional<std::string>& brewPrefix) {
  const std::string trash = home + "/.local/share/Trash";
  const std::string homebrew = brewPrefix.value_or(underData(dataRoot, "home/linuxbrew/.linuxbrew"));
  const std::string library = home + "/Library";
  // The user's cache folder (~/.cache) is measured with the other desktop's caches folder.
  const std::vector<std::string> caches =
      outermost({home + "/Library/Caches", SystemPaths::base(SystemPaths::Base::cache, home).native()});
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

  std::vector<std::string> homeTools;
  std::vector<std::string> homeOther;
  for (const std::string& entry : sortedChildren(home)) {
    const std::string name = PathText::lastComponent(entry);
    if (known.contains(name)) continue;
    (name.starts_with(".") ? homeTools : homeOther).push_back(home + "/" + name);
  }
  // Folders with rows of their own: the Trash in ~/.local/share, Homebrew, the caches, the
  // document, media and downloads folders.
  std::vector<std::string> elsewhere = {trash, homebrew};
  elsewhere.insert(elsewhere.end(), caches.begin(), caches.end());
  elsewhere.insert(elsewhere.end(), documentFolders.begin(), documentFolders.end());
  elsewhere.push_back(downloadFolder);
  // A folder before the folders inside it, so that leaving out the outer one drops them too.
  std::stable_sort(elsewhere.begin(), elsewhere.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  for (const std::string& folder : elsewhere) {
    homeTools = without(homeTools, folder);
    homeOther = without(homeOther, folder);
  }
  const std::vector<std::string> libraryOther = childrenWithout(library, [](const std::string& path) {
    static const std::set<std::string> named = {"Application Support", "Group Containers", "Containers",
                                                "Caches", "Developer"};
    return named.contains(PathText::lastComponent(path));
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

  return {
      {"apps",
       tr("Applications"),
       {SystemPaths::system("/Applications").string(), home + "/Applications"},
       8,
       std::nullopt,
       true,
       std::nullopt,
       true},
      {"app-data",
       tr("App data (Application Support, Containers)"),
       {home + "/Library/Application Support", home + "/Library/Containers",
        home + "/Library/Group Containers"},
       12,
       tr("chat history, app databases and caches; clear them inside each app, or remove what an uninstalled "
          "app "
          "left behind"),
       true,
       std::nullopt,
       true},
      {"projects", tr("Projects and source folders"), homeProjects, 12,
       tr("source files and build output together; scan build artifacts to find what can be regenerated"),
       true, std::nullopt, true},
      {"home-tools", tr("Tool and agent folders in your home (~/.codex, ~/.cache …)"), homeTools, 12,
       tr("AI agent sessions, toolchains and package caches; ostrel clean ai lists what can go"), false,
       std::nullopt, true},
      {"home-other", tr("Other folders in your home"), homeOther, 12, std::nullopt, false, std::nullopt,
       true},
      {"documents", tr("Documents, Desktop and media"), documents, 8, std::nullopt, true, std::nullopt, true},
      {"downloads", tr("Downloads"), downloads, 8, std::nullopt, true, std::nullopt, true},
      {"library-other", tr("Other Library folders (Mail, Messages, …)"), libraryOther, 8, std::nullopt, false,
       std::nullopt, true},
      {"caches", tr("Caches"), caches, 6, std::nullopt, true, std::nullopt, true},
      {"developer",
       tr("Xcode and simulators"),
       {home + "/Library/Developer", underData(dataRoot, "Library/Developer")},
       6,
       std::nullopt,
       true,
       "xcrun simctl delete unavailable",
       true},
      {"trash",
       tr("Trash"),
       {trash},
       0,
       std::nullopt,
       true,
       tr("Empty the Trash in Finder"),
       true},
      {"temp",
       tr("Temporary files"),
       temporary,
       6,
       tr("the system clears most of this itself; agents and build tools leave the rest"),
       true,
       std::nullopt,
       true},
      {"homebrew",
       "Homebrew",
       {homebrew},
       6,
       std::nullopt,
       true,
       "brew cleanup -s --prune=all",
       true},
      {"apple-assets",
       tr("Apple downloads (Siri, dictation, translation, Xcode and Apple Intelligence models)"), assets, 8,
       tr("macOS downloads these when a feature needs them; turning the feature off in System Settings "
          "removes them"),
       false, std::nullopt, false},
      {"system-data", tr("System-wide data (/Library, /private/var, other users)"),
       systemWidePaths(home, dataRoot, userTemp, taken), 8,
       tr("shared by every user; installers, system databases and logs live here"), false, std::nullopt,
       false},
  };
}

std::vector<std::string> SpaceOverview::projectRoots(const std::string& home) {
  struct stat homeStatus {};
  if (::stat(home.c_str(), &homeStatus) != 0) return {};
  std::vector<std::string> roots;
  for (const std::string& root : ScanOptions::defaultProjectRoots(home)) {
    struct stat status {};
    if (::stat(root.c_str(), &status) == 0 && status.st_dev == homeStatus.st_dev) roots.push_back(root);
  }
  return roots;
}

std::vector<std::string> SpaceOverview::otherTempFolders(const std::string& folders,
                                                         const std::string& mine) {
  struct stat own {};
  const bool ownKnown = ::stat(mine.c_str(), &own) == 0;
  std::vector<std::string> taken;
  for (const std::string& user : sortedChildren(folders)) {
    for (const std::string& folder : sortedChildren(user)) {
      struct stat status {};
      if (ownKnown && ::stat(folder.c_str(), &status) == 0 && status.st_dev == own.st_dev &&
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
