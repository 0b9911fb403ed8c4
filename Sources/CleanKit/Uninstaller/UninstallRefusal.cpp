#include "CleanKit/Uninstaller/UninstallRefusal.h"

#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>

namespace ostrel {
namespace {

std::string systemFolder(std::string_view absolute) {
  return PathForm::canonical(SystemPaths::system(absolute).string());
}

// A preference file may go when it is a regular file (or already gone) named after one of the
// app's identifiers.
bool ownPreferenceFile(const std::string& location, const std::string& name,
                       const std::vector<std::string>& bundleIDs, const std::string& home) {
  if (!name.ends_with(".plist")) return false;
  // A preference file on a share is not asked: it is taken for no regular file.
  const UserFiles files = UserFiles::ofRun(home);
  if (!files.mayAsk(location, false)) return false;
  if (const auto status = files.status(location, false); status && !S_ISREG(status->st_mode)) return false;
  const std::string lowerName = asciiLowercase(name);
  return std::any_of(bundleIDs.begin(), bundleIDs.end(), [&](const std::string& id) {
    return AppUninstaller::isBundleID(id) && AppUninstaller::inFamily(lowerName, asciiLowercase(id));
  });
}

}  // namespace

std::optional<std::string> uninstallRefusal(const Guard& guard, std::string_view path,
                                            const std::vector<std::string>& bundleIDs) {
  if (!PathForm::isFull(path)) return std::string("relative path");
  const std::string location = Guard::deletionLocation(path);
  const std::string parent = PathText::parent(location);
  const std::string name = PathText::lastComponent(location);
  const std::string& home = guard.canonicalHome;

  if (name.ends_with(".app") && name.size() >= 5) {
    if (location.starts_with(systemFolder("/System") + "/"))
      return std::string(otherDesktopOnly("part of macOS"));
    const std::string applications = systemFolder("/Applications");
    const std::string homeApplications = home + "/Applications";
    const std::string grandparent = PathText::parent(parent);
    if (parent == applications || parent == homeApplications ||
        ((grandparent == applications || grandparent == homeApplications) && !parent.ends_with(".app"))) {
      // Such a bundle bypasses the general guard, so whatever a caller says about it, the bundle
      // as it is on disk now must be no protected application.
      if (const auto app = AppUninstaller::read(std::string(path))) return AppUninstaller::protection(*app);
      return std::nullopt;
    }
  }
  if ((parent == home + "/Library/Preferences" || parent == home + "/Library/Preferences/ByHost") &&
      ownPreferenceFile(location, name, bundleIDs, home)) {
    return std::nullopt;
  }
  return guard.refusal(path);
}

}  // namespace ostrel
