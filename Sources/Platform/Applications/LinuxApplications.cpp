#include "Platform/Applications/LinuxApplications.h"

#include "Platform/Applications/AppImage.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace ostrel::LinuxApplications {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> packageEntryFolders = {"/usr/share/applications",
                                                                 "/var/lib/snapd/desktop/applications"};
constexpr std::array<std::string_view, 6> systemProgramFolders = {"/usr/local/bin", "/usr/bin", "/bin",
                                                                  "/usr/games",     "/snap/bin", "/usr/sbin"};

bool inside(const fs::path& path, const fs::path& folder) {
  const std::string text = path.string();
  const std::string top = folder.string();
  return text.size() > top.size() + 1 && text.compare(0, top.size(), top) == 0 && text[top.size()] == '/';
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

bool regularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// The shown entries of a folder, sorted by file name so that the first of several entries of one
// program names it whatever order the folder lists them in.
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

// What one entry adds to the application it starts.
void takeEntry(LinuxApplication& app, const DesktopEntry& entry, const fs::path& program) {
  if (app.entries.empty()) {
    app.name = entry.localizedName;
    if (!entry.id.empty()) app.identifier = entry.id;
    if (entry.version) app.version = entry.version;
    app.icon = entry.icon;
  }
  app.entries.push_back(entry.path);
  addName(app, entry.name);
  addName(app, entry.id);
  addName(app, program.filename().string());
}

// A folder that holds the files of many programs or of the user, never one application's own:
// also a source tree (it holds ".git"), whose build a desktop entry may start.
bool sharedFolder(const fs::path& folder, const fs::path& home) {
  if (folder == home || !inside(folder, home)) return true;
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder / ".git", error))) return true;
  const fs::path relative = folder.lexically_relative(home);
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  if (parts.size() == 1 && parts[0].starts_with(".")) return true;
  if (parts.size() == 2 && parts[0] == ".local") return true;
  if (parts.size() == 1 &&
      (parts[0] == "bin" || parts[0] == "Applications" || parts[0] == "Apps" || parts[0] == "opt" ||
       parts[0] == "Desktop" || parts[0] == "Documents" || parts[0] == "Downloads"))
    return true;
  for (const auto kind : {SystemPaths::UserFolder::desktop, SystemPaths::UserFolder::documents,
                          SystemPaths::UserFolder::download, SystemPaths::UserFolder::music,
                          SystemPaths::UserFolder::pictures, SystemPaths::UserFolder::videos,
                          SystemPaths::UserFolder::publicShare, SystemPaths::UserFolder::templates}) {
    if (resolved(SystemPaths::userFolder(kind, home)) == folder) return true;
  }
  for (const auto base : {SystemPaths::Base::cache, SystemPaths::Base::config, SystemPaths::Base::data,
                          SystemPaths::Base::state}) {
    if (resolved(SystemPaths::base(base, home)) == folder) return true;
  }
  return false;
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
  const fs::path realHome = resolved(home);
  const fs::path flatpakFolder = resolved(Flatpak::folder(Flatpak::Installation::user, home));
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
      const fs::path real = resolved(file);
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
  for (const DesktopEntry& entry : entries) {
    const auto real = program(entry, home);
    if (!real || !inside(*real, realHome) || inside(*real, flatpakFolder) || !regularFile(*real)) continue;
    if (const auto known = appImageAt.find(*real); known != appImageAt.end()) {
      LinuxApplication& app = appImages[known->second];
      const AppImage::FileName fromName = AppImage::fromFileName(fs::path(app.path).filename().string());
      const bool first = app.entries.empty();
      takeEntry(app, entry, *real);
      if (first) addName(app, fromName.name);
      continue;
    }
    auto same = std::find_if(started.begin(), started.end(), [&](const Started& s) { return s.program == *real; });
    if (same == started.end()) {
      started.push_back({*real, {&entry}});
    } else {
      same->entries.push_back(&entry);
    }
  }

  std::vector<LinuxApplication> programs;
  for (const Started& one : started) {
    LinuxApplication app;
    if (AppImage::is(one.program)) {
      app.source = LinuxApplication::Source::appImage;
      app.path = one.program.string();
      const AppImage::FileName fromName = AppImage::fromFileName(one.program.filename().string());
      app.version = fromName.version;
      for (const DesktopEntry* entry : one.entries) takeEntry(app, *entry, one.program);
      addName(app, fromName.name);
      appImages.push_back(std::move(app));
      continue;
    }
    app.source = LinuxApplication::Source::home;
    fs::path folder = one.program.parent_path();
    if (folder.filename() == "bin") folder = folder.parent_path();
    const bool holdsAnother = std::any_of(started.begin(), started.end(), [&](const Started& other) {
      return other.program != one.program && inside(other.program, folder);
    });
    app.path = sharedFolder(folder, realHome) || holdsAnother ? one.program.string() : folder.string();
    for (const DesktopEntry* entry : one.entries) takeEntry(app, *entry, one.program);
    programs.push_back(std::move(app));
  }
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
    candidates.push_back(inside(*word, home) ? fs::path(*word) : SystemPaths::system(*word));
  } else if (word->find('/') == std::string::npos) {
    candidates.push_back(home / ".local/bin" / *word);
    candidates.push_back(home / "bin" / *word);
    for (const std::string_view folder : systemProgramFolders) candidates.push_back(SystemPaths::system(folder) / *word);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error)) return resolved(candidate);
  }
  return std::nullopt;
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
    return inside(path, SystemPaths::system(folder));
  });
  return packageEntry ? find(packages(locale)) : std::nullopt;
}

}  // namespace ostrel::LinuxApplications
