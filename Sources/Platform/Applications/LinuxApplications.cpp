#include "Platform/Applications/LinuxApplications.h"

#include "Platform/Applications/AppImage.h"
#include "Platform/Applications/ExecLine.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/LauncherGame.h"
#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/Applications/WineEntry.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"


#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace ostrel::LinuxApplications {
namespace {

namespace fs = std::filesystem;

// The data folders the menu reads when the session names none ($XDG_DATA_DIRS unset).
constexpr std::string_view defaultDataFolders = "/usr/local/share:/usr/share";
// The data folders other installers add to the session's $XDG_DATA_DIRS in its profile scripts,
// each as the system names it ("~/" for the home's): snapd's, the Nix profiles', Homebrew's.
constexpr std::array<std::string_view, 5> addedDataFolders = {
    "/var/lib/snapd/desktop", "~/.nix-profile/share", "/nix/var/nix/profiles/default/share",
    "/home/linuxbrew/.linuxbrew/share", "~/.linuxbrew/share"};
// Flatpak's exports, which the Flatpak listing reads from each deployment.
constexpr std::array<std::string_view, 2> flatpakExports = {"~/.local/share/flatpak/exports/share",
                                                            "/var/lib/flatpak/exports/share"};
constexpr std::array<std::string_view, 6> systemProgramFolders = {"/usr/local/bin", "/usr/bin", "/bin",
                                                                  "/usr/games",     "/snap/bin", "/usr/sbin"};
// The home's program folders a desktop session's search path holds (the login scripts of Debian
// and of rustup put them there).
constexpr std::array<std::string_view, 3> homeProgramFolders = {".local/bin", "bin", ".cargo/bin"};
constexpr std::array<std::string_view, 13> interpreterNames = {
    "node", "nodejs", "java", "env", "sh", "bash", "dash", "zsh", "ksh", "mksh", "csh", "tcsh", "fish"};
// clang-format off
constexpr std::array<std::string_view, 29> starterNames = {
    "nice", "ionice", "chrt", "taskset", "nohup", "setsid", "stdbuf", "unbuffer", "timeout", "catchsegv",
    "gamemoderun", "prime-run", "optirun", "primusrun", "pvkrun", "vglrun", "mangohud", "gamescope", "strangle",
    "obs-gamecapture", "firejail", "torsocks", "proxychains", "proxychains4", "xvfb-run", "systemd-run",
    "systemd-inhibit", "steam-run", "appimage-run"};
// clang-format on

using PathText::executableFile;
using PathText::reached;

// The files named "*.desktop" in a folder, sorted by name; none of a folder on a share left unasked.
std::vector<fs::path> entryFiles(const fs::path& folder, const UserFiles& files) {
  std::vector<fs::path> found;
  for (const std::string& name : files.names(folder.native()).value_or(std::vector<std::string>{})) {
    if (fs::path(name).extension() == ".desktop") found.push_back(folder / name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The entry in `file`, unless it leads onto a share left unasked.
std::optional<DesktopEntry> readEntry(const fs::path& file, std::string_view locale, const UserFiles& files) {
  if (!files.mayAsk(file.native())) return std::nullopt;
  return DesktopEntry::read(file, locale);
}

// The shown entries of a folder, sorted by file name so that the entries of one program come in
// the same order whatever order the folder lists them in.
std::vector<DesktopEntry> shownEntries(const fs::path& folder, std::string_view locale, const UserFiles& files) {
  std::vector<DesktopEntry> entries;
  for (const fs::path& file : entryFiles(folder, files)) {
    if (auto entry = readEntry(file, locale, files); entry && entry->shown()) entries.push_back(std::move(*entry));
  }
  return entries;
}

// The shown entries of Wine's folder of entries, sorted by path, their IDs the desktop's: "wine-"
// and the path below the folder with "-" for "/" ("wine-Programs-Zeta-Zeta").
std::vector<DesktopEntry> shownWindowsEntries(const fs::path& home, std::string_view locale, const UserFiles& files) {
  const fs::path folder = entryFolder(home) / "wine";
  std::vector<DesktopEntry> entries;
  for (const fs::path& file : windowsEntryFiles(home, files)) {
    auto entry = readEntry(file, locale, files);
    if (!entry || !entry->shown()) continue;
    std::string id = fs::path(file.lexically_relative(folder)).replace_extension().string();
    std::replace(id.begin(), id.end(), '/', '-');
    entry->id = "wine-" + id;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

void addName(LinuxApplication& app, const std::string& name) {
  if (name.empty() || name == app.name) return;
  if (std::find(app.names.begin(), app.names.end(), name) == app.names.end()) app.names.push_back(name);
}

// ASCII letters of both alike in either case.
bool sameProgramName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The names of a program that an entry's ID may give: its file name, without its extension, an
// AppImage's name.
std::vector<std::string> programNames(const std::vector<fs::path>& programs, const std::optional<std::string>& appImageName) {
  std::vector<std::string> names;
  for (const fs::path& program : programs) {
    names.push_back(program.filename().string());
    names.push_back(program.stem().string());
  }
  if (appImageName) names.push_back(*appImageName);
  return names;
}

// The main entry of an application several entries start, when one is: the one whose ID is a
// program's name (for a reverse-domain ID its last piece: "org.example.Zeta" for zeta), the names
// tried in order, else the first whose Exec is the program alone. A second entry that starts the
// program with other settings ("zeta-safe.desktop") does not name it; a launcher's entries, each
// giving it a game, have none.
const DesktopEntry* mainEntry(const std::vector<const DesktopEntry*>& entries, const std::vector<std::string>& names,
                              const fs::path& home) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const auto namedByID = [&](const DesktopEntry* entry) {
      const std::string_view id = entry->id;
      const std::string_view last = id.substr(id.rfind('.') == std::string_view::npos ? 0 : id.rfind('.') + 1);
      return sameProgramName(id, name) || sameProgramName(last, name);
    };
    if (const auto found = std::find_if(entries.begin(), entries.end(), namedByID); found != entries.end())
      return *found;
  }
  const auto alone = std::find_if(entries.begin(), entries.end(),
                                  [&](const DesktopEntry* entry) { return entry->startsProgramAlone(home); });
  return alone != entries.end() ? *alone : nullptr;
}

void addCategories(LinuxApplication& app, const std::vector<std::string>& categories) {
  for (const std::string& category : categories) {
    if (std::find(app.categories.begin(), app.categories.end(), category) == app.categories.end())
      app.categories.push_back(category);
  }
}

// What the entries that start an application's programs add to it (`entries` not empty, in file
// name order): its name, identifier and version from the main entry (else the first), the others'
// names as names its files may be kept under, and what they say it is.
void takeEntries(LinuxApplication& app, const std::vector<const DesktopEntry*>& entries,
                 const std::vector<fs::path>& programs, const fs::path& home,
                 const std::optional<std::string>& appImageName = std::nullopt) {
  const DesktopEntry* found = mainEntry(entries, programNames(programs, appImageName), home);
  const DesktopEntry& main = found ? *found : *entries.front();
  app.name = main.localizedName;
  if (!main.id.empty()) app.identifier = main.id;
  if (main.version) app.version = main.version;
  app.icon = main.icon;
  for (const DesktopEntry* entry : entries) {
    app.entries.push_back(entry->path);
    addName(app, entry->name);
    addName(app, entry->id);
    if (entry->windowClass) addName(app, *entry->windowClass);
    addCategories(app, entry->categories);
  }
  for (const fs::path& program : programs) addName(app, program.filename().string());
  if (appImageName) addName(app, *appImageName);
}

// The interpreter in the home a script's first line names ("#!/home/me/miniconda3/bin/python3.11"),
// resolved; none for a program without one, one of the system's or one found through the search
// path ("#!/usr/bin/env python3").
std::optional<fs::path> scriptInterpreter(const fs::path& program, const fs::path& home, const fs::path& realHome,
                                          const UserFiles& files) {
  if (!files.mayAsk(program.native())) return std::nullopt;
  const auto start = SmallFile::head(program, 512);
  if (!start || !start->starts_with("#!")) return std::nullopt;
  const std::string line = start->substr(2, start->find('\n') == std::string::npos ? std::string::npos : start->find('\n') - 2);
  const size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos) return std::nullopt;
  const size_t to = line.find_first_of(" \t\r", from);
  const fs::path interpreter = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  if (!PathText::inside(interpreter, home) && !PathText::inside(interpreter, realHome)) return std::nullopt;
  return reached(interpreter, files);
}

// `real`, found with links resolved, written below the home as the home is written when it lies
// there: a home reached through a link (a home folder that links to another disk) then gives a
// place the same spelling as every other path of the home, so that nothing lists it twice.
std::string writtenInHome(const fs::path& real, const fs::path& home, const fs::path& realHome) {
  if (home == realHome || !PathText::inside(real, realHome)) return real.string();
  return (home / real.lexically_relative(realHome)).string();
}

// The program of an entry Distrobox exported from a container ("distrobox-enter -n ubuntu --
// gimp-2.10 %U", "distrobox enter …"): Distrobox's, found as `find` finds it, else as written.
// None for any other entry.
std::optional<fs::path> distroboxProgram(const DesktopEntry& entry, const fs::path& home, const UserFiles& files) {
  const auto command = entry.command(home, &files);
  if (!command || command->empty()) return std::nullopt;
  const std::string name = fs::path(command->front()).filename().string();
  if (name != "distrobox-enter" && !(name == "distrobox" && command->size() > 1 && (*command)[1] == "enter"))
    return std::nullopt;
  if (auto found = find(command->front(), home, files)) return found;
  return fs::path(command->front());
}

// One application of an entry whose program is no application's own: the entry is what it takes.
LinuxApplication entryApplication(const DesktopEntry& entry, const fs::path& program) {
  LinuxApplication app;
  app.source = LinuxApplication::Source::home;
  app.path = entry.path;
  app.name = entry.localizedName;
  if (!entry.id.empty()) app.identifier = entry.id;
  app.version = entry.version;
  app.icon = entry.icon;
  app.entries = {entry.path};
  addName(app, entry.name);
  addName(app, entry.id);
  if (entry.windowClass) addName(app, *entry.windowClass);
  addCategories(app, entry.categories);
  app.sharedProgram = program.string();
  return app;
}

// A Windows program: the entries that start it, named by the one named after its folder in its
// prefix (not "Uninstall Zeta"), else by the first; Wine's program stays.
LinuxApplication windowsApplication(const std::vector<const DesktopEntry*>& entries, const fs::path& wine,
                                    const std::optional<fs::path>& folder) {
  const auto namesFolder = [&](const DesktopEntry* entry) {
    return folder && ProgramFolder::namedAfter(folder->filename().string(), {entry->name});
  };
  const auto named = std::find_if(entries.begin(), entries.end(), namesFolder);
  const DesktopEntry& main = named != entries.end() ? **named : *entries.front();
  LinuxApplication app = entryApplication(main, wine);
  for (const DesktopEntry* entry : entries) {
    if (entry == &main) continue;
    app.entries.push_back(entry->path);
    addName(app, entry->name);
    if (entry->windowClass) addName(app, *entry->windowClass);
    addCategories(app, entry->categories);
  }
  return app;
}

std::vector<LinuxApplication> flatpaks(const fs::path& home, std::string_view locale, const UserFiles& files) {
  std::vector<LinuxApplication> apps;
  for (const auto installation : {Flatpak::Installation::user, Flatpak::Installation::system}) {
    for (const Flatpak::Deployment& deployment : Flatpak::deployments(installation, home, files)) {
      LinuxApplication app;
      app.source = installation == Flatpak::Installation::user ? LinuxApplication::Source::flatpakUser
                                                               : LinuxApplication::Source::flatpakSystem;
      app.path = deployment.appFolder.string();
      app.identifier = deployment.id;
      Flatpak::AppStream appStream = Flatpak::appStream(deployment, files);
      app.version = std::move(appStream.version);
      const auto entry = readEntry(Flatpak::exportedEntry(deployment), locale, files);
      if (entry) app.icon = entry->icon;
      if (entry) addCategories(app, entry->categories);
      addCategories(app, appStream.categories);
      if (entry && !entry->localizedName.empty()) {
        app.name = entry->localizedName;
        addName(app, entry->name);
      } else {
        app.name = deployment.id.substr(deployment.id.rfind('.') + 1);
      }
      apps.push_back(std::move(app));
    }
  }
  return apps;
}

// The home's programs and AppImages: the AppImages of the AppImage folders first, each with the
// entries that start it, then the other programs the home's entries start.
std::vector<LinuxApplication> homePrograms(const fs::path& home, std::string_view locale, const UserFiles& files) {
  const fs::path realHome = reached(home, files);
  const fs::path flatpakFolder = reached(Flatpak::folder(Flatpak::Installation::user, home), files);
  std::vector<LinuxApplication> appImages;
  std::vector<fs::path> appImageFiles;  // each AppImage's file, links resolved
  std::map<fs::path, size_t> appImageAt;
  for (const fs::path& folder : appImageFolders(home)) {
    std::vector<fs::path> found;
    for (const std::string& name : files.names(folder.native()).value_or(std::vector<std::string>{})) {
      if (!name.starts_with(".") && AppImage::is(folder / name, files)) found.push_back(folder / name);
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) {
      const fs::path real = reached(file, files);
      if (appImageAt.contains(real)) continue;
      LinuxApplication app;
      app.source = LinuxApplication::Source::appImage;
      app.path = file.string();
      const AppImage::FileName fromName = AppImage::fromFileName(file.filename().string());
      app.name = fromName.name;
      app.version = fromName.version;
      appImageAt[real] = appImages.size();
      appImageFiles.push_back(real);
      appImages.push_back(std::move(app));
    }
  }

  // Programs started by the home's entries, in entry order.
  struct Started {
    fs::path program;
    std::vector<const DesktopEntry*> entries;
    bool shared = false;
    std::optional<fs::path> folder;  // where it is placed, when it may be an application's own
    bool appImage = false;           // an AppImage no AppImage folder holds
  };
  const std::vector<DesktopEntry> entries = shownEntries(entryFolder(home), locale, files);
  std::vector<fs::path> appImagePaths;  // as the AppImage folders list them
  for (const LinuxApplication& app : appImages) appImagePaths.emplace_back(app.path);
  std::vector<Started> started;
  std::map<fs::path, size_t> startedAt;
  std::vector<std::vector<const DesktopEntry*>> appImageEntries(appImages.size());
  // Windows programs: the entries that start one (its program folder in its prefix, else the
  // entry itself), with Wine's program.
  struct Windows {
    std::vector<const DesktopEntry*> entries;
    fs::path wine;
    std::optional<fs::path> folder;
  };
  std::vector<std::pair<WineEntry::Start, const DesktopEntry*>> windowsStarts;
  std::vector<fs::path> winePrograms;
  const auto windowsProgram = [&](const DesktopEntry& entry) {
    auto start = WineEntry::start(entry, home);
    if (!start) return false;
    const auto wine = findProgram(start->wine, home, files);
    if (!wine) return false;
    windowsStarts.emplace_back(std::move(*start), &entry);
    winePrograms.push_back(*wine);
    return true;
  };
  // Games started through their launcher: each entry with the launcher's program.
  std::vector<std::pair<const DesktopEntry*, fs::path>> games;
  // Entries whose program lies on a share that does not answer: each is listed as its entry, the
  // program left unasked ("not measured"), never taken for gone.
  std::vector<std::pair<const DesktopEntry*, fs::path>> unanswered;
  // Entries exported from a Distrobox container, with Distrobox's program.
  std::vector<std::pair<const DesktopEntry*, fs::path>> boxed;
  for (const DesktopEntry& entry : entries) {
    if (windowsProgram(entry)) continue;
    if (auto distrobox = distroboxProgram(entry, home, files)) {
      boxed.emplace_back(&entry, std::move(*distrobox));
      continue;
    }
    const auto real = program(entry, home, files);
    if (real && !files.mayAsk(real->native())) {
      unanswered.emplace_back(&entry, *real);
      continue;
    }
    // A game started through its launcher, wherever the launcher lies (the system's Steam, a
    // Flatpak's Lutris, Heroic through xdg-open).
    if (real && LauncherGame::mentionsGame(*entry.exec) && executableFile(*real, files)) {
      if (const auto command = entry.command(home, &files); command && LauncherGame::startsGame(*command)) {
        games.emplace_back(&entry, *real);
        continue;
      }
    }
    // What Exec names must be a program: "~/.bashrc" or a keyring file makes no application.
    if (!real || !PathText::inside(*real, realHome) || PathText::inside(*real, flatpakFolder) ||
        !executableFile(*real, files))
      continue;
    if (const auto known = appImageAt.find(*real); known != appImageAt.end()) {
      appImageEntries[known->second].push_back(&entry);
      continue;
    }
    if (const auto wrapped = wrappedAppImage(*real, appImagePaths, home, files)) {
      appImageEntries[*wrapped].push_back(&entry);
      continue;
    }
    if (const auto [at, added] = startedAt.try_emplace(*real, started.size()); added) {
      started.push_back({*real, {&entry}, false, std::nullopt, AppImage::is(*real, files)});
    } else {
      started[at->second].entries.push_back(&entry);
    }
  }

  const std::vector<DesktopEntry> wineEntries = shownWindowsEntries(home, locale, files);
  for (const DesktopEntry& entry : wineEntries) windowsProgram(entry);
  // Each program folder is one application; folders are known only once every entry is read.
  std::vector<Windows> windows;
  std::map<std::string, size_t> windowsAt;
  const auto windowsFolders = WineEntry::programFolders(windowsStarts);
  for (size_t at = 0; at < windowsStarts.size(); ++at) {
    const DesktopEntry& entry = *windowsStarts[at].second;
    const auto& folder = windowsFolders[at];
    if (const auto [known, added] = windowsAt.try_emplace(folder ? folder->string() : entry.path, windows.size()); added) {
      windows.push_back({{&entry}, winePrograms[at], folder});
    } else {
      windows[known->second].entries.push_back(&entry);
    }
  }

  for (size_t at = 0; at < appImages.size(); ++at) {
    if (appImageEntries[at].empty()) continue;
    LinuxApplication& app = appImages[at];
    const fs::path file(app.path);
    takeEntries(app, appImageEntries[at], {appImageFiles[at]}, home,
                AppImage::fromFileName(file.filename().string()).name);
  }

  // Every program the home's entries start, AppImages included, and the interpreters their
  // scripts run on: a folder holding another's is no program's own, and such an interpreter is no
  // application's own.
  std::set<fs::path> startedPrograms;
  std::set<fs::path> runOn;
  std::map<fs::path, fs::path> interpreterOf;
  for (const auto& [appImage, index] : appImageAt) startedPrograms.insert(appImage);
  for (const auto& [entry, launcher] : games) {
    if (PathText::inside(launcher, realHome)) startedPrograms.insert(launcher);
  }
  for (const Started& one : started) {
    startedPrograms.insert(one.program);
    if (const auto interpreter = scriptInterpreter(one.program, home, realHome, files);
        interpreter && *interpreter != one.program) {
      runOn.insert(*interpreter);
      interpreterOf[one.program] = *interpreter;
    }
  }
  startedPrograms.insert(runOn.begin(), runOn.end());
  const ProgramFolder::Finder folders(realHome, std::move(startedPrograms), files);

  // Which programs are no one application's own, and where the others are placed.
  std::map<fs::path, std::vector<size_t>> placedIn;  // folder -> indexes in `started`, in order
  for (size_t at = 0; at < started.size(); ++at) {
    Started& one = started[at];
    if (one.appImage) continue;
    const auto interpreterWord = [&](const DesktopEntry* entry) {
      return interpreter(fs::path(entry->program(home, &files).value_or("")).filename().string());
    };
    one.shared = interpreter(one.program.filename().string()) || runOn.contains(one.program) ||
                 std::any_of(one.entries.begin(), one.entries.end(), interpreterWord) ||
                 (one.entries.size() > 1 && !mainEntry(one.entries, programNames({one.program}, std::nullopt), home));
    if (!one.shared) one.folder = folders.placed(one.program);
    // A tarball's entry that finds its program beside its own file: the folder it was unpacked to.
    const auto givesEntryFile = [](const DesktopEntry* entry) {
      return entry->exec && entry->exec->find("%k") != std::string::npos;
    };
    if (!one.shared && !one.folder && std::any_of(one.entries.begin(), one.entries.end(), givesEntryFile))
      one.folder = folders.unpacked(one.program);
    if (one.folder) placedIn[*one.folder].push_back(at);
  }
  // The folders that are their programs' own installation: one application each.
  std::map<fs::path, std::vector<size_t>> owned;
  for (const auto& [folder, indexes] : placedIn) {
    std::vector<fs::path> programs;
    std::vector<std::string> names;
    for (const size_t at : indexes) {
      const Started& one = started[at];
      programs.push_back(one.program);
      // The file its script runs on, when it lies in the folder too, is the folder's own.
      if (const auto found = interpreterOf.find(one.program);
          found != interpreterOf.end() && PathText::inside(found->second, folder))
        programs.push_back(found->second);
      names.push_back(one.program.filename().string());
      for (const DesktopEntry* entry : one.entries) {
        names.push_back(entry->name);
        names.push_back(entry->id);
        if (entry->windowClass) names.push_back(*entry->windowClass);
      }
    }
    if (folders.owns(folder, programs, names)) owned[folder] = indexes;
  }

  std::vector<LinuxApplication> programs;
  std::set<fs::path> made;
  for (const Started& one : started) {
    if (one.appImage) {
      LinuxApplication app;
      app.source = LinuxApplication::Source::appImage;
      app.path = writtenInHome(one.program, home, realHome);
      const AppImage::FileName fromName = AppImage::fromFileName(one.program.filename().string());
      app.version = fromName.version;
      takeEntries(app, one.entries, {one.program}, home, fromName.name);
      appImages.push_back(std::move(app));
      continue;
    }
    const auto folder = one.folder ? owned.find(*one.folder) : owned.end();
    if (folder == owned.end()) {
      // No application's own: each entry that starts it is one.
      for (const DesktopEntry* entry : one.entries) programs.push_back(entryApplication(*entry, one.program));
      continue;
    }
    if (!made.insert(folder->first).second) continue;
    std::vector<const DesktopEntry*> all;
    std::vector<fs::path> placedPrograms;
    for (const size_t at : folder->second) {
      all.insert(all.end(), started[at].entries.begin(), started[at].entries.end());
      placedPrograms.push_back(started[at].program);
    }
    // The program the folder is named after names the application ("blender", not
    // "blender-softwaregl", in "blender-4.1.1-linux-x64").
    std::stable_partition(placedPrograms.begin(), placedPrograms.end(), [&](const fs::path& program) {
      return ProgramFolder::namedAfter(folder->first.filename().string(), {program.filename().string()});
    });
    std::sort(all.begin(), all.end(), [](const DesktopEntry* a, const DesktopEntry* b) { return a->path < b->path; });
    LinuxApplication app;
    app.source = LinuxApplication::Source::home;
    takeEntries(app, all, placedPrograms, home);
    app.path = writtenInHome(folder->first, home, realHome);
    programs.push_back(std::move(app));
  }
  // A game is its entry: the launcher and its library stay.
  for (const auto& [entry, launcher] : games) programs.push_back(entryApplication(*entry, launcher));
  for (const Windows& program : windows) programs.push_back(windowsApplication(program.entries, program.wine, program.folder));
  // A container's entry is its entry alone: the container and the home it shares stay.
  for (const auto& [entry, distrobox] : boxed) programs.push_back(entryApplication(*entry, distrobox));
  for (const auto& [entry, program] : unanswered) {
    LinuxApplication app = entryApplication(*entry, program);
    app.unanswered = {program.string()};
    programs.push_back(std::move(app));
  }
  appImages.insert(appImages.end(), std::make_move_iterator(programs.begin()),
                   std::make_move_iterator(programs.end()));
  return appImages;
}

// A Nix profile whose share is a data folder of the menu: where it lies (in the home, or below the
// system root), how a command names it (none for the user's own, which nix acts on unnamed), and,
// once looked at in a listing, the tool that manages it.
struct NixProfile {
  fs::path folder;
  std::optional<std::string> named;
  std::optional<std::string> manager;

  const std::string& managerOf(const UserFiles& files) {
    // A profile `nix profile` manages keeps a manifest.json; nix-env's keeps manifest.nix.
    if (!manager) manager = files.status((folder / "manifest.json").native()) ? "nix" : "nix-env";
    return *manager;
  }
};

struct ProfilePackage {
  std::string manager;
  std::string name;
  std::optional<std::string> profile;
};

// How the package a menu entry of a data folder came in is removed, from where the entry leads
// (its links followed by their text): a Nix store path ("/nix/store/<hash>-gimp-2.10.36/…") of the
// profile whose share the data folder is (`nix`; none for a data folder that is no profile a
// command changes, as NixOS's system profile), or Homebrew's cellar ("…/Cellar/<formula>/<version>/…").
// None for anything else.
std::optional<ProfilePackage> profilePackage(const fs::path& entry, NixProfile* nix, const UserFiles& files) {
  const std::string reached = files.resolved(entry.native()).value_or(entry.native());
  const auto componentAfter = [&](std::string_view marker) -> std::optional<std::string> {
    const size_t at = reached.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + marker.size();
    return reached.substr(from, reached.find('/', from) - from);
  };
  if (const auto store = componentAfter("/nix/store/")) {
    const auto name = SystemPackages::nixName(*store);
    if (!name || nix == nullptr) return std::nullopt;
    return ProfilePackage{nix->managerOf(files), *name, nix->named};
  }
  if (const auto formula = componentAfter("/Cellar/"); formula && SystemPackages::isCommandWord(*formula))
    return ProfilePackage{"brew", *formula, std::nullopt};
  return std::nullopt;
}

std::vector<LinuxApplication> packages(const fs::path& home, std::string_view locale, const UserFiles& files) {
  std::vector<LinuxApplication> apps;
  std::set<std::string> systemNames;
  std::set<std::string> seen;  // the entries' IDs: the first data folder that has one is the menu's
  const fs::path root = SystemPaths::root();
  const fs::path snapd = SystemPaths::system("/var/lib/snapd/desktop");
  std::array<NixProfile, 2> nixProfiles = {
      NixProfile{home / ".nix-profile", std::nullopt, std::nullopt},
      NixProfile{SystemPaths::system(SystemPackages::nixDefaultProfile),
                 std::string(SystemPackages::nixDefaultProfile), std::nullopt}};
  for (const fs::path& data : dataFolders(home)) {
    const bool snaps = data == snapd;
    const auto profile = std::find_if(nixProfiles.begin(), nixProfiles.end(), [&](const NixProfile& nix) {
      return (nix.folder / "share").lexically_normal() == data;
    });
    NixProfile* nix = profile == nixProfiles.end() ? nullptr : &*profile;
    const bool system = !PathText::inside(data, home);
    for (const DesktopEntry& entry : shownEntries(data / "applications", locale, files)) {
      if (!seen.insert(entry.id).second) continue;
      LinuxApplication app;
      app.source = LinuxApplication::Source::package;
      app.path = entry.path;
      app.name = entry.localizedName;
      app.identifier = entry.id;
      app.icon = entry.icon;
      addName(app, entry.name);
      addName(app, entry.id);
      if (const auto started = entry.program({}, &files)) addName(app, fs::path(*started).filename().string());
      addCategories(app, entry.categories);
      if (snaps) {
        std::string snap = entry.snapInstance.value_or(entry.id.substr(0, entry.id.find('_')));
        if (SystemPackages::isPackageName(snap)) {
          app.packageManager = "snap";
          app.package = snap;
        }
      } else if (auto package = profilePackage(entry.path, nix, files)) {
        app.packageManager = std::move(package->manager);
        app.package = std::move(package->name);
        app.packageProfile = std::move(package->profile);
      } else if (system) {
        systemNames.insert("/" + fs::path(entry.path).lexically_relative(root).string());
      }
      apps.push_back(std::move(app));
    }
  }
  const auto owners = SystemPackages::dpkgOwners(systemNames, files);
  for (LinuxApplication& app : apps) {
    if (app.packageManager) continue;
    const std::string named = "/" + fs::path(app.path).lexically_relative(root).string();
    if (const auto owner = owners.find(named); owner != owners.end() && SystemPackages::isPackageName(owner->second)) {
      app.packageManager = "apt";
      app.package = owner->second;
    }
  }
  return apps;
}

}  // namespace

std::vector<fs::path> dataFolders(std::string_view variable, const fs::path& home) {
  std::vector<fs::path> folders;
  const fs::path homeData = SystemPaths::base(SystemPaths::Base::data, home).lexically_normal();
  const auto place = [&](std::string_view written) {
    if (written.starts_with("~/")) return (home / written.substr(2)).lexically_normal();
    // The home's own folders as they are; the system's below its root.
    if (PathText::inside(written, home) || fs::path(written) == home) return fs::path(written).lexically_normal();
    return SystemPaths::system(written).lexically_normal();
  };
  std::vector<fs::path> exports;
  for (const std::string_view written : flatpakExports) exports.push_back(place(written));
  const auto add = [&](std::string_view written) {
    if (!written.starts_with('/') && !written.starts_with("~/")) return;
    fs::path folder = place(written);
    if (folder.filename().empty()) folder = folder.parent_path();
    // The home's data folder is read with the home's programs; Flatpak's exports with the Flatpaks.
    if (folder == homeData || PathText::inside(folder, homeData) || folder == home.lexically_normal()) return;
    if (std::find(exports.begin(), exports.end(), folder) != exports.end()) return;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  };
  const std::string_view listed = variable.empty() ? defaultDataFolders : variable;
  for (size_t at = 0; at <= listed.size();) {
    size_t end = listed.find(':', at);
    if (end == std::string_view::npos) end = listed.size();
    add(listed.substr(at, end - at));
    at = end + 1;
  }
  for (const std::string_view written : addedDataFolders) add(written);
  return folders;
}

std::vector<fs::path> dataFolders(const fs::path& home) {
  // The session's variable speaks of its own home only.
  const char* variable = SystemPaths::environmentDescribes(home) ? std::getenv("XDG_DATA_DIRS") : nullptr;
  return dataFolders(variable != nullptr ? variable : "", home);
}

std::vector<fs::path> appImageFolders(const fs::path& home) {
  return {home / "Applications", home / ".local/bin", home / "Apps"};
}

fs::path entryFolder(const fs::path& home) {
  return SystemPaths::base(SystemPaths::Base::data, home) / "applications";
}

std::vector<fs::path> windowsEntryFiles(const fs::path& home) {
  return windowsEntryFiles(home, UserFiles::ofRun(home.native()));
}

std::vector<fs::path> windowsEntryFiles(const fs::path& home, const UserFiles& files) {
  std::vector<fs::path> found;
  // Each folder with its depth below Wine's folder; links to folders are not followed.
  std::vector<std::pair<fs::path, int>> folders = {{entryFolder(home) / "wine", 1}};
  while (!folders.empty()) {
    const auto [folder, depth] = folders.back();
    folders.pop_back();
    const auto entries = files.entries(folder.native());
    for (const UserFiles::Entry& entry : entries.value_or(std::vector<UserFiles::Entry>{})) {
      const fs::path path = folder / entry.name;
      if (path.extension() == ".desktop") found.push_back(path);
      if (entry.isFolder && depth < windowsEntryDepth) folders.emplace_back(path, depth + 1);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<fs::path> find(const std::string& word, const fs::path& home) {
  return find(word, home, UserFiles::ofRun(home.native()));
}

std::optional<fs::path> find(const std::string& word, const fs::path& home, const UserFiles& files) {
  std::vector<fs::path> candidates;
  if (word.starts_with("/")) {
    // A path in the home is the home's; any other names a file of the system.
    candidates.push_back(PathText::inside(word, home) ? fs::path(word) : SystemPaths::system(word));
  } else if (!word.empty() && word.find('/') == std::string::npos) {
    for (const std::string_view folder : homeProgramFolders) candidates.push_back(home / folder / word);
    for (const std::string_view folder : systemProgramFolders) candidates.push_back(SystemPaths::system(folder) / word);
  }
  // A candidate on a share that does not answer may be there: it is what was found when no
  // other candidate is.
  std::optional<fs::path> unasked;
  for (const fs::path& candidate : candidates) {
    if (!files.mayAsk(candidate.native())) {
      if (!unasked) unasked = reached(candidate, files);
      continue;
    }
    if (files.status(candidate.native())) return reached(candidate, files);
  }
  return unasked;
}

std::optional<fs::path> findProgram(const std::string& word, const fs::path& home) {
  return findProgram(word, home, UserFiles::ofRun(home.native()));
}

std::optional<fs::path> findProgram(const std::string& word, const fs::path& home, const UserFiles& files) {
  auto found = find(word, home, files);
  if (found && files.mayAsk(found->native()) && !executableFile(*found, files)) return std::nullopt;
  return found;
}

std::optional<fs::path> program(const DesktopEntry& entry, const fs::path& home) {
  return program(entry, home, UserFiles::ofRun(home.native()));
}

std::optional<fs::path> program(const DesktopEntry& entry, const fs::path& home, const UserFiles& files) {
  // The command is worked out once: its first word is what DesktopEntry::program gives.
  const auto words = entry.command(home, &files);
  if (!words) return std::nullopt;
  const std::optional<std::string> first = ExecLine::pathWord(words->front());
  if (!first || first->empty()) return std::nullopt;
  auto found = find(*first, home, files);
  // A program of the system that only starts the next one: the first word after it that names an
  // executable file ("nice -n 10 game": not "-n", not "10"). The home's resolved path is needed
  // only then.
  std::optional<fs::path> realHome;
  const auto inHome = [&](const fs::path& path) {
    if (PathText::inside(path, home)) return true;
    if (!realHome) realHome = reached(home, files);
    return PathText::inside(path, *realHome);
  };
  std::size_t at = 0;
  while (found && starter(found->filename().string()) && !inHome(*found)) {
    std::optional<fs::path> next;
    for (++at; at < words->size() && !next; ++at) {
      const std::optional<std::string> word = ExecLine::pathWord((*words)[at]);
      if (!word || word->empty() || word->starts_with('-')) continue;
      next = findProgram(*word, home, files);
    }
    if (!next) break;
    --at;
    found = next;
  }
  return found;
}

// Whether `text`, a script, holds `spelling` as a whole word of a shell line: what stands before
// and after it is the text's edge, a blank, a quote or a shell operator, never more of a path or
// a name ("….AppImage.old", "/backup/home/…" name another file).
bool namesWhole(std::string_view text, std::string_view spelling) {
  const auto edge = [](char c) { return std::string_view(" \t\r\n\"'`;&|()=").find(c) != std::string_view::npos; };
  for (std::size_t at = text.find(spelling); at != std::string_view::npos; at = text.find(spelling, at + 1)) {
    const std::size_t end = at + spelling.size();
    if ((at == 0 || edge(text[at - 1])) && (end == text.size() || edge(text[end]))) return true;
  }
  return false;
}

std::optional<std::size_t> wrappedAppImage(const fs::path& program, const std::vector<fs::path>& appImages,
                                           const fs::path& home, const UserFiles& files) {
  const auto inProgramFolder = [&](const fs::path& base) {
    return std::any_of(homeProgramFolders.begin(), homeProgramFolders.end(),
                       [&](std::string_view folder) { return program.parent_path() == base / folder; });
  };
  // The folder's name first: most programs lie elsewhere, and the home's resolution is not needed.
  const std::string parent = program.parent_path().string();
  const bool namedSo = std::any_of(homeProgramFolders.begin(), homeProgramFolders.end(), [&](std::string_view folder) {
    return parent.ends_with(folder) && parent.size() > folder.size() && parent[parent.size() - folder.size() - 1] == '/';
  });
  if (appImages.empty() || !namedSo || !(inProgramFolder(home) || inProgramFolder(reached(home, files))) ||
      !files.mayAsk(program.native()))
    return std::nullopt;
  const auto text = SmallFile::head(program, wrapperLimit);
  if (!text || !text->starts_with("#!")) return std::nullopt;
  std::optional<std::size_t> named;
  for (std::size_t at = 0; at < appImages.size(); ++at) {
    const fs::path& file = appImages[at];
    std::vector<std::string> spellings = {file.string()};
    if (PathText::inside(file, home)) {
      const std::string below = file.lexically_relative(home).string();
      spellings.insert(spellings.end(), {"$HOME/" + below, "${HOME}/" + below, "~/" + below});
    }
    const bool names = std::any_of(spellings.begin(), spellings.end(), [&](const std::string& spelling) {
      return namesWhole(*text, spelling);
    });
    if (!names) continue;
    if (named) return std::nullopt;
    named = at;
  }
  return named;
}

bool starter(std::string_view fileName) {
  return std::find(starterNames.begin(), starterNames.end(), fileName) != starterNames.end();
}

bool interpreter(std::string_view fileName) {
  const auto versioned = [&](std::string_view stem) {
    return fileName.starts_with(stem) &&
           std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(stem.size()), fileName.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  };
  return fileName.starts_with("python") || versioned("perl") || versioned("ruby") ||
         std::find(interpreterNames.begin(), interpreterNames.end(), fileName) != interpreterNames.end();
}

std::vector<LinuxApplication> installed(const fs::path& home, std::string_view locale) {
  return installed(home, locale, UserFiles::ofRun(home.native()));
}

std::vector<LinuxApplication> installed(const fs::path& home, std::string_view locale, const UserFiles& files) {
  std::vector<LinuxApplication> apps = flatpaks(home, locale, files);
  for (auto& app : homePrograms(home, locale, files)) apps.push_back(std::move(app));
  for (auto& app : packages(home, locale, files)) apps.push_back(std::move(app));
  return apps;
}

std::optional<LinuxApplication> read(const std::string& path, const fs::path& home, std::string_view locale) {
  const UserFiles files = UserFiles::ofRun(home.native());
  const auto find = [&](std::vector<LinuxApplication> apps) -> std::optional<LinuxApplication> {
    for (auto& app : apps) {
      if (app.path == path) return std::move(app);
    }
    return std::nullopt;
  };
  if (auto app = find(flatpaks(home, locale, files))) return app;
  if (auto app = find(homePrograms(home, locale, files))) return app;
  const std::vector<fs::path> folders = dataFolders(home);
  const bool packageEntry = std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    return PathText::inside(path, folder / "applications");
  });
  return packageEntry ? find(packages(home, locale, files)) : std::nullopt;
}

}  // namespace ostrel::LinuxApplications
