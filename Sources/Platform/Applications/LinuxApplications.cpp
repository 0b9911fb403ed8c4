#include "Platform/Applications/LinuxApplications.h"

#include "Platform/Applications/AppImage.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <unistd.h>

namespace ostrel::LinuxApplications {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> packageEntryFolders = {"/usr/share/applications",
                                                                 "/var/lib/snapd/desktop/applications"};
constexpr std::array<std::string_view, 6> systemProgramFolders = {"/usr/local/bin", "/usr/bin", "/bin",
                                                                  "/usr/games",     "/snap/bin", "/usr/sbin"};
// The home's program folders a desktop session's search path holds (the login scripts of Debian
// and of rustup put them there).
constexpr std::array<std::string_view, 3> homeProgramFolders = {".local/bin", "bin", ".cargo/bin"};
constexpr std::array<std::string_view, 13> interpreterNames = {
    "node", "nodejs", "java", "env", "sh", "bash", "dash", "zsh", "ksh", "mksh", "csh", "tcsh", "fish"};

bool regularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// The shown entries of a folder, sorted by file name so that the entries of one program come in
// the same order whatever order the folder lists them in.
std::vector<DesktopEntry> shownEntries(const fs::path& folder, std::string_view locale) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".desktop") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<DesktopEntry> entries;
  for (const fs::path& file : files) {
    if (auto entry = DesktopEntry::read(file, locale); entry && entry->shown()) entries.push_back(std::move(*entry));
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

// The entry that names an application started by several: the one whose ID is the program's
// name (its file name, without its extension, or an AppImage's name; for a reverse-domain ID its
// last piece: "org.example.Zeta" for zeta), else the first whose Exec is the program alone, else
// the first by file name. A second entry that starts the program with other settings
// ("zeta-safe.desktop") does not name it.
const DesktopEntry& mainDesktopEntry(const std::vector<const DesktopEntry*>& entries, const fs::path& program,
                                     const std::optional<std::string>& appImageName) {
  std::vector<std::string> programNames = {program.filename().string(), program.stem().string()};
  if (appImageName) programNames.push_back(*appImageName);
  const auto namedByID = [&](const DesktopEntry* entry) {
    const std::string_view id = entry->id;
    const std::string_view last = id.substr(id.rfind('.') == std::string_view::npos ? 0 : id.rfind('.') + 1);
    return std::any_of(programNames.begin(), programNames.end(), [&](const std::string& name) {
      return !name.empty() && (sameProgramName(id, name) || sameProgramName(last, name));
    });
  };
  if (const auto found = std::find_if(entries.begin(), entries.end(), namedByID); found != entries.end())
    return **found;
  const auto alone = std::find_if(entries.begin(), entries.end(),
                                  [](const DesktopEntry* entry) { return entry->startsProgramAlone(); });
  return alone != entries.end() ? **alone : *entries.front();
}

// What the entries that start one program add to its application (`entries` not empty, in file
// name order): its name, identifier and version from the main entry, the others' names as names
// its files may be kept under.
void takeEntries(LinuxApplication& app, const std::vector<const DesktopEntry*>& entries,
                 const fs::path& program, const std::optional<std::string>& appImageName = std::nullopt) {
  const DesktopEntry& main = mainDesktopEntry(entries, program, appImageName);
  app.name = main.localizedName;
  if (!main.id.empty()) app.identifier = main.id;
  if (main.version) app.version = main.version;
  app.icon = main.icon;
  for (const DesktopEntry* entry : entries) {
    app.entries.push_back(entry->path);
    addName(app, entry->name);
    addName(app, entry->id);
    addName(app, program.filename().string());
    if (entry->windowClass) addName(app, *entry->windowClass);
  }
  if (appImageName) addName(app, *appImageName);
}

// A program a desktop entry can start: an executable regular file (links resolved before).
bool executableFile(const fs::path& path) {
  return regularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// The interpreter in the home a script's first line names ("#!/home/me/miniconda3/bin/python3.11"),
// resolved; none for a program without one, one of the system's or one found through the search
// path ("#!/usr/bin/env python3").
std::optional<fs::path> scriptInterpreter(const fs::path& program, const fs::path& home, const fs::path& realHome) {
  const auto start = SmallFile::head(program, 512);
  if (!start || !start->starts_with("#!")) return std::nullopt;
  const std::string line = start->substr(2, start->find('\n') == std::string::npos ? std::string::npos : start->find('\n') - 2);
  const size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos) return std::nullopt;
  const size_t to = line.find_first_of(" \t\r", from);
  const fs::path interpreter = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  if (!PathText::inside(interpreter, home) && !PathText::inside(interpreter, realHome)) return std::nullopt;
  return PathText::resolved(interpreter);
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
  app.sharedProgram = program.string();
  return app;
}

std::vector<LinuxApplication> flatpaks(const fs::path& home, std::string_view locale) {
  std::vector<LinuxApplication> apps;
  for (const auto installation : {Flatpak::Installation::user, Flatpak::Installation::system}) {
    for (const Flatpak::Deployment& deployment : Flatpak::deployments(installation, home)) {
      LinuxApplication app;
      app.source = installation == Flatpak::Installation::user ? LinuxApplication::Source::flatpakUser
                                                               : LinuxApplication::Source::flatpakSystem;
      app.path = deployment.appFolder.string();
      app.identifier = deployment.id;
      app.version = Flatpak::version(deployment);
      const auto entry = DesktopEntry::read(Flatpak::exportedEntry(deployment), locale);
      if (entry) app.icon = entry->icon;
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
std::vector<LinuxApplication> homePrograms(const fs::path& home, std::string_view locale) {
  const fs::path realHome = PathText::resolved(home);
  const fs::path flatpakFolder = PathText::resolved(Flatpak::folder(Flatpak::Installation::user, home));
  std::vector<LinuxApplication> appImages;
  std::map<fs::path, size_t> appImageAt;
  for (const fs::path& folder : appImageFolders(home)) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!it->path().filename().string().starts_with(".") && AppImage::is(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const fs::path real = PathText::resolved(file);
      if (appImageAt.contains(real)) continue;
      LinuxApplication app;
      app.source = LinuxApplication::Source::appImage;
      app.path = file.string();
      const AppImage::FileName fromName = AppImage::fromFileName(file.filename().string());
      app.name = fromName.name;
      app.version = fromName.version;
      appImageAt[real] = appImages.size();
      appImages.push_back(std::move(app));
    }
  }

  // Programs started by the home's entries, in entry order.
  struct Started {
    fs::path program;
    std::vector<const DesktopEntry*> entries;
  };
  const std::vector<DesktopEntry> entries = shownEntries(entryFolder(home), locale);
  std::vector<Started> started;
  std::map<fs::path, size_t> startedAt;
  std::vector<std::vector<const DesktopEntry*>> appImageEntries(appImages.size());
  // Entries that give their program a target (a game's id, a script, an AppImage) with it: each is
  // an application of its own, which never takes the program (a launcher or runtime any other
  // entry may start too) nor makes it one application with the others that start it.
  std::vector<Started> launchers;
  for (const DesktopEntry& entry : entries) {
    const auto real = program(entry, home);
    // What Exec names must be a program: "~/.bashrc" or a keyring file makes no application.
    if (!real || !PathText::inside(*real, realHome) || PathText::inside(*real, flatpakFolder) ||
        !executableFile(*real))
      continue;
    if (entry.givesTarget()) {
      launchers.push_back({*real, {&entry}});
      continue;
    }
    if (const auto known = appImageAt.find(*real); known != appImageAt.end()) {
      appImageEntries[known->second].push_back(&entry);
      continue;
    }
    if (const auto [at, added] = startedAt.try_emplace(*real, started.size()); added) {
      started.push_back({*real, {&entry}});
    } else {
      started[at->second].entries.push_back(&entry);
    }
  }

  for (size_t at = 0; at < appImages.size(); ++at) {
    if (appImageEntries[at].empty()) continue;
    LinuxApplication& app = appImages[at];
    const fs::path file(app.path);
    takeEntries(app, appImageEntries[at], PathText::resolved(file),
                AppImage::fromFileName(file.filename().string()).name);
  }

  // Every program the home's entries start, AppImages included, and the interpreters their
  // scripts run on: a folder holding another's is no program's own, and such an interpreter is no
  // application's own.
  std::set<fs::path> startedPrograms;
  std::set<fs::path> runOn;
  for (const auto& [appImage, index] : appImageAt) startedPrograms.insert(appImage);
  for (const Started& one : launchers) startedPrograms.insert(one.program);
  for (const Started& one : started) {
    startedPrograms.insert(one.program);
    if (const auto interpreter = scriptInterpreter(one.program, home, realHome); interpreter && *interpreter != one.program)
      runOn.insert(*interpreter);
  }
  startedPrograms.insert(runOn.begin(), runOn.end());
  const ProgramFolder::Finder folders(realHome, startedPrograms);
  std::vector<LinuxApplication> programs;
  for (const Started& one : started) {
    LinuxApplication app;
    if (AppImage::is(one.program)) {
      app.source = LinuxApplication::Source::appImage;
      app.path = one.program.string();
      const AppImage::FileName fromName = AppImage::fromFileName(one.program.filename().string());
      app.version = fromName.version;
      takeEntries(app, one.entries, one.program, fromName.name);
      appImages.push_back(std::move(app));
      continue;
    }
    const bool shared = interpreter(one.program.filename().string()) || runOn.contains(one.program) ||
                        std::any_of(one.entries.begin(), one.entries.end(), [](const DesktopEntry* entry) {
                          return interpreter(fs::path(entry->program().value_or("")).filename().string());
                        });
    if (shared) {
      for (const DesktopEntry* entry : one.entries) programs.push_back(entryApplication(*entry, one.program));
      continue;
    }
    app.source = LinuxApplication::Source::home;
    takeEntries(app, one.entries, one.program);
    std::vector<std::string> names = app.names;
    names.push_back(app.name);
    const auto folder = folders.own(one.program, names);
    app.path = folder ? folder->string() : one.program.string();
    programs.push_back(std::move(app));
  }
  for (const Started& one : launchers) programs.push_back(entryApplication(*one.entries.front(), one.program));
  appImages.insert(appImages.end(), std::make_move_iterator(programs.begin()),
                   std::make_move_iterator(programs.end()));
  return appImages;
}

std::vector<LinuxApplication> packages(std::string_view locale) {
  std::vector<LinuxApplication> apps;
  std::set<std::string> systemNames;
  const fs::path root = SystemPaths::root();
  for (const std::string_view folder : packageEntryFolders) {
    const bool snaps = folder.find("snapd") != std::string_view::npos;
    for (const DesktopEntry& entry : shownEntries(SystemPaths::system(folder), locale)) {
      LinuxApplication app;
      app.source = LinuxApplication::Source::package;
      app.path = entry.path;
      app.name = entry.localizedName;
      app.identifier = entry.id;
      app.icon = entry.icon;
      addName(app, entry.name);
      addName(app, entry.id);
      if (const auto started = entry.program()) addName(app, fs::path(*started).filename().string());
      if (snaps) {
        std::string snap = entry.snapInstance.value_or(entry.id.substr(0, entry.id.find('_')));
        if (SystemPackages::isPackageName(snap)) {
          app.packageManager = "snap";
          app.package = snap;
        }
      } else {
        systemNames.insert(std::string(folder) + "/" + fs::path(entry.path).filename().string());
      }
      apps.push_back(std::move(app));
    }
  }
  const auto owners = SystemPackages::dpkgOwners(systemNames);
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

std::vector<fs::path> appImageFolders(const fs::path& home) {
  return {home / "Applications", home / ".local/bin", home / "Apps"};
}

fs::path entryFolder(const fs::path& home) {
  return SystemPaths::base(SystemPaths::Base::data, home) / "applications";
}

std::optional<fs::path> program(const DesktopEntry& entry, const fs::path& home) {
  const auto word = entry.program();
  if (!word) return std::nullopt;
  std::vector<fs::path> candidates;
  if (word->starts_with("/")) {
    // A path in the home is the home's; any other names a file of the system.
    candidates.push_back(PathText::inside(*word, home) ? fs::path(*word) : SystemPaths::system(*word));
  } else if (word->find('/') == std::string::npos) {
    for (const std::string_view folder : homeProgramFolders) candidates.push_back(home / folder / *word);
    for (const std::string_view folder : systemProgramFolders) candidates.push_back(SystemPaths::system(folder) / *word);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error)) return PathText::resolved(candidate);
  }
  return std::nullopt;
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
  std::vector<LinuxApplication> apps = flatpaks(home, locale);
  for (auto& app : homePrograms(home, locale)) apps.push_back(std::move(app));
  for (auto& app : packages(locale)) apps.push_back(std::move(app));
  return apps;
}

std::optional<LinuxApplication> read(const std::string& path, const fs::path& home, std::string_view locale) {
  const auto find = [&](std::vector<LinuxApplication> apps) -> std::optional<LinuxApplication> {
    for (auto& app : apps) {
      if (app.path == path) return std::move(app);
    }
    return std::nullopt;
  };
  if (auto app = find(flatpaks(home, locale))) return app;
  if (auto app = find(homePrograms(home, locale))) return app;
  const bool packageEntry = std::any_of(packageEntryFolders.begin(), packageEntryFolders.end(), [&](auto folder) {
    return PathText::inside(path, SystemPaths::system(folder));
  });
  return packageEntry ? find(packages(locale)) : std::nullopt;
}

}  // namespace ostrel::LinuxApplications
