/*
 * Turns the local Ollama store into cleanup items: one for each readable model that passes the
 * checks, plus at most one for blobs that no manifest mentions. The manifests are the source of
 * truth: ollama() reads each one, takes its blob names through manifestBlobs(), and counts over
 * the models how often each blob is used. The counting has to wait until the whole manifest tree
 * has been walked, because it decides which layers go with a model and which are left over.
 * modelItem() then applies the size, user's work and age rules that settle whether and how a model
 * is shown.
 */
#include "CleanKit/Scanners/AIModels.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

namespace ostrel::AIModels {
namespace {

struct Model {
  std::string name;
  std::string manifest;
  // Full paths under the store's "blobs" folder. Being a set, it counts a digest listed twice in
  // one manifest once.
  std::set<std::string> blobs;
};

// "reg/library/model-a/latest" -> "model-a:latest", "reg/someone/model-b/q4" -> "someone/model-b:q4";
// with fewer than three pieces the relative path itself.
std::string modelName(const std::string& relative) {
  std::vector<std::string> pieces;
  // The end of the string counts as a slash, so the last piece is taken too and the next start,
  // size + 1, ends the loop. Empty pieces are dropped: "reg//a" gives "reg" and "a".
  for (size_t start = 0; start <= relative.size();) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    if (slash > start) pieces.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  if (pieces.size() < 3) return relative;
  // Only the last three pieces reach the name, so whatever stands before them, such as the
  // registry, is lost and two models can share a name.
  const std::string& space = pieces[pieces.size() - 3];
  const std::string& model = pieces[pieces.size() - 2];
  const std::string& tag = pieces.back();
  return space == "library" ? model + ":" + tag : space + "/" + model + ":" + tag;
}

// "sha256:<64 hex>" or "sha256-<64 hex>", lower case as the store writes them, as the blob's file
// name "sha256-<64 hex>"; nothing for anything else, which could name a file outside the store.
std::optional<std::string> blobName(std::string_view digest) {
  constexpr std::string_view algorithm = "sha256";
  constexpr size_t hexDigits = 64;
  // The length must be 6 + 1 + 64 = 71, which also makes reading the separator at index 6 valid.
  if (digest.size() != algorithm.size() + 1 + hexDigits || !digest.starts_with(algorithm))
    return std::nullopt;
  const char separator = digest[algorithm.size()];
  if (separator != ':' && separator != '-') return std::nullopt;
  const std::string_view hex = digest.substr(algorithm.size() + 1);
  if (!std::all_of(hex.begin(), hex.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return std::string(algorithm) + "-" + std::string(hex);
}

}  // namespace

// Nothing means the manifest can't be relied on; an empty set means it was read and names no
// blobs. One malformed digest rejects the whole manifest, since a partial set would make the blob
// it failed to name look unreferenced. An entry with no digest at all is passed over.
std::optional<std::set<std::string>> manifestBlobs(std::string_view text) {
  const nlohmann::json manifest = JsonText::parse(text);
  if (!manifest.is_object()) return std::nullopt;
  std::set<std::string> blobs;
  bool damaged = false;
  const auto digestOf = [&](const nlohmann::json& node) {
    if (!node.is_object()) return;
    const auto digest = node.find("digest");
    if (digest == node.end()) return;
    // The type is checked first because get_ref throws on a value that is not a string.
    const auto name = digest->is_string() ? blobName(digest->get_ref<const std::string&>()) : std::nullopt;
    if (name) {
      blobs.insert(*name);
    } else {
      damaged = true;
    }
  };
  if (const auto config = manifest.find("config"); config != manifest.end()) digestOf(*config);
  if (const auto layers = manifest.find("layers"); layers != manifest.end() && layers->is_array()) {
    for (const auto& layer : *layers) digestOf(layer);
  }
  if (damaged) return std::nullopt;
  return blobs;
}

// Gives nothing for a model of 1,000,000 bytes or less, or when a path holds a user's work. With a
// size from the caller the paths are walked only for that second check; without one, a single walk
// does both. Age never drops an item, it only adds to the title.
std::optional<CleanItem> modelItem(const std::string& id, const std::string& title,
                                   const std::string& location, const std::vector<std::string>& paths,
                                   const ScanContext& ctx, std::optional<TreeSize> size,
                                   std::optional<Date> lastUsed, std::optional<std::string> note,
                                   const std::optional<std::string>& app) {
  // A user's work kept in a cache folder is no model's, told by the walk that measures it.
  const std::vector<std::string> caches = DiskScanner::cacheFolders(ctx);
  TreeSize measured;
  if (size) {
    measured = *size;
    if (measured.bytes <= 1'000'000) return std::nullopt;
    if (std::any_of(paths.begin(), paths.end(),
                    [&](const std::string& path) { return DiskScanner::holdsUsersWork(path, caches); })) {
      return std::nullopt;
    }
  } else {
    for (const std::string& path : paths) {
      const std::optional<TreeSize> one = DiskScanner::sizeUnlessUsersWork(path, caches);
      if (!one) return std::nullopt;
      measured = measured + *one;
    }
    if (measured.bytes <= 1'000'000) return std::nullopt;
  }
  // The caller's date wins over the newest one measured. With neither, the title gets no age.
  const std::optional<Date> used = lastUsed ? lastUsed : measured.newest;
  CleanItem item;
  item.id = id;
  item.category = CleanCategory::aiModels;
  item.title = title;
  // Days to seconds: 30 days are 2,592,000 seconds before now.
  const Date stale = ctx.now - std::chrono::duration<double>(ctx.options.olderThanDays * 86'400.0);
  if (used && *used < stale) item.title += " · " + tr("unused %1$@", AgeFormat::span(*used, ctx.now));
  item.detail = FS::tilde(location, ctx.options.home);
  item.safety = Safety::review;
  item.bytes = measured.bytes;
  item.files = measured.files;
  item.lastUsed = used;
  item.paths = paths;
  item.note = std::move(note);
  // A running app doesn't hide the item, it only marks it as blocked.
  if (app) {
    if (const auto running = ctx.processes.running({*app})) item.blocked = *running + " is running";
  }
  return item;
}

std::string ollamaRoot(const ScanContext& ctx) {
  // The variable is this process's: it tells where the store is only for the login's own home.
  const char* configured = std::getenv("OLLAMA_MODELS");
  if (configured != nullptr && SystemPaths::environmentDescribes(ctx.options.home)) return configured;
  return FS::expand("~/.ollama/models", ctx.options.home);
}

std::vector<CleanItem> ollama(const ScanContext& ctx) {
  const std::string root = ollamaRoot(ctx);
  const std::string manifests = root + "/manifests";
  // Without this folder there is nothing to count from and every blob would look unreferenced, so
  // none is offered.
  if (!FS::isDirectory(manifests)) return {};

  // A manifest that cannot be read leaves its blobs unknown: then no blob is taken for an orphan.
  bool everyManifestRead = true;
  std::vector<Model> models;
  bool listedAll = true;
  for (const std::string& path : FS::below(manifests, &listedAll)) {
    if (FS::isDirectory(path)) continue;
    const auto file = FileContents::read(path, FileContents::configLimit);
    if (const auto why = ctx.whyUnread(file.outcome, path))
      ctx.unread(tr("%1$@; its model is not listed, and no layer is offered as unreferenced.", *why));
    auto blobs = file.text ? manifestBlobs(*file.text) : std::nullopt;
    if (!blobs) {
      everyManifestRead = false;
      continue;
    }
    // The + 1 skips the slash: "<root>/manifests/reg/library/model-a/latest" becomes
    // "model-a:latest".
    Model model{modelName(path.substr(manifests.size() + 1)), path, {}};
    for (const std::string& name : *blobs) model.blobs.insert(root + "/blobs/" + name);
    models.push_back(std::move(model));
  }
  // A listing cut short may have missed a manifest, which counts the same as one that could not be
  // read.
  if (!listedAll) everyManifestRead = false;

  std::map<std::string, int> references;
  for (const Model& model : models) {
    for (const std::string& blob : model.blobs) ++references[blob];
  }
  std::vector<CleanItem> items;
  for (const Model& model : models) {
    std::vector<std::string> own;
    for (const std::string& blob : model.blobs) {
      // A layer used by two listed models has a count of 2 and stays out of both path lists, as
      // removing it with one would break the other.
      if (references[blob] == 1) own.push_back(blob);
    }
    // With five layers of which three are its own, the note speaks of two.
    const auto shared = static_cast<long long>(model.blobs.size() - own.size());
    std::optional<std::string> note;
    if (shared > 0) {
      note = trCount(shared, "%1$@ layer shared with other models is kept",
                     "%1$@ layers shared with other models are kept");
    }
    const TreeSize size = FS::size(own, false);
    std::vector<std::string> paths = {model.manifest};
    paths.insert(paths.end(), own.begin(), own.end());  // the set keeps them sorted
    // The manifest's modification time stands for the last use; if it can't be had, modelItem()
    // falls back on the newest date among the layers.
    if (auto item = modelItem("ollama/" + AISessions::slug(model.name), "Ollama · " + model.name, root, paths,
                              ctx, size, FS::mtime(model.manifest), note, std::nullopt)) {
      items.push_back(std::move(*item));
    }
  }
  // One tag in two registries gives one name twice.
  ItemIDs::disambiguate(items, ItemIDs::firstPath);

  if (!everyManifestRead) return items;
  // Two hours. A recent blob may belong to a pull still running, whose manifest is not there yet.
  const Date quiet = ctx.now - std::chrono::seconds(7200);
  std::vector<std::string> orphans;
  for (const std::string& blob : FS::children(root + "/blobs")) {
    // A blob with no readable time is taken as changed now, so it is never old enough to be
    // offered.
    if (!references.contains(blob) && FS::mtime(blob).value_or(ctx.now) < quiet) orphans.push_back(blob);
  }
  if (!orphans.empty()) {
    // Measured before the list is moved into the item. Unlike a model, leftovers have no minimum
    // size here.
    const TreeSize size = FS::size(orphans, false);
    CleanItem item;
    item.id = "ollama-orphan-blobs";
    item.category = CleanCategory::aiModels;
    item.title = tr("Ollama: unreferenced layers");
    item.detail = tr("left by removed models or interrupted pulls");
    item.safety = Safety::safe;
    item.bytes = size.bytes;
    item.files = size.files;
    item.paths = std::move(orphans);
    UsersWork::reviewUsersFiles(item);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ostrel::AIModels
