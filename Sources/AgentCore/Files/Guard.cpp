#include "AgentCore/Files/Guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "AgentCore/Files/PathForm.h"
#include "Platform/Files/GuardedPlaces.h"
#include "Platform/Files/OwnMounts.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

constexpr std::string_view outsideHome = "outside your home folder";

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string display(const std::string& location, const std::string& home) {
  if (location == home) return "~";
  if (inside(location, home)) {
    std::string shown = "~";
    shown.append(location, home.size());
    return shown;
  }
  return location;
}

// The path resolved; one that leads onto a share that is not answered is resolved by its links'
// text alone, as the gate resolves every path.
std::vector<std::string> canonicalAll(const std::vector<std::string>& paths, const UserFiles& files) {
  std::vector<std::string> result;
  result.reserve(paths.size());
  for (const auto& path : paths) result.push_back(PathForm::canonicalThrough(path, files));
  return result;
}

std::string lastComponentDropped(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

std::vector<std::string> cloneRootsBeside(const std::string& temporaryFolder, const UserFiles& files) {
  // The platform keeps code-signing clones in "X" beside the per-user temporary folder. With
  // only the shared /tmp (the usual case here) there is no per-user folder and no clone folder.
  const std::string above = lastComponentDropped(temporaryFolder);
  if (above.empty() || above == "/") return {};
  std::vector<std::string> roots;
  const auto add = [&](const std::string& root) {
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  };
  const std::string root = above + "/X";
  const std::string canonical = PathForm::canonicalThrough(root, files);
  add(root);
  add(canonical);
  if (canonical.starts_with("/private/")) add(canonical.substr(8));
  return roots;
}

// Device and inode of what each location leads to, for those that exist.
std::vector<Guard::Identity> identitiesOf(const std::vector<std::string>& locations, const UserFiles& files) {
  std::vector<Guard::Identity> identities;
  for (const std::string& location : locations) {
    const std::optional<struct stat> status = files.status(location);
    if (!status) continue;
    const Guard::Identity identity{status->st_dev, status->st_ino, location};
    if (std::find(identities.begin(), identities.end(), identity) == identities.end())
      identities.push_back(identity);
  }
  return identities;
}

}  // namespace

Guard::Host Guard::Host::current() {
  const char* folder = std::getenv("TMPDIR");
  return Host{::getuid(), folder != nullptr && *folder != '\0' ? folder : "/tmp"};
}

Guard::Guard(std::string home) : Guard(std::move(home), Host::current()) {}

std::vector<std::string> Guard::personalFolders(const std::string& home) {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  for (const auto name : GuardedPlaces::personal) add(home + "/" + std::string(name));
  for (const auto kind : GuardedPlaces::personalUserFolders) {
    const std::string folder = SystemPaths::userFolder(kind, home).native();
    if (inside(folder, home)) add(folder);
  }
  return folders;
}

Guard::Guard(std::string homeFolder, const Host& host) : home(std::move(homeFolder)) {
  protectedLocations.reserve(GuardedPlaces::structural.size() + 1);
  protectedLocations.push_back(home);
  for (const auto relative : GuardedPlaces::structural)
    protectedLocations.push_back(home + "/" + std::string(relative));
  for (const auto relative : GuardedPlaces::sealed) sealed.push_back(home + "/" + std::string(relative));
  // The conventional user folders, then the ones user-dirs.dirs names, follow the tables, each
  // once: what that file names adds protection and never takes any away.
  const auto addOnce = [](std::vector<std::string>& list, const std::string& location) {
    if (std::find(list.begin(), list.end(), location) == list.end()) list.push_back(location);
  };
  const std::vector<std::string> personalOnes = personalFolders(home);
  for (const std::string& folder : personalOnes) {
    addOnce(protectedLocations, folder);
    addOnce(sealed, folder);
  }
  for (const auto relative : GuardedPlaces::conventional) addOnce(protectedLocations, home + "/" + std::string(relative));
  for (const auto kind : GuardedPlaces::otherUserFolders) {
    const std::string folder = SystemPaths::userFolder(kind, home).native();
    if (inside(folder, home)) addOnce(protectedLocations, folder);
  }
  const std::string uid = std::to_string(host.uid);
  scratchRoots = {SystemPaths::system("/private/tmp/claude-" + uid).native(),
                  SystemPaths::system("/tmp/claude-" + uid).native()};
  // The mount table first (one reading for the gate and the mounts below the home): nothing on a
  // network or FUSE mount in the home, nor where a link leads onto one, is asked anything.
  const OwnMounts::Sharing sharing(OwnMounts::current());
  // The home as it is reached decides which mount is its own (a home reached through a link onto
  // its file server is no share to itself).
  canonicalHome = PathForm::canonicalThrough(home, UserFiles::ofRun(home));
  files = std::make_shared<const UserFiles>(UserFiles::ofRun(canonicalHome));
  const UserFiles& gate = *files;
  cloneRoots = cloneRootsBeside(host.temporaryFolder, gate);
  mounts = MountsBelow(home);
  canonicalProtected = canonicalAll(protectedLocations, gate);
  canonicalSealed = canonicalAll(sealed, gate);

  // A hand-pick may reach inside a personal folder, but never into a folder sealed for what it
  // holds (keys, credentials, mail, agents' memory): a user folder that user-dirs.dirs places
  // there, or that leads there through a link, stays sealed like the place it is.
  std::vector<std::string> credentials;
  for (const auto relative : GuardedPlaces::sealed) {
    if (std::find(GuardedPlaces::personal.begin(), GuardedPlaces::personal.end(), relative) ==
        GuardedPlaces::personal.end()) {
      credentials.push_back(home + "/" + std::string(relative));
    }
  }
  const std::vector<std::string> canonicalCredentials = canonicalAll(credentials, gate);
  const auto within = [](const std::string& path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return path == folder || inside(path, folder); });
  };
  for (const std::string& folder : personalOnes) {
    const std::string canonical = PathForm::canonicalThrough(folder, gate);
    if (within(folder, credentials) || within(canonical, canonicalCredentials)) continue;
    personal.push_back(folder);
    canonicalPersonal.push_back(canonical);
  }
  // The home itself is judged by path alone: every place of the home lies below it.
  protectedIdentities = identitiesOf({protectedLocations.begin() + 1, protectedLocations.end()}, gate);
  sealedIdentities = identitiesOf(sealed, gate);
  personalIdentities = identitiesOf(personal, gate);
}

namespace {

// One pass of the rules over path `p`, against one spelling of the home folder and its lists;
// with `personalOpen` the personal folders are protected but no longer sealed.
std::optional<std::string> check(const Guard& guard, const std::string& p, const std::string& h,
                                 const std::vector<std::string>& protectedList,
                                 const std::vector<std::string>& sealedList,
                                 const std::vector<std::string>& personalList, bool personalOpen) {
  for (const auto& root : guard.cloneRoots) {
    if (!p.starts_with(root + "/")) continue;
    const auto rest = components(std::string_view(p).substr(root.size() + 1));
    if (rest.size() == 2 && rest[0].ends_with(".code_sign_clone")) return std::nullopt;
    return std::string(outsideHome);
  }
  for (const auto& root : guard.scratchRoots) {
    if (!p.starts_with(root + "/")) continue;
    if (components(std::string_view(p).substr(root.size() + 1)).size() < 2) return "agent scratch root";
    return std::nullopt;
  }
  if (!inside(p, h)) return std::string(outsideHome);
  for (const auto& location : sealedList) {
    if (personalOpen && std::find(personalList.begin(), personalList.end(), location) != personalList.end())
      continue;
    if (p == location || inside(p, location)) return "inside protected location " + display(location, h);
  }
  for (const auto& location : protectedList) {
    if (p == location || inside(location, p)) return "protected location " + display(location, h);
  }
  if (p.find("/.claude/projects/") != std::string::npos) {
    for (const auto part : components(p)) {
      if (part == "memory") return "Claude memory";
    }
  }
  if (p.ends_with("/.git") || p.find("/.git/") != std::string::npos) return "git metadata";
  return std::nullopt;
}

// The rules again by device and inode, for a path inside the home (`location`, its folders'
// links resolved): the path itself may not be a kept place, nor lie in a sealed one, however it is
// reached. The folders above it are judged as far up as the home.
std::optional<std::string> checkIdentity(const Guard& guard, const std::string& location, bool personalOpen) {
  const auto find = [](const std::vector<Guard::Identity>& list, const struct stat& status) {
    return std::find(list.begin(), list.end(), Guard::Identity{status.st_dev, status.st_ino, {}});
  };
  const auto sealedHere = [&](const struct stat& status) -> std::optional<std::string> {
    const auto found = find(guard.sealedIdentities, status);
    if (found == guard.sealedIdentities.end()) return std::nullopt;
    if (personalOpen && find(guard.personalIdentities, status) != guard.personalIdentities.end())
      return std::nullopt;
    return "inside protected location " + display(found->location, guard.home);
  };
  const std::optional<struct stat> status = guard.files->status(location, false);
  if (!status) return std::nullopt;
  if (auto reason = sealedHere(*status)) return reason;
  if (const auto found = find(guard.protectedIdentities, *status); found != guard.protectedIdentities.end())
    return "protected location " + display(found->location, guard.home);
  for (std::string above = lastComponentDropped(location);
       above.size() > guard.canonicalHome.size() && inside(above, guard.canonicalHome);
       above = lastComponentDropped(above)) {
    const std::optional<struct stat> folder = guard.files->status(above);
    if (!folder) continue;
    if (auto reason = sealedHere(*folder)) return reason;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Guard::refusal(std::string_view path, bool personalOpen) const {
  if (!PathForm::isFull(path)) return "relative path";
  const std::string standard = PathForm::standardized(path);
  if (auto reason = check(*this, standard, home, protectedLocations, sealed, personal, personalOpen))
    return reason;
  // Before the path's folders are resolved, which asks them for their status.
  if (auto reason = mountRefusal(standard)) return reason;
  const std::string location = locationOf(standard, *files);
  if (auto reason = check(*this, location, canonicalHome, canonicalProtected, canonicalSealed, canonicalPersonal,
                          personalOpen))
    return reason;
  if (auto reason = mountRefusal(location)) return reason;
  return checkIdentity(*this, location, personalOpen);
}

std::optional<std::string> Guard::refusal(std::string_view path) const {
  return refusal(path, false);
}

// A mount point, a folder holding one, and what lies on a network or FUSE mount (which is asked
// nothing, since it may not answer), from the table alone.
std::optional<std::string> Guard::mountRefusal(std::string_view path) const {
  if (mounts.at(path) != nullptr || mounts.holds(path)) return "a file system is mounted there or inside it";
  const MountsBelow::Point* around = mounts.around(path);
  if (around != nullptr && around->kind != MountsBelow::Kind::local) return "on a network or FUSE mount";
  return std::nullopt;
}

std::optional<std::string> Guard::handPickedTrashRefusal(std::string_view path) const {
  return refusal(path, true);
}

std::string Guard::deletionLocation(std::string_view path) {
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  return locationOf(path, files);
}

std::string Guard::locationOf(std::string_view path, const UserFiles& files) {
  const std::string standard = PathForm::standardized(path);
  if (standard == "/" || standard.empty()) return standard;
  const size_t slash = standard.rfind('/');
  if (slash == std::string::npos) return standard;
  const std::string parent = PathForm::canonicalThrough(slash == 0 ? "/" : standard.substr(0, slash), files);
  const std::string name = standard.substr(slash + 1);
  return parent == "/" ? "/" + name : parent + "/" + name;
}

}  // namespace ostrel
