/*
 * Tells installed copies of Ostrel from others in two ways. One asks the file system: the list of
 * known places feeds both the check of a given application folder and the search for an installed
 * one, so its order decides which install is found first. The other, inInstallFolder, only
 * compares the text of a path, so its caller must resolve links beforehand.
 */
#include "Platform/Bundle/OstrelInstall.h"

#include "Platform/SystemPaths.h"

#include <unistd.h>

#include <string>
#include <string_view>

namespace ostrel::OstrelInstall {
namespace {

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> places() {
  return {SystemPaths::user(".local/lib/ostrel/Ostrel.app"), SystemPaths::system("/usr/local/lib/ostrel/Ostrel.app"),
          SystemPaths::system("/usr/lib/ostrel/Ostrel.app"), SystemPaths::system("/Applications/Ostrel.app"),
          SystemPaths::user("Applications/Ostrel.app")};
}

bool isInstalled(const std::filesystem::path& app) {
  std::error_code error;
  for (const auto& place : places()) {
    // The overload taking an error code gives false for a place that does not exist instead of
    // throwing, so the loop goes on to the next.
    if (std::filesystem::equivalent(app, place, error)) return true;
  }
  const auto ostrel = app.parent_path();
  const auto lib = ostrel.parent_path();
  // For /opt/x/lib/ostrel/Ostrel.app the three names match and the parent of lib is the prefix
  // /opt/x, so the entry is looked for below /opt/x/share/applications.
  if (app.filename() != "Ostrel.app" || ostrel.filename() != "ostrel" || lib.filename() != "lib") return false;
  return std::filesystem::is_regular_file(lib.parent_path() / "share/applications/dev.ostrel.app.desktop", error);
}

std::optional<std::filesystem::path> installed(const std::optional<std::filesystem::path>& running) {
  if (running && isInstalled(*running)) return running;
  for (const auto& place : places()) {
    if (isExecutableFile(place / "Contents/MacOS/Ostrel")) return place;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> running() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink(SystemPaths::procRoot() / "self/exe", error);
  if (error) return std::nullopt;
  const auto macos = executable.parent_path();
  const auto contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  const auto app = contents.parent_path();
  if (app.extension() != ".app") return std::nullopt;
  return app;
}

bool inInstallFolder(const std::filesystem::path& resolved) {
  const std::string text = resolved.string();
  if (text.find("/AppTranslocation/") != std::string::npos) return false;
  std::string root = SystemPaths::system("/").string();
  // Without the closing slash, a root of /srv/a would also accept /srv/ab/Applications/.
  if (!root.ends_with('/')) root += '/';
  if (!text.starts_with(root)) return false;
  std::string_view rest = std::string_view(text).substr(root.size());
  for (std::string_view folder : {"Applications/", "usr/local/lib/ostrel/", "usr/lib/ostrel/"}) {
    if (rest.starts_with(folder)) return true;
  }
  // A home: "home/<name>/", "Users/<name>/" or root's "root/".
  std::string_view inHome;
  if (rest.starts_with("root/")) {
    inHome = rest.substr(5);
  } else {
    for (std::string_view homes : {"Users/", "home/"}) {
      if (!rest.starts_with(homes)) continue;
      auto afterHomes = rest.substr(homes.size());
      auto slash = afterHomes.find('/');
      // A home needs a non-empty name and a slash after it: "home/u" and "home//x" are both
      // refused.
      if (slash == 0 || slash == std::string_view::npos) return false;
      inHome = afterHomes.substr(slash + 1);
    }
  }
  // Still empty when no home matched, which makes both tests false. For
  // "home/u/Applications/X.app" it holds "Applications/X.app".
  return inHome.starts_with("Applications/") || inHome.starts_with(".local/lib/ostrel/");
}

}  // namespace ostrel::OstrelInstall
