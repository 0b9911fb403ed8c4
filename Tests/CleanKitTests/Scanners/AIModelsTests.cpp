/*
 * Runs the scanners for downloaded AI models against a made-up home folder and checks which models
 * are offered, under which ids and titles, and what is left alone. ScanHome builds the files and
 * the scan context; a test lays out a store, sets ages, then calls one scanner of AIModels.
 * Variable sets or clears the environment variables that move a store and puts them back at the
 * end of its scope, since they belong to the whole process. The OllamaStore fixture writes blobs
 * and manifests separately, so that a test decides which manifest names which blob. Model files
 * are mostly 2,000,000 bytes or more, because an item must exceed 1,000,000 to be offered.
 */
#include "CleanKit/Scanners/AIModels.h"

#include "ScanHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace ostrel {
namespace {

using testing::ScanHome;

// The pointer leads into `items`, so it holds only as long as that vector does. It is null when no
// item has the id.
const CleanItem* findModelItem(const std::vector<CleanItem>& items, const std::string& id) {
  for (const CleanItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Sets an environment variable for one test and restores it.
class Variable {
 public:
  // No value means that the variable is removed, which differs from setting it to empty text.
  Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before the change, since setenv and unsetenv may invalidate the text that getenv
    // points to.
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  // A variable that did not exist before is removed again, not left behind empty. Nested Variables
  // for one name unwind in reverse order, so the outer value comes back.
  ~Variable() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(AIModels, ModelItemsNeedMoreThanAMillionBytesAndShowHowLongTheyWereUnused) {
  ScanHome fixture;
  const ScanContext ctx = fixture.context();
  TreeSize size;
  // The limit itself is not enough: 1,000,000 bytes give no item, one byte more does.
  size.bytes = 1'000'000;
  EXPECT_FALSE(AIModels::modelItem("x/a", "A", fixture.home + "/m", {fixture.home + "/m"}, ctx, size,
                                   std::nullopt, std::nullopt, std::nullopt));
  size.bytes = 1'000'001;
  // Exactly 30 days is 2,592,000 seconds and does not count as unused yet, so the title stays "A".
  // One second older, in the call further down, adds "unused 30d".
  const Date edge = ctx.now - std::chrono::seconds(30 * 86'400);
  auto item = AIModels::modelItem("x/a", "A", fixture.home + "/m", {fixture.home + "/m"}, ctx, size, edge,
                                  std::nullopt, std::nullopt);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "A");
  EXPECT_EQ(item->detail, "~/m");
  item = AIModels::modelItem("x/a", "A", fixture.home + "/m", {}, ctx, size, edge - std::chrono::seconds(1),
                             std::nullopt, std::nullopt);
  EXPECT_EQ(item->title, "A · unused 30d");
  EXPECT_EQ(item->safety, Safety::review);
  EXPECT_EQ(item->category, CleanCategory::aiModels);
}

// An Ollama store: manifests by registry/namespace/model/tag naming content-addressed blobs.
class OllamaStore : public ::testing::Test {
 protected:
  // Clears the variable so that a store set in the environment of whoever runs the tests cannot
  // replace the fixture's.
  OllamaStore() : variable("OLLAMA_MODELS", std::nullopt) {}

  // The store's digests are 64 hex digits: a short name as its hex code, padded with zeros.
  static std::string hex(const std::string& name) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : name) {
      // Two digits for each byte: "m1" is 0x6d 0x31 and becomes "6d31" followed by 60 zeros. The
      // cast keeps bytes above 0x7F from giving a negative index.
      text += digits[static_cast<unsigned char>(c) >> 4];
      text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    // Also cuts, so names longer than 32 bytes that begin alike would share a digest.
    text.resize(64, '0');
    return text;
  }

  // Nine hours by default, old enough for a blob that no manifest names to be taken for an orphan;
  // at one hour it is not. The file name has "sha256-" where the manifests write "sha256:", so the
  // scanner has to translate between the two.
  std::string blob(const std::string& digest, off_t bytes, double age = 9 * 3600.0) {
    const std::string path = fixture.allocate(".ollama/models/blobs/sha256-" + hex(digest), bytes);
    fixture.age(path, age);
    return path;
  }
  // The config digest counts as a blob of the model just as the layers do, so a test can pass a
  // config alone and no layers.
  void manifest(const std::string& relative, const std::string& config,
                const std::vector<std::string>& layers, double age = 3600.0) {
    std::string json = R"({"schemaVersion":2,"config":{"digest":"sha256:)" + hex(config) + R"("},"layers":[)";
    for (size_t i = 0; i < layers.size(); ++i) {
      json += std::string(i ? "," : "") +
              R"({"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" + hex(layers[i]) +
              R"(","size":1})";
    }
    json += "]}";
    write(relative, json, age);
  }
  // Takes the text as it is, so that tests can also write manifests the store itself would not.
  // The age is set after the writing, which would otherwise renew the file's time.
  void write(const std::string& relative, const std::string& json, double age = 3600.0) {
    const std::string path = fixture.tree.file("home/.ollama/models/manifests/" + relative, json);
    fixture.age(path, age);
  }

  Variable variable;
  ScanHome fixture;
};

TEST_F(OllamaStore, EachTagOffersItsOwnBlobsAndOldUnnamedBlobsBecomeOrphans) {
  blob("c1", 500);
  blob("m1", 2'000'000);
  blob("m2", 3'000'000);
  blob("shared", 4'000'000);
  blob("orphan", 1'500'000);
  blob("fresh", 1'500'000, 3600.0);
  // Both c1 and shared are also named by the manifests below, so m1 is the one blob that belongs
  // to this tag alone.
  manifest("registry.ollama.ai/library/model-a/latest", "c1", {"m1", "shared"}, 40 * ScanHome::day);
  manifest("registry.ollama.ai/someone/model-b/q4", "c1", {"m2", "shared"});
  // A path of two parts instead of four, which still counts when it is worked out which blobs are
  // shared.
  manifest("one/two", "c1", {"shared"});

  const auto items = AIModels::ollama(fixture.context());
  const std::string blobs = fixture.home + "/.ollama/models/blobs/sha256-";
  const CleanItem* a = findModelItem(items, "ollama/model-a-latest");
  ASSERT_TRUE(a);
  // The 40 days come from the manifest, as the blobs are only nine hours old. The default registry
  // and the "library" namespace are left out of the name, while model-b below keeps its
  // "someone/".
  EXPECT_EQ(a->title, "Ollama · model-a:latest · unused 40d");
  // Shared blobs are missing from the paths, because removing them would break the other models.
  // The manifest goes with m1, or it would be left naming a blob that is gone.
  EXPECT_EQ(a->paths,
            (std::vector<std::string>{
                fixture.home + "/.ollama/models/manifests/registry.ollama.ai/library/model-a/latest",
                blobs + hex("m1")}));
  // The two are the config c1 and the layer shared.
  EXPECT_EQ(a->note, "2 layers shared with other models are kept");
  EXPECT_EQ(a->detail, "~/.ollama/models");
  const CleanItem* b = findModelItem(items, "ollama/someone-model-b-q4");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title, "Ollama · someone/model-b:q4");
  EXPECT_FALSE(findModelItem(items, "ollama/one-two")) << "all its blobs are shared";

  const CleanItem* orphans = findModelItem(items, "ollama-orphan-blobs");
  ASSERT_TRUE(orphans);
  // The blob "fresh" is unnamed as well but only an hour old, so it must not be listed.
  EXPECT_EQ(orphans->paths, std::vector<std::string>{blobs + hex("orphan")});
  EXPECT_EQ(orphans->safety, Safety::safe);
  EXPECT_EQ(items.back().id, "ollama-orphan-blobs");
}

TEST_F(OllamaStore, AManifestThatCannotBeReadLeavesEveryBlobAlone) {
  blob("m1", 2'000'000);
  blob("orphan", 1'500'000);
  manifest("registry.ollama.ai/library/model-a/latest", "c1", {"m1"});
  // JSON that breaks off after an opening bracket. It holds back the orphans, yet model-a, whose
  // own manifest can be read, is offered as before.
  fixture.tree.file("home/.ollama/models/manifests/registry.ollama.ai/library/model-c/latest",
                    "{\"layers\":[");
  const auto items = AIModels::ollama(fixture.context());
  EXPECT_TRUE(findModelItem(items, "ollama/model-a-latest"));
  EXPECT_FALSE(findModelItem(items, "ollama-orphan-blobs")) << "its blobs may be model-c's";

  std::filesystem::remove_all(fixture.home + "/.ollama/models/manifests");
  // The empty folder has to be there: with the manifests folder missing altogether, nothing at all
  // is offered.
  std::filesystem::create_directories(fixture.home + "/.ollama/models/manifests");
  // The vector is a temporary that ends with this statement, so the pointer is only tested, not
  // kept.
  ASSERT_TRUE(findModelItem(AIModels::ollama(fixture.context()), "ollama-orphan-blobs"))
      << "with no manifest at all, nothing references the blobs";
}

// Digests are joined into paths below the store: one that is not of the form the store writes
// makes its manifest damaged, never a path elsewhere (here the home's Documents folder).
TEST_F(OllamaStore, ADigestInAnyOtherFormIsADamagedManifest) {
  blob("m1", 2'000'000);
  blob("orphan", 1'500'000);
  fixture.allocate("Documents/private", 3'000'000);
  // The blob m1 is the config here and there are no layers; its 2,000,000 bytes alone carry the
  // item.
  manifest("registry.ollama.ai/library/model-a/latest", "m1", {});
  const std::string model = "registry.ollama.ai/library/model-b/latest";
  const std::string hex64 = hex("m1");
  // Several entries miss the accepted form in one point only: 63 or 65 digits, another algorithm,
  // a slash for the colon, capital letters, or a "g" among hex digits. The others try to climb out
  // of the blobs folder.
  const std::vector<std::string> digests = {"../../../Documents",
                                            "sha256:../../../Documents",
                                            "sha256-../../../../Documents/private",
                                            "sha256:" + hex64.substr(1),
                                            "sha256:" + hex64 + "0",
                                            "sha512:" + hex64,
                                            "sha256:" + hex64 + "/..",
                                            "sha256/" + hex64,
                                            "sha256:" + std::string(64, 'A'),
                                            "sha256:" + std::string(63, 'a') + "g"};
  for (const std::string& digest : digests) {
    SCOPED_TRACE(digest);
    // The config digest is well formed and names model-a's blob. That model-a is still offered
    // shows that a manifest with one bad digest counts for nothing: otherwise m1 would be shared
    // and kept. The dump() call adds the quotes and any escapes the digest needs.
    write(model, R"({"config":{"digest":"sha256:)" + hex64 + R"("},"layers":[{"digest":)" +
                     nlohmann::json(digest).dump() + "}]}");
    const auto items = AIModels::ollama(fixture.context());
    EXPECT_TRUE(findModelItem(items, "ollama/model-a-latest"));
    EXPECT_FALSE(findModelItem(items, "ollama/model-b-latest"));
    EXPECT_FALSE(findModelItem(items, "ollama-orphan-blobs")) << "the damaged manifest may name the orphan";
    for (const CleanItem& item : items) {
      for (const std::string& path : item.paths) EXPECT_EQ(path.find("Documents"), std::string::npos) << path;
    }
  }
  // Both spellings the store writes, and a number where the digest belongs.
  EXPECT_EQ(AIModels::manifestBlobs(R"({"config":{"digest":"sha256-)" + hex64 +
                                    R"("},"layers":[{"digest":"sha256:)" + hex64 + R"("}]})"),
            std::set<std::string>{"sha256-" + hex64});
  // No set comes back, as opposed to an empty one, so the caller can tell a damaged manifest from
  // one that names no blobs.
  EXPECT_FALSE(AIModels::manifestBlobs(R"({"layers":[{"digest":7}]})"));
}

TEST_F(OllamaStore, OneTagInTwoRegistriesGivesTwoItemsWithDistinctIds) {
  blob("m1", 2'000'000);
  blob("m2", 2'000'000);
  manifest("registry.ollama.ai/library/model-a/latest", "m1", {});
  // Same namespace, model and tag as above, so only the registry tells the two apart.
  manifest("mirror.example/library/model-a/latest", "m2", {});
  const auto items = AIModels::ollama(fixture.context());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0].id, items[1].id);
  // Neither item keeps the plain id: both get a "~" and something that distinguishes them, so
  // neither depends on which was found first.
  for (const CleanItem& item : items) EXPECT_TRUE(item.id.starts_with("ollama/model-a-latest~")) << item.id;
}

TEST_F(OllamaStore, TheStoreVariableIsUsedAsWrittenForTheLoginsOwnHomeOnly) {
  blob("m1", 2'000'000);
  manifest("registry.ollama.ai/library/model-a/latest", "m1", {});
  {
    // The variable is this process's: scanning another home, it names no store of that home.
    const Variable elsewhere("OLLAMA_MODELS", fixture.home + "/.ollama/models/manifests");
    EXPECT_EQ(AIModels::ollama(fixture.context()).size(), 1u);
  }
  // From here on the fixture's home counts as the login's own, so the variable applies to it.
  fixture.asLogin();
  {
    // A shell would expand the tilde, the scanner does not. The result is empty, so it does not
    // fall back to the default store either.
    const Variable tilde("OLLAMA_MODELS", "~/.ollama/models");
    EXPECT_TRUE(AIModels::ollama(fixture.context()).empty());
  }
  const Variable full("OLLAMA_MODELS", fixture.home + "/.ollama/models");
  EXPECT_EQ(AIModels::ollama(fixture.context()).size(), 1u);
  std::filesystem::remove_all(fixture.home + "/.ollama/models/manifests");
  // The variable still names the store and the blob m1 is still in it. Without the folder, the
  // scanner cannot know what the blobs belong to.
  EXPECT_TRUE(AIModels::ollama(fixture.context()).empty()) << "no manifests folder: not even orphans";
}

TEST(AIModels, HuggingFaceOffersEachRepositoryOfTheHubCache) {
  ScanHome fixture;
  fixture.asLogin();
  // Cleared because it takes precedence over HF_HOME, as the end of this test shows.
  const Variable cache("HF_HUB_CACHE", std::nullopt);
  const Variable hfHome("HF_HOME", fixture.home + "/hf");
  const std::string hub = "hf/hub/";
  fixture.allocate(hub + "models--org--name/blobs/abc", 2'000'000);
  fixture.file(hub + "models--org--name/refs/main", 40);
  fixture.folder(hub + "models--org--name/snapshots/0123");
  // The ref is 50 days old and the snapshot 40. The title says 40, so the more recent of the two
  // counts as the last use.
  fixture.age(fixture.home + "/" + hub + "models--org--name/refs/main", 50 * ScanHome::day);
  fixture.age(fixture.home + "/" + hub + "models--org--name/snapshots/0123", 40 * ScanHome::day);
  fixture.allocate(hub + "datasets--org--name/blobs/def", 2'000'000);
  // Neither the folder of locks nor a plain file named like a repository gives an item, so two are
  // expected.
  fixture.allocate(hub + ".locks/models--org--name/x", 2'000'000);
  fixture.file(hub + "models--x", 10);
  const auto items = AIModels::huggingFace(fixture.context());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0].id, items[1].id) << "a dataset and a model of one name";
  // Looked up by title, since the order of the two items is not part of what is checked.
  const auto model = std::find_if(items.begin(), items.end(), [](const CleanItem& i) {
    return i.title.find("model") != std::string::npos;
  });
  ASSERT_NE(model, items.end());
  // Only the start is compared: the dataset has the same name, and the rest of the id keeps the
  // two apart.
  EXPECT_TRUE(model->id.starts_with("hf/org-name"));
  EXPECT_EQ(model->title, "Hugging Face model · org/name · unused 40d");
  EXPECT_EQ(model->detail, "~/hf/hub/models--org--name");

  // The folder does not exist. Nothing is offered, although HF_HOME still leads to a filled cache,
  // so the two places are not combined.
  const Variable wins("HF_HUB_CACHE", fixture.home + "/elsewhere");
  EXPECT_TRUE(AIModels::huggingFace(fixture.context()).empty());
}

TEST(AIModels, LMStudioModelsAreBlockedWhileItRuns) {
  ScanHome fixture;
  fixture.allocate(".lmstudio/models/pub/model-7b/model.gguf", 2'000'000);
  // The same publisher and model below a second root, which has to give an item of its own.
  fixture.allocate(".cache/lm-studio/models/pub/model-7b/model.gguf", 2'000'000);
  // Models are folders two levels down, publisher/model. A file directly below the root or
  // directly in a publisher's folder is not offered, however large.
  fixture.allocate(".lmstudio/models/loose.gguf", 2'000'000);
  fixture.allocate(".lmstudio/models/pub/loose.gguf", 2'000'000);
  ScanContext ctx = fixture.context();
  AgentProcess studio;
  studio.pid = 900;
  studio.name = "LM Studio";
  studio.executable = "/Applications/LM Studio.app/Contents/MacOS/LM Studio";
  // Added by hand to the context's process table, from which the scanner learns what runs.
  ctx.processes.entries.push_back(studio);
  const auto items = AIModels::lmStudio(ctx);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0].id, items[1].id) << "one model below both roots";
  EXPECT_TRUE(items[0].id.starts_with("lmstudio/pub-model-7b"));
  EXPECT_EQ(items[0].title, "LM Studio · pub/model-7b");
  // A blocked item stays in the list and gives its reason; it is not dropped.
  EXPECT_EQ(items[0].blocked, "LM Studio is running");
}

TEST(AIModels, FlatFoldersOfferEveryModelEntryAndSkipTheirSettings) {
  ScanHome fixture;
  // All five have the same size, so only the name decides. The JSON and INI settings and .DS_Store
  // are skipped, while "model.JSON" is offered because the ending is compared with its case.
  for (const char* name : {"resnet.pth", "config.json", "settings.ini", ".DS_Store", "model.JSON"}) {
    fixture.allocate(std::string(".cache/torch/hub/checkpoints/") + name, 2'000'000);
  }
  // Jan has two roots as well, and "llama" lies in both, which is why both ids carry a "~" below.
  fixture.allocate("jan/models/llama/model.gguf", 2'000'000);
  fixture.allocate("Library/Application Support/Jan/data/models/llama/model.gguf", 2'000'000);
  ScanContext ctx = fixture.context();
  AgentProcess jan;
  jan.pid = 901;
  jan.name = "Jan";
  jan.executable = "/Applications/Jan.app/Contents/MacOS/Jan";
  ctx.processes.entries.push_back(jan);
  const auto items = AIModels::flatModelDirs(ctx);
  std::vector<std::string> ids;
  for (const CleanItem& item : items) ids.push_back(item.id);
  // Sorted so that the indexes below do not depend on the order in which folders are scanned.
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_TRUE(ids[0].starts_with("jan/llama~"));
  EXPECT_TRUE(ids[1].starts_with("jan/llama~"));
  EXPECT_EQ(ids[2], "pytorch-hub/model.JSON");
  EXPECT_EQ(ids[3], "pytorch-hub/resnet.pth");
  for (const CleanItem& item : items) {
    // A running Jan blocks Jan's items only; the PyTorch files of the same scan stay free.
    EXPECT_EQ(item.blocked,
              item.id.starts_with("jan/") ? std::optional<std::string>("Jan is running") : std::nullopt)
        << item.id;
  }
}

}  // namespace
}  // namespace ostrel
