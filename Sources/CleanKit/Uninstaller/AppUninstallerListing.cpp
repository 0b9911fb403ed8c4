// Installed applications: the bundles in the application folders, what their information lists
// say, and the Homebrew cask that installed them.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Uninstaller/UnicodeText.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace ostrel::AppUninstaller {
namespace {

// Collects application bundles from a set of folders and turns each one into a record with its
// name, identifier, version, protection and cask. The listing function gathers the paths of one
// folder at a time, reads each bundle, and then fills in the protection and the cask, which both
// work from the finished record. Linux applications join afterwards, and the whole list is sorted
// by name at the end. Reading a bundle and finding its cask depend only on their arguments and the
// disk, so either can be repeated for a single application.
std::optional<std::string> text(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// The text of a cask definition when it is a readable regular file (not a link) holding valid UTF-8.
std::optional<std::string> definition(const std::string& path) {
  const std::optional<struct stat> status = FS::status(path, false);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  // Repairing valid UTF-8 changes nothing, so any difference means the bytes were not valid.
  auto contents = FileContents::read(path, FileContents::configLimit).text;
  if (!contents || Utf8::repaired(*contents) != *contents) return std::nullopt;
  return contents;
}

}  // namespace

std::vector<std::string> appDirs(const std::string& home) {
  return {SystemPaths::system("/Applications").string(),
          SystemPaths::system("/Applications/Utilities").string(), home + "/Applications"};
}

std::vector<std::string> caskrooms() {
  return {SystemPaths::system("/opt/homebrew/Caskroom").string(),
          SystemPaths::system("/usr/local/Caskroom").string()};
}

std::vector<InstalledApp> installed(const std::string& home,
                                    const std::optional<std::vector<std::string>>& dirs) {
  // One gate for the whole listing: every reader below asks it (UserFiles::ofRun), so a share
  // that failed is asked once and each share is said once.
  const UserFiles gate = UserFiles::ofRun(home);
  // Takes a pointer to the gate, so it must be declared after it: locals are destroyed in reverse
  // order, and the gate has to outlive it.
  const FS::KeepOff keepOff(&gate);
  // Given folders replace the default ones; an empty list still counts as given and yields no
  // applications.
  const std::vector<std::string> folders = dirs ? *dirs : appDirs(home);
  const std::string utilities = SystemPaths::system("/Applications/Utilities").string();
  const std::vector<std::string> rooms = caskrooms();
  const std::string system = systemFolder();
  std::vector<InstalledApp> apps;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    std::vector<std::string> bundles;
    for (const std::string& name : FS::entryNames(folder)) {
      if (name.starts_with(".")) continue;
      const std::string path = folder + "/" + name;
      if (name.ends_with(".app")) {
        bundles.push_back(path);
      } else if (folder != utilities && FS::isDirectory(path)) {
        // A suite folder (a vendor's folder of several apps) is searched one level deep.
        for (const std::string& inner : FS::entryNames(path)) {
          if (inner.ends_with(".app")) bundles.push_back(path + "/" + inner);
        }
      }
    }
    for (const std::string& bundle : bundles) {
      // The default folders overlap: Utilities/Foo.app is found as an inner bundle of
      // /Applications and again in Utilities itself. Only the path text is compared, so the first
      // find wins.
      if (!seen.insert(bundle).second) continue;
      auto app = read(bundle);
      if (!app) continue;
      app->protection = protection(*app, system);
      app->cask = cask(*app, rooms);
      apps.push_back(std::move(*app));
    }
  }
  if (!dirs) {
    for (InstalledApp& app : linuxApps(home, gate)) apps.push_back(std::move(app));
  }
  const UnicodeText::CaseInsensitiveOrder order;
  // Stable, so applications whose names compare equal keep the order in which they were found:
  // folder order, then Linux applications.
  std::stable_sort(apps.begin(), apps.end(),
                   [&](const InstalledApp& a, const InstalledApp& b) { return order(a.name, b.name); });
  return apps;
}

std::optional<InstalledApp> read(const std::string& path) {
  const std::string name = PathText::withoutExtension(PathText::lastComponent(path));
  if (const auto values = BundleInfo::strings(path)) {
    std::optional<std::string> bundleID = text(*values, "CFBundleIdentifier");
    // A malformed identifier is dropped, but the application stays listed without one.
    if (bundleID && !isBundleID(*bundleID)) bundleID.reset();
    std::optional<std::string> version = text(*values, "CFBundleShortVersionString");
    if (!version) version = text(*values, "CFBundleVersion");
    return InstalledApp(path, name, std::move(bundleID), std::move(version));
  }
  // A bundle whose information list cannot be read is still listed by its file name; only a path
  // where nothing exists gives no application.
  if (!FS::exists(path)) return std::nullopt;
  return InstalledApp(path, name);
}

// Searches the definitions as plain text and returns the first cask that quotes the bundle's file
// name. The quotes force a whole-name match: "Foo.app" is not found inside "My Foo.app".
std::optional<std::string> cask(const InstalledApp& app, const std::vector<std::string>& rooms) {
  const std::string bundle = PathText::lastComponent(app.path);
  const std::string doubleQuoted = "\"" + bundle + "\"";
  const std::string singleQuoted = "'" + bundle + "'";
  for (const std::string& room : rooms) {
    for (const std::string& token : FS::entryNames(room)) {
      if (token.starts_with(".")) continue;
      const std::string metadata = room + "/" + token + "/.metadata";
      for (const std::string& path : FS::below(metadata)) {
        const std::string relative = path.substr(metadata.size() + 1);
        if (!(relative.ends_with(".json") || relative.ends_with(".rb")) ||
            relative.find("Casks/") == std::string::npos) {
          continue;
        }
        const auto contents = definition(path);
        if (!contents) continue;
        if (contents->find(doubleQuoted) != std::string::npos ||
            contents->find(singleQuoted) != std::string::npos)
          return token;
      }
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::AppUninstaller
