/*
 * Moves paths to the Trash one at a time, running the checks on each path just before its own
 * move, so a refusal or failure is recorded for that path and the loop goes on with the rest.
 */
#include "CleanKit/Uninstaller/CheckedTrash.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/Saturating.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "CleanKit/Uninstaller/UninstallRefusal.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Trash.h"

namespace ostrel::CheckedTrash {

void move(const std::vector<std::string>& paths, const std::map<std::string, std::int64_t>& sizes,
          const Guard& guard, const std::vector<std::string>& bundleIDs, const ProcessTable& running,
          CleanResult& result) {
  Trash& trash = Trash::current();
  for (const std::string& path : paths) {
    if (const auto refused = uninstallRefusal(guard, path, bundleIDs)) {
      result.failed[path] = *refused;
      continue;
    }
    // The guard has already run here, so a refused path is reported as failed even when nothing is
    // left at it.
    if (!FS::exists(path)) continue;
    if (AppUninstaller::runningProcess({path}, running)) {
      result.failed[path] = tr("a running executable uses this location");
      continue;
    }
    if (const auto failure = trash.moveToTrash(path, FS::files())) {
      result.failed[path] = *failure;
      continue;
    }
    result.removed.push_back(path);
    // A path without an entry in `sizes` still counts as removed; it just adds nothing to the
    // total.
    if (const auto size = sizes.find(path); size != sizes.end())
      result.bytes = saturatingAdd(result.bytes, size->second);
  }
}

}  // namespace ostrel::CheckedTrash
