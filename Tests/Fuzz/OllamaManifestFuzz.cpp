// An Ollama manifest, a JSON file in the user's model store that any program of the user can
// write. The blobs it names are joined into paths below the store: whatever the manifest says,
// every name is a digest file of the store's blobs folder, and every item the scan offers stays
// inside the store.

#include "CleanKit/Scanners/AIModels.h"
#include "FuzzInput.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool blobFileName(const std::string& name) {
  constexpr std::string_view prefix = "sha256-";
  return name.size() == prefix.size() + 64 && name.starts_with(prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  const std::string_view text = fuzz::text(data, size);
  if (const auto blobs = AIModels::manifestBlobs(text)) {
    for (const std::string& name : *blobs) {
      if (!blobFileName(name)) std::abort();
    }
  }

  // The whole scan over a store holding this manifest and one large blob it may name.
  static const std::string store = [] {
    const std::filesystem::path root = fuzz::scratch().path() / "models";
    std::filesystem::create_directories(root / "manifests/registry.ollama.ai/library/model");
    std::filesystem::create_directories(root / "blobs");
    const auto blob = root / ("blobs/sha256-" + std::string(64, 'a'));
    std::ofstream(blob) << std::string(1'100'000, 'x');
    ::setenv("OLLAMA_MODELS", root.c_str(), 1);
    return root.string();
  }();
  std::ofstream(store + "/manifests/registry.ollama.ai/library/model/latest",
                std::ios::binary | std::ios::trunc)
      << text;
  ScanContext ctx;
  ctx.options.home = fuzz::scratch().path().string();
  ctx.now = std::chrono::system_clock::now();
  for (const CleanItem& item : AIModels::ollama(ctx)) {
    for (const std::string& path : item.paths) {
      if (!path.starts_with(store + "/") || path.find("/..") != std::string::npos) std::abort();
    }
  }
  return 0;
}
