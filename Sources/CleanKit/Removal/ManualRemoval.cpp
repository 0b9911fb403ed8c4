/*
 * Judges the paths a user picked and moves those that pass to the Trash, gathering the outcomes in
 * one result. `refusalThrough` decides by where a path lies; `trash` then checks mounts, the Trash
 * and open files, and a path that fails is recorded with its reason while the loop goes on. One
 * gate serves the whole pick, so the shares it kept away can be named at the end.
 */
#include "CleanKit/Removal/ManualRemoval.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/OpenFiles.h"
#include "AgentCore/Files/PathForm.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Removal/Cleaner.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Trash.h"

#include <unistd.h>

#include <array>
#include <string_view>

namespace ostrel::ManualRemoval {
namespace {

// Relative to the home and without a leading slash, since the test below puts the home and a slash
// in front. An entry covers itself and what lies inside it.
constexpr std::array<std::string_view, 17> sensitive = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".kube",
    ".docker/config.json",
    ".netrc",
    ".config/gh",
    "Library/Keychains",
    "Library/Mail",
    "Library/Messages",
    "Library/Mobile Documents",
    "Library/CloudStorage",
    "Library/Photos",
    ".claude/.credentials.json",
    ".codex/auth.json",
    ".claude/agent-memory",
    ".codex/memories",
};

}  // namespace

std::optional<std::string> refusal(const std::string& path, const std::string& home) {
  return refusalThrough(path, home, UserFiles::ofRun(home));
}

std::optional<std::string> refusalThrough(const std::string& path, const std::string& home, const UserFiles& files) {
  if (!PathForm::isFull(path)) return tr("not a full path");
  const Guard guard(home);
  // Mounts first, from the mount table: resolving the path's folders would ask a mount, and one
  // of a network or FUSE file system may never answer.
  if (const auto refused = guard.mountRefusal(PathForm::standardized(path))) return tr(*refused);
  if (const auto refused = Cleaner::shareRefusal(path, files)) return refused;
  std::string location = Guard::deletionLocation(path);
  const std::string canonicalHome = PathForm::canonical(home);
  // The tests below compare with `home` as given, so a location under the resolved home is written
  // back in its terms. If "/home/u" resolves to "/data/u", "/data/u/x" becomes "/home/u/x".
  if (location.starts_with(canonicalHome + "/")) location = home + location.substr(canonicalHome.size());
  // Needs something after the slash, so the home folder itself is refused here too.
  if (!location.starts_with(home + "/")) return tr("outside your home folder");

  for (const std::string& entry : guard.protectedLocations) {
    // With "/h/a/b" protected, "/h/a/b" and "/h/a" are refused here, while "/h/a/b/c" goes on to
    // the later tests and the guard.
    if (location == entry || entry.starts_with(location + "/"))
      return tr("a folder macOS or your tools rely on");
  }
  for (const std::string_view entry : sensitive) {
    const std::string full = home + "/" + std::string(entry);
    if (location == full || location.starts_with(full + "/"))
      return tr("keys, credentials, mail or iCloud files");
  }
  if (location.find(".photoslibrary/") != std::string::npos) return tr("inside a photo library; use Photos");
  if (location.ends_with("/.git") || location.find("/.git/") != std::string::npos) return tr("git metadata");
  // Every removal path answers to the deletion guard, hand-picked ones included; a pick goes to
  // the Trash, so the guard lets it reach inside the user's own document folders.
  if (const auto refused = guard.handPickedTrashRefusal(location)) return tr(*refused);
  return std::nullopt;
}

CleanResult trash(const std::vector<std::string>& paths, const std::map<std::string, std::int64_t>& sizes,
                  const std::string& home) {
  CleanResult result("manual", true);
  const UserFiles files = UserFiles::ofRun(home);  // one gate for the whole pick
  // Read once before the first move and used for the whole pick.
  const std::optional<OpenFiles> openFiles = OpenFiles::current(::getuid());
  Trash& trashCan = Trash::current();
  for (const std::string& path : paths) {
    if (const auto refused = refusalThrough(path, home, files)) {
      result.failed[path] = *refused;
      continue;
    }
    if (!files.status(path, false)) continue;  // vanished (a dangling link still exists)
    if (const auto refused = Cleaner::mountRefusal(path, &files)) {
      result.failed[path] = *refused;
      continue;
    }
    if (const auto refused = Cleaner::trashRefusal(path, &files)) {
      result.failed[path] = *refused;
      continue;
    }
    // Without the list of open files nothing is moved: not knowing counts as a refusal.
    if (!openFiles) {
      result.failed[path] = tr("could not check whether a program is using it");
      continue;
    }
    if (const auto holder = openFiles->holder(path)) {
      result.failed[path] = tr("%1$@ has files open here", holder->name);
      continue;
    }
    if (const auto failure = trashCan.moveToTrash(path, files)) {
      result.failed[path] = *failure;
      continue;
    }
    result.removed.push_back(path);
    // Counted only after the move has succeeded, so failed paths add no bytes.
    if (const auto size = sizes.find(path); size != sizes.end()) result.bytes += size->second;
  }
  CleanItem logItem;
  logItem.id = "manual";
  logItem.category = CleanCategory::system;
  logItem.title = tr("Picked by hand");
  logItem.safety = Safety::review;
  logItem.paths = paths;
  // Comes after the loop, when the gate has met all the paths, and before `finish`, which takes
  // the result as const and logs it.
  Cleaner::leaveOut(result, home, files);
  Cleaner::finish(result, logItem, home, &files);
  return result;
}

}  // namespace ostrel::ManualRemoval
