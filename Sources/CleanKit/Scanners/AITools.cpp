/*
 * Offers superseded releases of AI tools, one item per tool. For each entry of a fixed table the
 * release folders are listed, those in use or newest are put in a kept set, and the rest are
 * measured and offered. `folders` names the same places, so that other scanners can leave them
 * alone.
 */
#include "CleanKit/Scanners/AITools.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/NumericOrder.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

namespace ostrel::AITools {
namespace {

// Paths are written with "~" and expanded on use. Without a `launcher`, only running processes and
// the newest name protect a release.
struct Tool {
  std::string_view id;
  std::string_view title;
  std::string_view versions;
  std::optional<std::string_view> launcher;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> table = {
      {"claude-cli-versions", "Claude Code old versions", "~/.local/share/claude/versions",
       "~/.local/bin/claude"},
      {"cursor-agent-versions", "Cursor Agent old versions", "~/.local/share/cursor-agent/versions",
       "~/.local/bin/cursor-agent"},
      {"copilot-cli-versions", "Copilot CLI old versions", "~/.copilot/pkg/universal", std::nullopt},
      {"claude-desktop-code-versions", "Claude desktop bundled Claude Code",
       "~/Library/Application Support/Claude/claude-code", std::nullopt},
  };
  return table;
}

// The added slash stops a mere common prefix from matching: ".../2.0.1" does not hold
// ".../2.0.10/bin".
bool inside(const std::string& path, const std::string& release) {
  return path == release || path.starts_with(release + "/");
}

// The first release holding `path`, compared as written and, failing that, with links resolved
// (a home folder reached through a link is written two ways).
const std::string* holder(const std::vector<std::string>& releases, const std::string& path) {
  // The result points into `releases`, so it is valid only while that vector lives unchanged.
  for (const std::string& release : releases) {
    if (inside(path, release)) return &release;
  }
  const std::string real = PathForm::canonical(path);
  for (const std::string& release : releases) {
    if (inside(real, PathForm::canonical(release))) return &release;
  }
  return nullptr;
}

std::string joined(std::vector<std::string> names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::vector<CleanItem> versions(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  for (const Tool& tool : tools()) {
    std::vector<std::string> releases;
    for (const std::string& path : FS::children(FS::expand(std::string(tool.versions), ctx.options.home))) {
      // Hidden entries are not taken for releases; counted as one, they could be offered for
      // deletion or win as the newest.
      if (!PathText::lastComponent(path).starts_with(".")) releases.push_back(path);
    }
    // The newest release is kept in any case, so a single one leaves nothing to offer.
    if (releases.size() < 2) continue;

    std::set<std::string> kept;
    if (tool.launcher) {
      const std::string link = FS::expand(std::string(*tool.launcher), ctx.options.home);
      // A launcher that is missing or no link marks no release as active; the rules below still
      // apply.
      if (auto target = FS::linkTarget(link)) {
        // A relative target ("../share/claude/versions/2.0.10") is read from the link's folder and
        // its "." and ".." are resolved, so the active release is found however it is written.
        if (!target->starts_with("/")) target = PathText::parent(link) + "/" + *target;
        if (const std::string* active = holder(releases, PathForm::standardized(*target)))
          kept.insert(*active);
      }
    }
    // A session started before an update goes on running from its older release, which the
    // launcher no longer points to.
    for (const AgentProcess& process : ctx.processes.entries) {
      if (!process.executable) continue;
      if (const std::string* running = holder(releases, *process.executable)) kept.insert(*running);
    }
    // Numeric order matters here: as plain text "2.0.9" would beat "2.0.10". Of names that compare
    // equal, the first stays.
    const std::string* newest = &releases.front();
    for (const std::string& release : releases) {
      if (NumericOrder::less(PathText::lastComponent(*newest), PathText::lastComponent(release)))
        newest = &release;
    }
    // Several rules may pick the same release; the set holds it once.
    kept.insert(*newest);

    std::vector<std::string> old;
    std::vector<std::string> oldNames;
    std::vector<std::string> keptNames;
    for (const std::string& release : releases) {
      (kept.contains(release) ? keptNames : oldNames).push_back(PathText::lastComponent(release));
      if (!kept.contains(release)) old.push_back(release);
    }
    // Every release is active, running or newest.
    if (old.empty()) continue;
    std::sort(oldNames.begin(), oldNames.end(),
              [](const std::string& a, const std::string& b) { return NumericOrder::less(a, b); });
    std::sort(keptNames.begin(), keptNames.end());
    // Size and count are read from `old` before it is moved into the item.
    const TreeSize size = FS::size(old, false);
    CleanItem item;
    item.id = std::string(tool.id);
    item.category = CleanCategory::aiCaches;
    item.title = tr(tool.title) + " · " + std::to_string(old.size());
    item.detail = joined(oldNames);
    item.safety = Safety::safe;
    item.bytes = size.bytes;
    item.files = size.files;
    item.paths = std::move(old);
    item.note = tr("keeping %1$@ (active, running or newest)", joined(keptNames));
    // A release is a program's package: its own sources and notes may lie at its top.
    UsersWork::reviewUsersFiles(item, UsersWork::Top::packageSources);
    items.push_back(std::move(item));
  }
  return items;
}

// Lists the places whether or not they exist. A tool added to the table is covered here without
// further change; the Codex runtimes are not in the table and are added by hand.
std::vector<std::string> folders(const ScanContext& ctx) {
  std::vector<std::string> list;
  for (const Tool& tool : tools()) list.push_back(FS::expand(std::string(tool.versions), ctx.options.home));
  list.push_back(FS::expand("~/.cache/codex-runtimes", ctx.options.home));
  return list;
}

}  // namespace ostrel::AITools
