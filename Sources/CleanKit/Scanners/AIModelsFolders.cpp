/*
 * Turns the cache and download folders of several model tools into cleanup items. Each scanner
 * walks its roots down to the depth where one entry stands for one model, builds a title and a
 * slugged id, and hands the path to modelItem, which may decline it. Different names can share a
 * slug, so each scanner ends by passing its finished list through ItemIDs::disambiguate. folders()
 * reads the same root tables and hubRoot, so a root added to a table is reported there too.
 */
#include "CleanKit/Scanners/AIModels.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

namespace ostrel::AIModels {
namespace {

// The prefix is matched against a cache folder's name and then cut off; the kind reaches only the
// title, so it does nothing to keep ids apart.
struct RepositoryKind {
  std::string_view prefix;
  std::string_view kind;  // English, translated in the title
};

constexpr std::array<RepositoryKind, 3> repositoryKinds = {{
    {"models--", "model"},
    {"datasets--", "dataset"},
    {"spaces--", "space"},
}};

struct FlatFolder {
  std::string_view folder;
  std::string_view label;
  // Handed to modelItem as the app whose running blocks the item; none means the row's entries are
  // not blocked that way.
  std::optional<std::string_view> app;
};

// The download folders of model tools whose every entry is one model. GPT4All keeps its models
// in a folder named after its maker's web domain. On Linux the tools that follow the XDG base
// folders keep them in the cache, data or config folder; where those are the defaults, a folder
// is listed twice and looked at once.
const std::vector<FlatFolder>& flatFolders() {
  // Built on the first call and shared afterwards. Rows stay unexpanded because the home folder
  // comes with each scan.
  static const std::vector<FlatFolder> table = {
      {"~/.cache/torch/hub/checkpoints", "PyTorch Hub", std::nullopt},
      {"$XDG_CACHE_HOME/torch/hub/checkpoints", "PyTorch Hub", std::nullopt},
      {"~/.cache/whisper", "Whisper", std::nullopt},
      {"$XDG_CACHE_HOME/whisper", "Whisper", std::nullopt},
      {"~/Library/Caches/llama.cpp", "llama.cpp", std::nullopt},
      {"~/.cache/llama.cpp", "llama.cpp", std::nullopt},
      {"$XDG_CACHE_HOME/llama.cpp", "llama.cpp", std::nullopt},
      {"~/Library/Application Support/nomic.ai/GPT4All", "GPT4All", "GPT4All"},
      {"$XDG_DATA_HOME/nomic.ai/GPT4All", "GPT4All", "GPT4All"},
      {"~/Library/Application Support/Jan/data/models", "Jan", "Jan"},
      {"$XDG_CONFIG_HOME/Jan/data/models", "Jan", "Jan"},
      {"~/jan/models", "Jan", "Jan"},
      {"~/Library/Application Support/DiffusionBee/downloaded_assets", "DiffusionBee", "DiffusionBee"},
      {"~/Library/Containers/com.apple.mlx.mlx-swift-examples/Data/Library/Caches/models", "MLX",
       std::nullopt},
      {"~/.cache/mlx", "MLX", std::nullopt},
  };
  return table;
}

// The variables are this process's: they speak only of the login's own home.
std::string hubRoot(const ScanContext& ctx) {
  // HF_HUB_CACHE names the hub folder itself and wins; HF_HOME names its parent, hence the added
  // "/hub".
  if (SystemPaths::environmentDescribes(ctx.options.home)) {
    if (const char* cache = std::getenv("HF_HUB_CACHE")) return cache;
    if (const char* home = std::getenv("HF_HOME")) return std::string(home) + "/hub";
  }
  return FS::expand("$XDG_CACHE_HOME/huggingface/hub", ctx.options.home);
}

constexpr std::array<std::string_view, 2> lmStudioRoots = {"~/.lmstudio/models", "~/.cache/lm-studio/models"};

}  // namespace

std::vector<CleanItem> huggingFace(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  for (const std::string& folder : FS::children(hubRoot(ctx))) {
    if (!FS::isDirectory(folder)) continue;
    const std::string component = PathText::lastComponent(folder);
    const auto kind = std::find_if(repositoryKinds.begin(), repositoryKinds.end(),
                                   [&](const RepositoryKind& k) { return component.starts_with(k.prefix); });
    if (kind == repositoryKinds.end()) continue;
    // The prefix goes first so that its own "--" does not become a slash: "models--org--llama"
    // leaves "org--llama", then "org/llama".
    std::string name = component.substr(kind->prefix.size());
    for (size_t at = name.find("--"); at != std::string::npos; at = name.find("--", at + 1))
      name.replace(at, 2, 1, '/');
    // The newest modification among the entries of both subfolders stands for the last use. When
    // no date is found it stays empty, and modelItem goes by the newest date it measures.
    std::optional<Date> lastUsed;
    for (const char* sub : {"/snapshots", "/refs"}) {
      for (const std::string& entry : FS::children(folder + sub)) {
        const auto modified = FS::mtime(entry);
        if (modified && (!lastUsed || *modified > *lastUsed)) lastUsed = modified;
      }
    }
    if (auto item = modelItem("hf/" + AISessions::slug(name), "Hugging Face " + tr(kind->kind) + " · " + name,
                              folder, {folder}, ctx, std::nullopt, lastUsed, std::nullopt, std::nullopt)) {
      items.push_back(std::move(*item));
    }
  }
  // A dataset and a model of one name.
  ItemIDs::disambiguate(items, ItemIDs::firstPath);
  return items;
}

std::vector<CleanItem> lmStudio(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  for (const std::string_view root : lmStudioRoots) {
    for (const std::string& publisher : FS::children(FS::expand(std::string(root), ctx.options.home))) {
      if (!FS::isDirectory(publisher)) continue;
      for (const std::string& model : FS::children(publisher)) {
        if (!FS::isDirectory(model)) continue;
        const std::string name = PathText::lastComponent(publisher) + "/" + PathText::lastComponent(model);
        // The slug turns "/" into "-", so "a/b-c" and "a-b/c" both give "lmstudio/a-b-c" until the
        // ids are disambiguated.
        if (auto item = modelItem("lmstudio/" + AISessions::slug(name), "LM Studio · " + name, model, {model},
                                  ctx, std::nullopt, std::nullopt, std::nullopt, std::string("LM Studio"))) {
          items.push_back(std::move(*item));
        }
      }
    }
  }
  // The same model below both roots.
  ItemIDs::disambiguate(items, ItemIDs::firstPath);
  return items;
}

std::vector<CleanItem> flatModelDirs(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  std::set<std::string> seen;
  for (const FlatFolder& row : flatFolders()) {
    const std::string folder = FS::expand(std::string(row.folder), ctx.options.home);
    // Compared after expansion: with XDG_CACHE_HOME at ~/.cache, both Whisper cache rows become
    // one path, and without this check their entries would be offered twice.
    if (!seen.insert(folder).second) continue;
    for (const std::string& entry : FS::children(folder)) {
      const std::string name = PathText::lastComponent(entry);
      // Hidden entries and .json or .ini files are not offered as models. Unlike the other
      // scanners, this one takes plain files as well as folders.
      if (name.starts_with(".") || name.ends_with(".json") || name.ends_with(".ini")) continue;
      const std::string label(row.label);
      std::optional<std::string> app;
      if (row.app) app = std::string(*row.app);
      // An entry "base.pt" under Whisper gets the id "whisper/base.pt", since slug keeps dots; the
      // label "PyTorch Hub" becomes "pytorch-hub".
      if (auto item = modelItem(AISessions::slug(asciiLowercase(label)) + "/" + AISessions::slug(name),
                                label + " · " + name, entry, {entry}, ctx, std::nullopt, std::nullopt,
                                std::nullopt, app)) {
        items.push_back(std::move(*item));
      }
    }
  }
  // Entries of one name in the two llama.cpp, Jan or MLX folders.
  ItemIDs::disambiguate(items, ItemIDs::firstPath);
  return items;
}

std::vector<std::string> folders(const ScanContext& ctx) {
  // The hub root is listed besides the two Hugging Face folders because an environment variable
  // can place it outside both. The list may name a folder twice, and nothing here checks that a
  // folder exists.
  std::vector<std::string> list = {ollamaRoot(ctx), hubRoot(ctx),
                                   FS::expand("$XDG_CACHE_HOME/huggingface", ctx.options.home),
                                   FS::expand("~/.cache/huggingface", ctx.options.home)};
  for (const std::string_view root : lmStudioRoots)
    list.push_back(FS::expand(std::string(root), ctx.options.home));
  for (const FlatFolder& row : flatFolders())
    list.push_back(FS::expand(std::string(row.folder), ctx.options.home));
  return list;
}

}  // namespace ostrel::AIModels
