#include "Platform/Spotlight/SpotlightIndex.h"

#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ostrel::SpotlightIndex {
namespace {

namespace fs = std::filesystem;

// The search of one question: every folder is listed, and every bundle and entry read, through one
// gate, so a folder of the home that leads onto a share that does not answer holds nothing.
struct Search {
  std::string_view identifier;
  const UserFiles& files;
  std::vector<std::string> found;

  void consider(const fs::path& bundle) {
    if (BundleInfo::identifier(bundle) == identifier) found.push_back(bundle.string());
  }

  void bundle(const fs::path& path) {
    consider(path);
    for (const std::string_view folder : BundleInfo::embeddedFolders) {
      for (const UserFiles::Entry& entry : visibleEntries(path / folder)) consider(path / folder / entry.name);
    }
  }

  // Bundles in `folder` and, for folders that are no bundles, `depth - 1` levels below them.
  void folder(const fs::path& path, int depth, const std::set<std::string>& skipped = {}) {
    for (const UserFiles::Entry& entry : visibleEntries(path)) {
      const fs::path inside = path / entry.name;
      if (!isFolder(entry, inside)) continue;
      if (skipped.contains(entry.name)) continue;
      if (entry.name.ends_with(".app")) {
        bundle(inside);
      } else if (depth > 1) {
        folder(inside, depth - 1);
      }
    }
  }

  // A folder itself (a link to one is not), where the listing could not say (DT_UNKNOWN) by its status.
  bool isFolder(const UserFiles::Entry& entry, const fs::path& path) const {
    if (entry.isFolder) return true;
    const auto status = files.status(path.native(), false);
    return status && S_ISDIR(status->st_mode);
  }

  // The entries of a folder without hidden ones, in listing order; none when it cannot be read.
  std::vector<UserFiles::Entry> visibleEntries(const fs::path& path) const {
    std::vector<UserFiles::Entry> entries = files.entries(path.native()).value_or(std::vector<UserFiles::Entry>{});
    std::erase_if(entries, [](const UserFiles::Entry& entry) { return entry.name.starts_with("."); });
    return entries;
  }
};

// Turns "'text'" or "\"text\"" into text.
std::optional<std::string> quoted(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char quote = text.front();
  if ((quote != '\'' && quote != '"') || text.back() != quote) return std::nullopt;
  const std::string_view inside = text.substr(1, text.size() - 2);
  if (inside.find(quote) != std::string_view::npos) return std::nullopt;
  return std::string(inside);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> identifierQueried(std::string_view query) {
  constexpr std::string_view attribute = "kMDItemCFBundleIdentifier";
  query = trimmed(query);
  if (!query.starts_with(attribute)) return std::nullopt;
  query = trimmed(query.substr(attribute.size()));
  if (!query.starts_with("==")) return std::nullopt;
  return quoted(trimmed(query.substr(2)));
}

std::vector<std::string> bundlesWithIdentifier(std::string_view identifier) {
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  Search search{identifier, files, {}};
  search.folder(SystemPaths::system("/Applications"), 3);
  search.folder(SystemPaths::user("Applications"), 3);
  search.folder(SystemPaths::home(), 2, {"Library", "Applications"});
  // Linux's applications go by their Flatpak ID or their desktop entry's ID.
  const std::string id(identifier);
  if (id.empty() || id.find('/') != std::string::npos || id.starts_with(".")) return search.found;
  for (const auto installation : {Flatpak::Installation::user, Flatpak::Installation::system}) {
    if (const auto deployment = Flatpak::deployment(installation, id, SystemPaths::home(), files))
      search.found.push_back(deployment->appFolder.string());
  }
  for (const fs::path& folder : {LinuxApplications::entryFolder(SystemPaths::home()),
                                 SystemPaths::system("/usr/share/applications"),
                                 SystemPaths::system("/var/lib/snapd/desktop/applications")}) {
    const fs::path file = folder / (id + ".desktop");
    if (!files.mayAsk(file.native())) continue;
    if (const auto entry = DesktopEntry::read(file, ""); entry && entry->type == "Application")
      search.found.push_back(file.string());
  }
  return search.found;
}

}  // namespace ostrel::SpotlightIndex
