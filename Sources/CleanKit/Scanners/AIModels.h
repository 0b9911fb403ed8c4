#pragma once

#include "CleanKit/FileSystem/TreeSize.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Local AI models: the Ollama store, the Hugging Face hub cache, LM Studio's model folders and
// the download folders of other model tools. One review item per model of more than 1,000,000
// bytes; the scanners only read.
namespace AIModels {

// The rule every model item follows: measured by the caller or here (`size` none: FS::size of
// the paths, newest date tracked); no item at 1,000,000 bytes or less; the title gains
// " · unused <age>" when the last use (given, else the newest date) is older than the scan's age;
// blocked ("<name> is running", not translated) while `app` runs. A folder in a cache folder that
// is or holds a user's work (a clone of a model's repository, a synced folder) is no model to
// offer: no item.
std::optional<CleanItem> modelItem(const std::string& id, const std::string& title,
                                   const std::string& location, const std::vector<std::string>& paths,
                                   const ScanContext& ctx, std::optional<TreeSize> size,
                                   std::optional<Date> lastUsed, std::optional<std::string> note,
                                   const std::optional<std::string>& app);

// Ollama ($OLLAMA_MODELS for the login's own home, else ~/.ollama/models): one item per model tag with the
// blobs no other tag uses, then "ollama-orphan-blobs" for blobs no manifest names, unchanged for two hours. A
// manifest layout:
//   manifests/registry.ollama.ai/library/llama3/latest   {"config":{"digest":"sha256:1a.."},
//                                                          "layers":[{"digest":"sha256:2b.."}]}
//   blobs/sha256-1a.., blobs/sha256-2b..
// A manifest whose text cannot be read as one, or that names a digest in another form than
// the store writes ("sha256:" or "sha256-" and 64 lower-case hex digits), is damaged: its model is
// not offered and no blob is taken for an orphan.
std::vector<CleanItem> ollama(const ScanContext& ctx);
// The Ollama store folder of the scan's home.
std::string ollamaRoot(const ScanContext& ctx);
// The blobs an Ollama manifest's text names (its config and layers), as file names in the
// store's blobs folder ("sha256-<64 hex>"); nothing when the manifest is damaged.
std::optional<std::set<std::string>> manifestBlobs(std::string_view text);
// The Hugging Face hub cache ($HF_HUB_CACHE, else $HF_HOME/hub for the login's own home, else
// "huggingface/hub" in the user's cache folder): one item per "models--", "datasets--" or
// "spaces--" folder.
std::vector<CleanItem> huggingFace(const ScanContext& ctx);
// LM Studio: one item per <publisher>/<model> folder of ~/.lmstudio/models and
// ~/.cache/lm-studio/models.
std::vector<CleanItem> lmStudio(const ScanContext& ctx);
// Every entry of the fixed download folders of PyTorch Hub, Whisper, llama.cpp, GPT4All, Jan,
// DiffusionBee and MLX.
std::vector<CleanItem> flatModelDirs(const ScanContext& ctx);

// Every folder these scanners look into (the stores, Hugging Face's own folder, the download
// folders): what they offer is theirs, so no rule or leftover-cache item offers it too.
std::vector<std::string> folders(const ScanContext& ctx);

}  // namespace AIModels
}  // namespace ostrel
