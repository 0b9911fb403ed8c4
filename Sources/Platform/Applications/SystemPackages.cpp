/*
 * Answers three questions about system packages: which package a file belongs to, how much disk a
 * package takes, and what command removes it. The dpkg and snap lookups read folders below the
 * system root on each call, keep nothing between calls, and look at paths through a UserFiles
 * gate. Names are checked before they go into a path or a command line, and a name that fails the
 * check gives 0 or none. The removal commands are only built as text here, never run.
 */
#include "Platform/Applications/SystemPackages.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace ostrel::SystemPackages {
namespace {

namespace fs = std::filesystem;

// A package's list is a few MiB at most even for the largest packages; a list is read line by line
// up to this bound, and a line longer than any path a program may open is passed over.
constexpr std::size_t listLimit = 16 << 20;
constexpr std::size_t longestLine = 4096;

// Cuts at the first colon, so "libfoo:amd64" becomes "libfoo"; a stem without one stays whole.
std::string packageOf(std::string stem) {
  if (const size_t colon = stem.find(':'); colon != std::string::npos) stem.resize(colon);
  return stem;
}

// Whether the list was read, up to its bound.
bool eachListed(const fs::path& list, const std::function<bool(std::string_view)>& each, const UserFiles& gate) {
  // The gate is asked before the list is opened, so a share that does not answer is never read
  // from.
  if (!gate.mayAsk(list.native())) return false;
  const SmallFile::Outcome outcome = SmallFile::lines(list, listLimit, longestLine, each);
  // A list cut off at the bound still counts as read, since the lines before it were already
  // handed to `each`.
  return outcome || outcome.problem == SmallFile::Problem::tooLarge;
}

std::int64_t fileBytes(const fs::path& path, const UserFiles& gate) {
  const std::optional<struct stat> status = gate.status(path.native(), false);
  if (!status || !S_ISREG(status->st_mode)) return 0;
  // `st_blocks` counts units of 512 bytes. A 100-byte file holding 8 blocks counts as 4096, while
  // a sparse file counts at its full length.
  return std::max<std::int64_t>(status->st_size, static_cast<std::int64_t>(status->st_blocks) * 512);
}

// The names in a folder of the system, sorted; none of one that cannot be listed.
std::vector<std::string> sortedNames(const fs::path& folder, const UserFiles& gate) {
  std::vector<std::string> names = gate.names(folder.native()).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::map<std::string, std::string> dpkgOwners(const std::set<std::string>& files) {
  return dpkgOwners(files, UserFiles::ofRun(SystemPaths::home().native()));
}

std::map<std::string, std::string> dpkgOwners(const std::set<std::string>& files, const UserFiles& gate) {
  std::map<std::string, std::string> owners;
  // With nothing to find, the dpkg folder is not even listed.
  if (files.empty()) return owners;
  const fs::path info = SystemPaths::system("/var/lib/dpkg/info");
  for (const std::string& name : sortedNames(info, gate)) {
    if (!name.ends_with(".list")) continue;
    const std::string package = packageOf(name.substr(0, name.size() - 5));
    eachListed(info / name, [&](std::string_view line) {
      // `emplace` keeps the first owner found. As the lists come in sorted order, a path that
      // several packages list goes to the first of them by name.
      if (const auto file = files.find(std::string(line)); file != files.end())
        owners.emplace(*file, package);
      // Ends this list once each file has an owner; the check after the call then ends the walk
      // over the remaining lists.
      return owners.size() < files.size();
    }, gate);
    if (owners.size() == files.size()) break;
  }
  return owners;
}

std::int64_t dpkgSize(const std::string& package) {
  // The name becomes part of a file name below, and this check refuses "/", so it cannot lead out
  // of the folder. It also refuses a name with its architecture still attached.
  if (!isPackageName(package)) return 0;
  const fs::path info = SystemPaths::system("/var/lib/dpkg/info");
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().native());
  std::int64_t total = 0;
  const auto add = [&](std::string_view line) {
    if (line.starts_with("/")) total += fileBytes(SystemPaths::system(line), gate);
    return true;
  };
  if (eachListed(info / (package + ".list"), add, gate)) return total;
  // A package of several architectures keeps its list as "<package>:<arch>.list".
  for (const std::string& name : sortedNames(info, gate)) {
    // The first list that can be read ends the search: with "libfoo:amd64.list" and
    // "libfoo:i386.list", the first alone is summed.
    if (name.starts_with(package + ":") && name.ends_with(".list") && eachListed(info / name, add, gate))
      return total;
  }
  return 0;
}

std::int64_t snapSize(const std::string& name) {
  if (!isPackageName(name)) return 0;
  std::int64_t total = 0;
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().native());
  const fs::path snaps = SystemPaths::system("/var/lib/snapd/snaps");
  for (const std::string& file : sortedNames(snaps, gate)) {
    // The "_" ends the name, so "code" matches "code_12.snap" and "code_15.snap", which are added
    // up, but not "code-insiders_3.snap".
    if (file.starts_with(name + "_") && file.ends_with(".snap")) total += fileBytes(snaps / file, gate);
  }
  return total;
}

bool isPackageName(const std::string& name) {
  if (name.size() < 2 || name.size() > 128) return false;
  const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // A leading "-" is refused here, so a command cannot take the name for an option.
  if (!plain(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return plain(c) || c == '+' || c == '.' || c == '-'; });
}

bool isCommandWord(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!plain(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return plain(c) || c == '+' || c == '-' || c == '.' || c == '_' || c == '@';
  });
}

std::optional<std::string> nixName(std::string_view storeFolder) {
  const size_t dash = storeFolder.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::string_view rest = storeFolder.substr(dash + 1);
  // Looks at the dashes after the hash in turn. In "gimp-with-plugins-2.10.36" those before "with"
  // and "plugins" are passed and the one before "2" cuts. A name that itself starts with a digit
  // survives, and without a version the whole rest is kept.
  for (size_t at = rest.find('-'); at != std::string_view::npos; at = rest.find('-', at + 1)) {
    if (at + 1 < rest.size() && rest[at + 1] >= '0' && rest[at + 1] <= '9') {
      rest = rest.substr(0, at);
      break;
    }
  }
  if (!isCommandWord(rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> removalCommand(std::string_view manager, const std::string& name,
                                          const std::optional<std::string>& profile) {
  if (manager == "apt" || manager == "snap") {
    if (!isPackageName(name) || profile) return std::nullopt;
    return "sudo " + std::string(manager) + " remove " + name;
  }
  if (!isCommandWord(name)) return std::nullopt;
  // Refusing "/." keeps out "." and ".." steps as well as hidden folders:
  // "/nix/var/nix/profiles/default" passes, "/nix/../x" does not. A profile given for a manager
  // other than the two Nix ones yields none.
  if (profile) {
    // One word of the command: an absolute path of plain names.
    const bool plain = profile->starts_with('/') && profile->find("/.") == std::string::npos &&
                       std::all_of(profile->begin(), profile->end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '/' || c == '.' || c == '_' || c == '-';
                       });
    if (!plain) return std::nullopt;
    if (manager == "nix") return "sudo nix profile remove --profile " + *profile + " " + name;
    if (manager == "nix-env") return "sudo nix-env --profile " + *profile + " --uninstall " + name;
    return std::nullopt;
  }
  if (manager == "nix") return "nix profile remove " + name;
  if (manager == "nix-env") return "nix-env --uninstall " + name;
  if (manager == "brew") return "brew uninstall " + name;
  return std::nullopt;
}

}  // namespace ostrel::SystemPackages
