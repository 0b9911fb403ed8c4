#include "CleanKit/Scanners/DiskScanner.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/JsonNumber.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Format/TrCount.h"
#include "CleanKit/Rules/Rules.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace ostrel {
namespace {

// Cache folders of the system and of this program, by the start of their names.
constexpr std::array<std::string_view, 11> skippedCaches = {
    "com.apple.", "CloudKit", "dev.ostrel",  "familycircled", "FamilyCircle",  "GameKit",
    "Metadata",   "PassKit",  "storeassetd", "SiriTTS",       "TemporaryItems"};

// Where container tools keep all their images, containers and build cache, in the order tried.
constexpr std::array<std::string_view, 5> diskImages = {
    "~/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw",
    "~/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.qcow2",
    "~/.orbstack/data/data.img",
    "~/Library/Group Containers/HUAQ24HBR6.dev.orbstack/data/data.img",
    "~/.colima/_lima/colima/diffdisk",
};

}  // namespace

std::optional<CleanItem> DiskScanner::otherCaches(const ScanContext& ctx) const {
  const std::string root = FS::expand("~/Library/Caches", ctx.options.home);
  // Every rule's patterns made absolute but not expanded, and the folders above them.
  std::unordered_set<std::string> claimed;
  std::unordered_set<std::string> holding;
  for (const PathRule& rule : Rules::paths()) {
    for (const std::string& pattern : rule.paths) {
      const std::string path = FS::expand(pattern, ctx.options.home);
      claimed.insert(path);
      for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        holding.insert(path.substr(0, slash));
      }
    }
  }
  const Date recent = ctx.now - std::chrono::seconds(3600);
  TreeSize total;
  std::vector<std::string> offered;
  for (const std::string& folder : FS::children(root)) {
    if (ScanCancellation::currentIsCancelled()) return std::nullopt;
    const std::string name = PathText::lastComponent(folder);
    if (claimed.contains(folder) || holding.contains(folder)) continue;
    if (std::any_of(skippedCaches.begin(), skippedCaches.end(),
                    [&](std::string_view prefix) { return name.starts_with(prefix); })) {
      continue;
    }
    if (name == ".DS_Store") continue;
    const TreeSize size = FS::size(folder, true, nullptr);
    if (size.bytes <= 0 || size.denied || size.newest.value_or(ctx.now) >= recent) continue;
    offered.push_back(folder);
    total = total + size;
  }
  if (total.bytes < 1) return std::nullopt;
  CleanItem item;
  item.id = "other-app-caches";
  item.category = CleanCategory::system;
  item.title = tr("Other app caches");
  item.detail = trCount(static_cast<long long>(offered.size()), "%1$@ folder in ~/Library/Caches",
                        "%1$@ folders in ~/Library/Caches");
  item.safety = Safety::safe;
  item.bytes = total.bytes;
  item.files = total.files;
  item.lastUsed = total.newest;
  item.paths = std::move(offered);
  item.note = tr("apps rebuild their caches; ones used in the last hour are skipped");
  return item;
}

std::optional<CleanItem> DiskScanner::docker(const ScanContext& ctx) {
  for (const std::string_view pattern : diskImages) {
    const std::string path = FS::expand(std::string(pattern), ctx.options.home);
    if (!FS::exists(path)) continue;
    const TreeSize size = FS::size(path, false, nullptr);
    if (size.bytes < 1) return std::nullopt;
    CleanItem item;
    item.id = "docker-hint";
    item.category = CleanCategory::devCaches;
    if (path.find("orbstack") != std::string::npos) {
      item.title = tr("OrbStack disk image");
    } else if (path.find("colima") != std::string::npos) {
      item.title = tr("Colima disk image");
    } else {
      item.title = tr("Docker disk image");
    }
    item.detail = FS::tilde(path, ctx.options.home);
    item.safety = Safety::review;
    item.bytes = size.bytes;
    item.files = 1;
    item.note = tr("unused images, containers and build cache live inside this file");
    item.hint = "docker system prune -a  (then docker builder prune)";
    return item;
  }
  return std::nullopt;
}

std::optional<int> DiskScanner::claudeCleanupDays() const {
  if (!FS::exists(FS::expand("~/.claude/projects", options.home))) return std::nullopt;
  const auto text = FileContents::read(FS::expand("~/.claude/settings.json", options.home));
  if (!text) return 30;
  const nlohmann::json settings = JsonText::parse(*text);
  if (!settings.is_object()) return 30;
  const auto days = settings.find("cleanupPeriodDays");
  if (days == settings.end()) return 30;
  return JsonNumber::exact<int>(*days).value_or(30);
}

}  // namespace ostrel
