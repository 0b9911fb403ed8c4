#include "CleanKit/Scanners/DiskScanner.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/AIModels.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/AITools.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "Platform/Files/UserFiles.h"
#include "Git.h"
#include "PlantedHome.h"
#include "ScanHome.h"
#include "Support/FakeTrash.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::atOrInside;
using testing::LinuxHome;
using testing::PlantedHome;
using testing::ScanHome;
using testing::TempTree;

constexpr const char* tagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

const CleanItem* itemOf(const ScanReport& report, const std::string& id) {
  for (const CleanItem& item : report.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Caches of programs a rule knows, each with its layout, planted in a cache folder: the paths
// (relative to the cache folder) a default clean removes, with the files they hold.
struct KnownCache {
  const char* rule;
  std::string removed;
  std::vector<std::string> files;
};

const std::vector<KnownCache>& knownCaches() {
  static const std::vector<KnownCache> rows = {
      {"desktop-caches", "thumbnails/normal", {"5d41402abc4b2a76b9719d911017c592.png"}},
      {"desktop-caches", "fontconfig/0123abcd-le64.cache-9", {""}},
      {"desktop-caches", "mesa_shader_cache/index", {""}},
      {"python-tool-caches", "matplotlib/fontlist-v390.json", {""}},
      // pre-commit's clones of the hooks' repositories, with their work trees' metadata.
      {"pre-commit-cache", "pre-commit/repo4k2j9", {".git/HEAD", ".git/objects/pack/p.pack", "hooks.py"}},
      {"pre-commit-cache", "pre-commit/db.db", {""}},
      // Nix's bare repositories and its records.
      {"nix-cache", "nix/gitv3", {"0abc/HEAD", "0abc/objects/pack/p.pack", "0abc/refs/heads/main"}},
      {"nix-cache", "nix/fetcher-cache-v1.sqlite", {""}},
      // torch.hub's unpacked repository, notebooks and documents of its own included.
      {"torch-hub-repos",
       "torch/hub/ultralytics_yolov5_master",
       {"hubconf.py", "tutorial.ipynb", "docs/guide.pdf"}},
  };
  return rows;
}

// What a scan offers that touches `path` (is it, holds it or lies inside it), by item id.
std::vector<std::pair<std::string, Safety>> offersTouching(const ScanReport& report, const std::string& path) {
  std::vector<std::pair<std::string, Safety>> found;
  for (const CleanItem& item : report.items) {
    for (const std::string& offered : item.paths) {
      if (atOrInside(offered, path) || atOrInside(path, offered)) found.emplace_back(item.id, item.safety);
    }
  }
  return found;
}

// A home whose cache folders hold what a tester lost, beside caches of programs a rule knows (in
// ~/.cache, in a Flatpak app's cache folder and in Composer's mirrors), a folder that marks itself a
// cache, and the clones of two programs that cannot always fetch them again. A whole scan, and a
// clean of what it ticks by default: every planted file is where it was, though each layout is
// still offered, for review; the known caches and the marked one are gone; and what is offered for
// review goes to the Trash when the user ticks it.
TEST(DefaultClean, KeepsWhatNoProgramIsKnownToHaveMadeAndCleansTheKnownCaches) {
  PlantedHome fixture;
  const std::vector<std::string> planted = fixture.plantLayouts();
  std::vector<std::string> gone;
  for (const std::string& cache : {std::string(".cache"), std::string(PlantedHome::flatpakCache)}) {
    for (const KnownCache& known : knownCaches()) {
      for (const std::string& file : known.files)
        fixture.file(cache + "/" + known.removed + (file.empty() ? "" : "/" + file), 4000);
      gone.push_back(cache + "/" + known.removed);
    }
    fixture.tree.file("home/" + cache + "/tagged-cache/CACHEDIR.TAG", std::string(tagSignature) + "\n# by a tool\n");
    fixture.file(cache + "/tagged-cache/objects/ab/cdef", 4000);
    gone.push_back(cache + "/tagged-cache");
  }
  for (const char* file : {"vcs/https---github.com-acme-lib.git/HEAD", "vcs/https---github.com-acme-lib.git/objects/pack/p.pack",
                           "vcs/https---github.com-acme-lib.git/refs/heads/main", "files/acme/lib/1a2b.zip"}) {
    fixture.file(LinuxHome::cache("composer/") + file, 4000);
  }
  gone.push_back(LinuxHome::cache("composer/vcs"));
  gone.push_back(LinuxHome::cache("composer/files"));
  const std::vector<std::string> kept = {LinuxHome::cache("torch/hub/trusted_list"),
                                         LinuxHome::cache("yay/foo-bin/.git/HEAD"),
                                         LinuxHome::cache("yay/foo-bin/PKGBUILD"),
                                         LinuxHome::cache("antidote/zsh-users__zsh-autosuggestions/.git/HEAD")};
  for (const std::string& file : kept) fixture.file(file, 4000);
  fixture.age(fixture.home, 40 * ScanHome::day);

  const ScanReport report = fixture.scan();
  for (const PlantedHome::Layout& layout : PlantedHome::layouts()) {
    for (const std::string& cache : {std::string(".cache"), std::string(PlantedHome::flatpakCache)}) {
      for (const auto& [id, safety] : offersTouching(report, fixture.path(cache + "/" + layout.name)))
        EXPECT_NE(safety, Safety::safe) << id << " offers " << cache << "/" << layout.name << " as safe";
    }
  }
  const CleanItem* others = itemOf(report, "other-app-caches");
  ASSERT_NE(others, nullptr);
  EXPECT_EQ(others->safety, Safety::review);
  for (const char* name : {"rust-tool", "sapling", "borg", "art", "xournalpp", "tmp", "telegram", "截图"}) {
    EXPECT_NE(std::find(others->paths.begin(), others->paths.end(), fixture.path(LinuxHome::cache(name))),
              others->paths.end())
        << name << " is not offered for review";
  }
  for (const char* id : {"yay-cache", "antidote-cache"}) {
    const CleanItem* clones = itemOf(report, id);
    ASSERT_NE(clones, nullptr) << id;
    EXPECT_EQ(clones->safety, Safety::review) << id;
  }

  const std::vector<std::string> removed = fixture.cleanDefaults(report);
  for (const std::string& file : planted) EXPECT_TRUE(FS::exists(fixture.path(file))) << file << " is gone";
  for (const std::string& file : kept) EXPECT_TRUE(FS::exists(fixture.path(file))) << file << " is gone";
  for (const std::string& path : gone) {
    EXPECT_FALSE(FS::exists(fixture.path(path))) << path << " is still there";
    EXPECT_NE(std::find(removed.begin(), removed.end(), fixture.path(path)), removed.end()) << path;
  }

  // Ticked by the user, "Other app caches" goes to the Trash, what it holds with it.
  const std::string trashed = fixture.tree.folder("trash");
  FakeTrash trash(trashed);
  const Trash::Scope trashScope(trash);
  ScannerHooks::install();
  const CleanResult result = Cleaner::clean(*others, RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
  EXPECT_TRUE(result.trashed);
  EXPECT_EQ(trash.moved(), others->paths);
}

// A Trash that takes nothing from one folder, as the system's takes nothing from a cache folder
// on a tmpfs.
class RefusingTrash : public FakeTrash {
 public:
  RefusingTrash(std::string folder, std::string refused) : FakeTrash(std::move(folder)), refused_(std::move(refused)) {}
  bool accepts(const std::string& path, const UserFiles&) const override { return !atOrInside(path, refused_); }

 private:
  std::string refused_;
};

// An item that goes to the Trash says before the clean, in the scan's language, what the Trash
// will not take; the clean leaves those files with that word instead of asking the Trash, and an
// item of nothing else is not cleaned at all.
TEST(OtherAppCaches, SaysBeforeTheCleanWhatTheTrashDoesNotTake) {
  PlantedHome fixture;
  fixture.file(LinuxHome::cache("viewer/big.bin"), 90'000);
  fixture.file(std::string(PlantedHome::flatpakCache) + "/player/state", 9'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const std::string some = "the Trash does not take some of its files from their file system: they stay where they are";
  const std::string none = "the Trash does not take files from this file system";
  {
    RefusingTrash trash(fixture.tree.folder("trash"), fixture.path(".cache"));
    const Trash::Scope trashScope(trash);
    const ScanReport report = fixture.scan();
    const CleanItem* others = itemOf(report, "other-app-caches");
    ASSERT_NE(others, nullptr);
    ASSERT_TRUE(others->note);
    EXPECT_TRUE(others->note->ends_with("; " + some)) << *others->note;
    EXPECT_FALSE(others->blocked);
    ScannerHooks::install();
    const CleanResult result =
        Cleaner::clean(*others, RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{fixture.path(LinuxHome::cache("viewer")), none}}));
    EXPECT_EQ(trash.moved(), std::vector<std::string>{fixture.path(std::string(PlantedHome::flatpakCache) + "/player")});
    EXPECT_TRUE(FS::exists(fixture.path(LinuxHome::cache("viewer/big.bin"))));
  }
  RefusingTrash trash(fixture.tree.folder("trash-all"), fixture.home);
  const Trash::Scope trashScope(trash);
  fixture.file(std::string(PlantedHome::flatpakCache) + "/player/state", 9'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  L10n::setOverride(Language::simplifiedChinese);
  const ScanReport report = fixture.scan();
  L10n::setOverride(Language::english);
  const CleanItem* others = itemOf(report, "other-app-caches");
  ASSERT_NE(others, nullptr);
  ASSERT_TRUE(others->note);
  EXPECT_TRUE(others->note->ends_with("；回收站不接收这个文件系统上的文件")) << *others->note;
  EXPECT_EQ(others->blocked, "回收站不接收这个文件系统上的文件");
  EXPECT_FALSE(others->cleanable());
}

// A known cache, where its program keeps it (relative to the home): what the program makes there
// (files, relative to the cache) and what a user keeps there beside it. A default clean removes
// the first (`removed`: the paths offered, relative to the cache) and keeps the second, which
// "Other app caches" offers for review (`reviewed`).
struct LaidOutCache {
  const char* rule;
  std::string cache;
  std::vector<std::string> own;
  std::vector<std::string> removed;
  std::vector<std::string> users;
  std::vector<std::string> reviewed;
};

std::vector<LaidOutCache> laidOutCaches() {
  const std::string md5 = "5d41402abc4b2a76b9719d911017c592";
  const std::string md5b = "7d793037a0760186574b0282f2f435e7";
  const std::vector<std::string> loose = {"my-files/a.bin", "my-files/b.bin"};
  return {
      {"pip-cache",
       ".cache/pip",
       {"http/a/b/c/0123", "http-v2/d/e/4567", "wheels/ab/cd/tool-1.0-py3-none-any.whl",
        "selfcheck/89ab.json"},
       {"http", "http-v2", "wheels", "selfcheck"},
       {"wheelhouse/mypkg-1.0-py3-none-any.whl", "my-files/a.bin", "my-files/b.bin"},
       {"wheelhouse", "my-files"}},
      // The hub makes "<owner>_<repo>_<ref>" folders, each an unpacked repository with its
      // "hubconf.py"; a folder named alike without one is not its.
      {"torch-hub-repos",
       ".cache/torch/hub",
       {"ultralytics_yolov5_master/hubconf.py", "ultralytics_yolov5_master/models/yolo.py"},
       {"ultralytics_yolov5_master"},
       {"finetuned/model.safetensors", "my_tuned_model/model.safetensors", "model.safetensors",
        "checkpoints/resnet18-f37072fd.pth", "trusted_list"},
       {"finetuned", "my_tuned_model", "model.safetensors"}},
      {"go-cache",
       ".cache/go-build",
       {"ab/ab0123-d", "0f/0f4567-a", "trim.txt", "README"},
       {"ab", "0f", "trim.txt", "README"},
       loose,
       {"my-files"}},
      // A size folder holding only thumbnails goes whole; one holding more, by its thumbnails.
      {"desktop-caches",
       ".cache/thumbnails",
       {"large/" + md5 + ".png", "normal/" + md5 + ".png", "normal/" + md5b + ".png",
        "fail/gnome-thumbnail-factory/" + md5 + ".png"},
       {"large", "normal/" + md5 + ".png", "normal/" + md5b + ".png", "fail"},
       {"normal/holiday.jpg", "my-files/a.bin"},
       {"normal/holiday.jpg", "my-files"}},
      {"python-tool-caches",
       ".cache/matplotlib",
       {"fontlist-v390.json", "tex.cache/0a/1b.dvi"},
       {"fontlist-v390.json", "tex.cache"},
       loose,
       {"my-files"}},
      {"jetbrains-caches",
       ".cache/JetBrains/IntelliJIdea2024.1",
       {"caches/content.dat", "index/stubs/x", "log/idea.log"},
       {"caches", "index", "log"},
       {"LocalHistory/changes.storageData", "my-files/a.bin", "snapshots/IntelliJIdea2024.1_2026-10-01.snapshot",
        "tasks/default.contexts.zip"},
       {"my-files", "snapshots", "tasks"}},
      // Android Studio's system folder is a JetBrains IDE's: its Local History stays.
      {"jetbrains-caches",
       ".cache/Google/AndroidStudio2024.1",
       {"caches/content.dat", "log/idea.log"},
       {"caches", "log"},
       {"LocalHistory/changes.storageData"},
       {}},
      // The Flatpak Firefox keeps its profiles' caches in its own cache folder.
      {"firefox-cache",
       ".var/app/org.mozilla.firefox/cache/mozilla/firefox",
       {"k3x9q2aa.default-release/cache2/entries/0A1B", "k3x9q2aa.default-release/startupCache/s.bin"},
       {"k3x9q2aa.default-release"},
       loose,
       {"my-files"}},
      {"uv-cache",
       ".cache/uv",
       {"wheels-v5/pypi/x.whl", "sdists-v9/y.tar.gz", "CACHEDIR.TAG"},
       {"wheels-v5", "sdists-v9", "CACHEDIR.TAG"},
       loose,
       {"my-files"}},
  };
}

// A user's files kept in the known caches, in their roots and among what their programs make,
// are kept by a default clean and offered for review with "Other app caches"; what each program
// makes in its layout is still cleaned.
TEST(DefaultClean, TakesFromAKnownCacheOnlyWhatItsProgramMakes) {
  PlantedHome fixture;
  for (const LaidOutCache& known : laidOutCaches()) {
    for (const std::string& file : known.own) fixture.file(known.cache + "/" + file, 4000);
    for (const std::string& file : known.users) fixture.file(known.cache + "/" + file, 3000);
  }
  fixture.age(fixture.home, 40 * ScanHome::day);

  const ScanReport report = fixture.scan();
  const CleanItem* others = itemOf(report, "other-app-caches");
  ASSERT_NE(others, nullptr);
  EXPECT_EQ(others->safety, Safety::review);
  for (const LaidOutCache& known : laidOutCaches()) {
    const CleanItem* item = itemOf(report, known.rule);
    ASSERT_NE(item, nullptr) << known.rule;
    for (const std::string& path : known.removed) {
      EXPECT_NE(std::find(item->paths.begin(), item->paths.end(), fixture.path(known.cache + "/" + path)),
                item->paths.end())
          << known.cache << "/" << path << " is not offered by " << known.rule;
    }
    for (const std::string& file : known.users) {
      for (const auto& [id, safety] : offersTouching(report, fixture.path(known.cache + "/" + file))) {
        EXPECT_NE(safety, Safety::safe) << id << " offers " << known.cache << "/" << file << " as safe";
      }
    }
    for (const std::string& path : known.reviewed) {
      EXPECT_NE(std::find(others->paths.begin(), others->paths.end(), fixture.path(known.cache + "/" + path)),
                others->paths.end())
          << known.cache << "/" << path << " is not offered for review";
    }
  }

  fixture.cleanDefaults(report);
  for (const LaidOutCache& known : laidOutCaches()) {
    for (const std::string& file : known.users)
      EXPECT_TRUE(FS::exists(fixture.path(known.cache + "/" + file)))
          << known.cache << "/" << file << " is gone";
    for (const std::string& path : known.removed)
      EXPECT_FALSE(FS::exists(fixture.path(known.cache + "/" + path)))
          << known.cache << "/" << path << " is left";
  }
}

// A hub repository gives up only what the hub put there: without git, a folder that holds just
// what the hub unpacked, in one go; in a clone, the files its own git tracks unchanged. What
// training wrote into it later, a model's weights, a user's own model folder shaped like one (its
// "hubconf.py" beside the weights), a changed or untracked file and the clone's ".git" are not the
// rule's: a default clean keeps them.
TEST(DefaultClean, TakesFromAHubRepositoryOnlyTheFilesTheHubPutThere) {
  PlantedHome fixture;
  const std::string hub = ".cache/torch/hub/";
  for (const char* file : {"ultralytics_yolov5_master/hubconf.py", "ultralytics_yolov5_master/models/yolo.py",
                           "facebookresearch_dino_main/hubconf.py", "facebookresearch_dino_main/vision.py",
                           "my_finetuned_bert/hubconf.py", "my_finetuned_bert/model.safetensors",
                           "pytorch_vision_main/hubconf.py", "pytorch_vision_main/models/resnet.py",
                           "pytorch_vision_main/utils/draw.py", "pytorch_vision_main/utils/io.py",
                           "broken_clone_main/hubconf.py", "broken_clone_main/model.py"}) {
    fixture.file(hub + file, 4000);
  }
  // A clone of the repository (its own git), then trained from and edited.
  const std::string clone = fixture.path(hub + "pytorch_vision_main");
  fixture.tree.file("home/" + hub + "pytorch_vision_main/.gitignore", "*.pt\n");
  testing::git(clone, {"init", "-q"});
  testing::git(clone, {"add", "."});
  testing::git(clone, {"commit", "-q", "-m", "vision"});
  fixture.file(hub + "pytorch_vision_main/runs/train/exp/weights/best.pt", 4000);
  fixture.file(hub + "pytorch_vision_main/weights/resnet50.pt", 4000);
  fixture.file(hub + "pytorch_vision_main/notes.md", 300);
  fixture.file(hub + "pytorch_vision_main/utils/io.py", 5000);
  // A ".git" that is no repository: git would answer for a repository further up, if any.
  fixture.tree.file("home/" + hub + "broken_clone_main/.git", "gitdir: /nowhere\n");
  fixture.age(fixture.home, 40 * ScanHome::day);
  // Training from the unpacked folder wrote its runs into it three days after the hub unpacked it.
  fixture.file(hub + "ultralytics_yolov5_master/runs/train/exp/weights/best.pt", 4000);
  fixture.age(fixture.path(hub + "ultralytics_yolov5_master/runs"), 37 * ScanHome::day);
  TempTree::setTime(fixture.path(hub + "ultralytics_yolov5_master"),
                    static_cast<long long>(secondsSince1970(fixture.now) - 37 * ScanHome::day));

  struct Row {
    const char* folder;
    std::set<std::string> safe;  // what the rule offers, relative to the folder ("" for the folder)
    std::vector<std::string> kept;
  };
  const std::vector<Row> rows = {
      {"facebookresearch_dino_main", {""}, {}},
      {"ultralytics_yolov5_master", {}, {"runs/train/exp/weights/best.pt", "hubconf.py", "models/yolo.py"}},
      {"my_finetuned_bert", {}, {"hubconf.py", "model.safetensors"}},
      {"pytorch_vision_main",
       {".gitignore", "hubconf.py", "models", "utils/draw.py"},
       {".git/HEAD", "runs/train/exp/weights/best.pt", "weights/resnet50.pt", "notes.md", "utils/io.py"}},
      {"broken_clone_main", {}, {".git", "hubconf.py", "model.py"}},
  };
  const ScanReport report = fixture.scan();
  const CleanItem* hubItem = itemOf(report, "torch-hub-repos");
  ASSERT_NE(hubItem, nullptr);
  EXPECT_EQ(hubItem->safety, Safety::safe);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const std::string folder = fixture.path(hub + row.folder);
    std::set<std::string> offered;
    for (const std::string& path : hubItem->paths) {
      if (path == folder) offered.insert("");
      if (path.starts_with(folder + "/")) offered.insert(path.substr(folder.size() + 1));
    }
    EXPECT_EQ(offered, row.safe);
    for (const std::string& file : row.kept) {
      for (const auto& [id, safety] : offersTouching(report, folder + "/" + file))
        EXPECT_NE(safety, Safety::safe) << id << " offers " << file << " as safe";
    }
  }
  fixture.cleanDefaults(report);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const std::string folder = fixture.path(hub + row.folder);
    for (const std::string& file : row.kept) EXPECT_TRUE(FS::exists(folder + "/" + file)) << file;
    for (const std::string& part : row.safe) EXPECT_FALSE(FS::exists(part.empty() ? folder : folder + "/" + part)) << part;
  }
  // The clone's git still has what it tracked.
  EXPECT_NE(testing::git(clone, {"status", "--porcelain"}).find(" D hubconf.py"), std::string::npos);
}

// Run as an ordinary user, a folder the scan cannot read proves nothing of what it holds: a
// project's output holding one is not safe and says so, and a cache folder holding one is named in
// "Other app caches"' note, not left out without a word.
TEST(UnreadableFolders, MakeTheirItemSaySoAndAreNeverSafe) {
  LinuxHome fixture;
  ::chmod(fixture.tree.root().c_str(), 0755);
  fixture.file("code/web/package.json", 10);
  fixture.allocate("code/web/node_modules/left-pad/index.js", 2'000'000);
  fixture.file("code/web/node_modules/locked/secret.js", 10);
  fixture.file(LinuxHome::cache("someapp/blob"), 5000);
  fixture.file(LinuxHome::cache("someapp/locked/x"), 5000);
  fixture.file(LinuxHome::cache("otherapp/blob"), 5000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  ::chmod(fixture.path("code/web/node_modules/locked").c_str(), 0);
  ::chmod(fixture.path(LinuxHome::cache("someapp/locked")).c_str(), 0);
  const std::string said = testing::unprivileged([&] {
    const ScanContext ctx = fixture.context();
    const auto artifact = Projects::make(
        Projects::ArtifactCandidate{fixture.path("code/web"), "Node", "node_modules", std::nullopt, std::nullopt}, ctx);
    DiskScanner scanner{ScanOptions()};
    const auto others = scanner.otherCaches(ctx);
    if (!artifact || !others) return std::string("no item");
    return std::string(rawValue(artifact->safety)) + " | " + artifact->note.value_or("") + " | " + others->note.value_or("");
  });
  ::chmod(fixture.path("code/web/node_modules/locked").c_str(), 0755);
  ::chmod(fixture.path(LinuxHome::cache("someapp/locked")).c_str(), 0755);
  EXPECT_TRUE(said.starts_with("review | ")) << said;
  EXPECT_NE(said.find("some of its folders could not be read"), std::string::npos) << said;
  EXPECT_NE(said.find("~/.cache/someapp — holds a folder that could not be read, not offered"), std::string::npos)
      << said;
}

// A note names a file of a deep tree in one readable line: its start and its name.
TEST(OtherAppCaches, NoteShortensALongPathInTheMiddle) {
  LinuxHome fixture;
  std::string deep = "deep";
  for (int level = 0; level < 60; ++level) deep += "/level" + std::to_string(level);
  fixture.file(LinuxHome::cache(deep + "/largest-file.bin"), 90'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  DiskScanner scanner{ScanOptions()};
  const auto others = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(others && others->note);
  EXPECT_NE(others->note->find("~/.cache/deep/level0/"), std::string::npos) << *others->note;
  EXPECT_NE(others->note->find("…"), std::string::npos) << *others->note;
  EXPECT_NE(others->note->find("/largest-file.bin ("), std::string::npos) << *others->note;
  EXPECT_LT(others->note->size(), 400u) << *others->note;
}

TEST(PathText, ShortensInTheMiddleKeepingTheNameAndWholeCharacters) {
  EXPECT_EQ(PathText::shortened("~/a/b", 80), "~/a/b");
  EXPECT_EQ(PathText::shortened("~/aaaaaaaaaa/bbbbbbbbbb/name.txt", 20), "~/aaaaaaaa…/name.txt");
  const std::string chinese = PathText::shortened("~/文件夹文件夹文件夹文件夹文件夹/截图.png", 12);
  EXPECT_EQ(chinese, "~/文件…/截图.png");
}

// A name that fnmatch(3) `pattern` matches: each "*" and "?" a letter, each bracket its first
// character ("[0-9a-f]" -> "0").
std::string exampleOf(const std::string& pattern) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' || pattern[i] == '?') {
      name += 'x';
    } else if (pattern[i] == '[') {
      const size_t close = pattern.find(']', i + 2);
      size_t first = i + 1;
      if (pattern[first] == '!' || pattern[first] == '^') ++first;
      name += pattern[first];
      i = close;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

// The user's files each row plants inside what a rule that deletes outright matches.
const std::vector<std::string>& usersFiles() {
  static const std::vector<std::string> files = {"report.docx", ".env", "analysis.py"};
  return files;
}

// Every rule of the table that deletes outright, and the scanners' rules that do: a user's
// document, ".env" and source file planted in what each matches take them out of "safe" — they
// are kept by a default clean — while each still offers its program's own entries. The rows come
// from the rule table itself, so a new rule is tried as soon as it exists.
TEST(DeletedOutright, EveryRuleLeavesAUsersFilesPlantedInWhatItMatches) {
  PlantedHome fixture;
  struct Planted {
    std::string rule;
    std::string own;                 // an entry of the program's that the rule still offers
    std::vector<std::string> users;  // the user's files, relative to the home
  };
  std::vector<Planted> rows;
  const auto plantUsers = [&](const std::string& folder, Planted& row) {
    for (const std::string& file : usersFiles()) row.users.push_back(fixture.file(folder + "/" + file, 3000));
  };
  for (const PathRule& rule : Rules::paths()) {
    if (rule.safety != Safety::safe || rule.paths.empty()) continue;
    // Its first place in a Linux home.
    std::string place;
    for (const std::string& pattern : rule.paths) {
      std::string relative = rule.inCacheFolders ? ".cache/" + pattern : pattern;
      for (const auto& [variable, folder] : {std::pair<std::string, std::string>{"$XDG_CACHE_HOME", "~/.cache"},
                                             {"$XDG_CONFIG_HOME", "~/.config"},
                                             {"$XDG_STATE_HOME", "~/.local/state"},
                                             {"$XDG_DATA_HOME", "~/.local/share"}}) {
        if (relative.starts_with(variable)) relative = folder + relative.substr(variable.size());
      }
      if (relative.starts_with("~/")) relative = relative.substr(2);
      if (relative.starts_with("Library/") || relative.starts_with("$") || relative.starts_with("/")) continue;
      place = relative;
      break;
    }
    if (place.empty()) continue;  // a place of the other desktop alone
    std::string concrete;
    for (size_t start = 0; start <= place.size();) {
      size_t end = place.find('/', start);
      if (end == std::string::npos) end = place.size();
      concrete += (concrete.empty() ? "" : "/") + exampleOf(place.substr(start, end - start));
      start = end + 1;
    }
    Planted row{rule.id, {}, {}};
    if (rule.scope == PathRule::Scope::whole) {
      // Taken whole, the folder is then not offered at all.
      fixture.file(concrete + "/own/data", 5000);
      plantUsers(concrete, row);
    } else {
      // An entry its program makes there (its layout's, where it has one).
      std::string entry = "entry";
      std::string inside = "data";
      const std::string folder = PathText::lastComponent(concrete);
      for (const PathRule::Made& made : rule.made) {
        if (::fnmatch(made.in.c_str(), folder.c_str(), 0) != 0) continue;
        entry = exampleOf(made.name);
        if (!made.holds.empty()) inside = exampleOf(made.holds.front());
        if (!made.marker.empty()) fixture.file(concrete + "/" + entry + "/" + made.marker, 100);
        break;
      }
      row.own = fixture.file(concrete + "/" + entry + "/" + inside, 5000);
      plantUsers(concrete, row);
    }
    rows.push_back(std::move(row));
  }
  // The scanners' rules that delete outright: a project's output untouched for the age limit and a
  // folder that marks itself a cache. (An agent's worktree folder: LeftBehindWorktrees.)
  Planted project{"project/code-web-node_modules", {}, {}};
  fixture.file("code/web/package.json", 10);
  project.own = fixture.allocate("code/web/node_modules/left-pad/index.js", 2'000'000);
  plantUsers("code/web/node_modules", project);
  {
    Planted row{"marked-caches", {}, {}};
    fixture.tree.file("home/.cache/tagged/CACHEDIR.TAG", std::string(tagSignature) + "\n");
    // A document there makes the folder a user's: its other entries are offered for review.
    fixture.file(".cache/tagged/objects/ab/cdef", 5000);
    plantUsers(".cache/tagged", row);
    rows.push_back(std::move(row));
  }
  fixture.age(fixture.home, 40 * ScanHome::day);

  const auto artifact = Projects::make(
      Projects::ArtifactCandidate{fixture.path("code/web"), "Node", "node_modules", std::nullopt, std::nullopt},
      fixture.context());
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->safety, Safety::review) << project.rule;
  EXPECT_EQ(artifact->note, "it also holds files of your own: .env, analysis.py, report.docx");

  const ScanReport report = fixture.scan();
  std::set<std::string> tried;
  for (const Planted& row : rows) {
    SCOPED_TRACE(row.rule);
    tried.insert(row.rule);
    const CleanItem* item = itemOf(report, row.rule);
    ASSERT_TRUE(item != nullptr || row.own.empty()) << "the rule offers nothing";
    if (item != nullptr && !row.own.empty()) {
      EXPECT_TRUE(std::any_of(item->paths.begin(), item->paths.end(),
                            [&](const std::string& path) { return atOrInside(row.own, path); }))
        << row.own << " is not offered";
    }
    for (const std::string& file : row.users) {
      for (const auto& [id, safety] : offersTouching(report, file))
        EXPECT_NE(safety, Safety::safe) << id << " offers " << file << " as safe";
    }
  }
  fixture.cleanDefaults(report);
  for (const Planted& row : rows) {
    for (const std::string& file : row.users) EXPECT_TRUE(FS::exists(file)) << row.rule << ": " << file << " is gone";
  }
  // Every Linux rule of the table that deletes outright was tried.
  for (const PathRule& rule : Rules::paths()) {
    if (rule.safety != Safety::safe || rule.paths.empty()) continue;
    const bool linux = std::any_of(rule.paths.begin(), rule.paths.end(), [&](const std::string& pattern) {
      return rule.inCacheFolders || (!pattern.starts_with("~/Library/") && !pattern.starts_with("/"));
    });
    EXPECT_EQ(tried.contains(rule.id), linux) << rule.id;
  }
}

// The scanners' own items that delete outright, each found in a home of its own: a user's
// document, ".env" and source file planted inside what the item matches (at the top of a folder it
// offers, or beside the files it offers) take it out of "safe", its note naming them, and a default
// clean keeps them. Without them each row's item is "safe", so the row reaches it.
//
// Every rule that deletes outright is tried here or above:
//  - the rule table's Linux rules, a project's output and a folder marked as a cache: above;
//  - an agent's worktree folder that is no git worktree any more: LeftBehindWorktrees (safe only
//    when git shows every file in it kept in a branch of the repository);
//  - the scanners' items: the rows below. A tool's release, a plugin's checkout, an unpacked
//    runtime and an editor's extension ship their own sources and notes at their top: there only
//    a document, a secret or an environment file is told apart as a user's.
// Not tried, as no user's file can be among what they remove: Homebrew's old versions, pnpm's
// prune and simulators whose runtime is gone are removed by the tool's own command ("brew
// cleanup", "pnpm store prune", "xcrun simctl delete unavailable"), which removes only what the
// tool itself recorded installing (old kegs and casks, store packages, devices); the item names no
// path of ours to delete.
TEST(DeletedOutright, EveryScannersSafeItemLeavesAUsersFilesPlantedInWhatItMatches) {
  struct Row {
    const char* id;
    bool package;  // its folders are a package's: a source file at their top is its own
    // Makes the program's own files; returns the folder the user's files are planted in.
    std::function<std::string(ScanHome&)> plant;
    std::function<std::vector<CleanItem>(const ScanContext&)> scan;
  };
  const auto one = [](std::optional<CleanItem> item) {
    return item ? std::vector<CleanItem>{std::move(*item)} : std::vector<CleanItem>{};
  };
  const std::string session = "33333333-3333-4333-8333-333333333333";
  const std::string digest(64, 'a');
  const std::string orphan(64, 'b');
  const Row rows[] = {
      {"aider/q", false,
       [](ScanHome& home) {
         home.file("q/.aider.tags.cache.v4/cache.db", 200'000);
         return home.home + "/q/.aider.tags.cache.v4";
       },
       [&](const ScanContext& ctx) {
         const std::string project = ctx.options.home + "/q";
         return one(
             Projects::make(Projects::AiderCandidate{project, {project + "/.aider.tags.cache.v4"}}, ctx));
       }},
      {"ollama-orphan-blobs", false,
       [&](ScanHome& home) {
         home.tree.file("home/.ollama/models/manifests/registry.ollama.ai/library/a/latest",
                        R"({"schemaVersion":2,"config":{"digest":"sha256:)" + digest + R"("},"layers":[]})");
         home.file(".ollama/models/blobs/sha256-" + digest, 500);
         home.file(".ollama/models/blobs/sha256-" + orphan, 90'000);
         return home.home + "/.ollama/models/blobs";
       },
       [](const ScanContext& ctx) { return AIModels::ollama(ctx); }},
      {"claude-cli-versions", true,
       [](ScanHome& home) {
         home.file(".local/share/claude/versions/2.0.9/claude", 40'000);
         home.file(".local/share/claude/versions/2.0.10/claude", 40'000);
         return home.home + "/.local/share/claude/versions/2.0.9";
       },
       [](const ScanContext& ctx) { return AITools::versions(ctx); }},
      {"claude-plugin-old-versions", true,
       [](ScanHome& home) {
         const std::string cache = home.home + "/.claude/plugins/cache/market/fmt/";
         home.file(".claude/plugins/cache/market/fmt/1.0.0/README.md", 3000);
         home.file(".claude/plugins/cache/market/fmt/1.0.0/hooks/format.py", 3000);
         home.file(".claude/plugins/cache/market/fmt/1.1.0/README.md", 3000);
         home.tree.file("home/.claude/plugins/installed_plugins.json",
                        R"({"version":2,"plugins":{"fmt@market":[{"scope":"user","installPath":")" + cache +
                            R"(1.1.0","version":"1.1.0"}]}})");
         return cache + "1.0.0";
       },
       [](const ScanContext& ctx) { return AITools::claudePlugins(ctx); }},
      {"claude-scratchpads", false,
       [](ScanHome& home) {
         const std::string root = "root/tmp/claude-" + std::to_string(::getuid());
         home.tree.file(root + "/-home-u-app/old-session/out.txt", std::string(3000, 's'));
         return home.tree.path(root + "/-home-u-app/old-session");
       },
       [](const ScanContext& ctx) { return AITools::claudeScratch(ctx); }},
      {"codex-runtime-partials", true,
       [](ScanHome& home) {
         home.file(".cache/codex-runtimes/tmp4f2a/node/README.md", 3000);
         return home.home + "/.cache/codex-runtimes/tmp4f2a";
       },
       [](const ScanContext& ctx) { return AITools::codexRuntimes(ctx); }},
      {"claude-orphans", false,
       [&](ScanHome& home) {
         home.folder(".claude/projects");
         home.file(".claude/file-history/" + session + "/3f2a9c@v1", 3000);
         return home.home + "/.claude/file-history/" + session;
       },
       [](const ScanContext& ctx) { return AISessions::claudeCode(ctx); }},
      {"opencode-logs", false,
       [](ScanHome& home) {
         home.file(".local/share/opencode/log/2026-12-01T101010.log", 3000);
         return home.home + "/.local/share/opencode/log";
       },
       [](const ScanContext& ctx) { return AISessions::opencode(ctx); }},
      {"electron-app-caches", false,
       [](ScanHome& home) {
         home.file(".config/Chatter/Code Cache/js/index", 6000);
         home.file(".config/Chatter/GPUCache/data_0", 6000);
         return home.home + "/.config/Chatter/Code Cache";
       },
       [&](const ScanContext& ctx) {
         return one(ToolCleanup::electronCaches(ctx, std::set<std::string>{}));
       }},
      {"code-sign-clones", false,
       [](ScanHome& home) {
         home.file("clones/com.example.Idle.code_sign_clone/code_sign_clone.1/Contents/MacOS/bin", 5000);
         return home.home + "/clones/com.example.Idle.code_sign_clone/code_sign_clone.1";
       },
       [&](const ScanContext& ctx) {
         return one(ToolCleanup::codeSignClones(ctx, ctx.options.home + "/clones"));
       }},
      {"editor-obsolete-extensions-code", true,
       [](ScanHome& home) {
         home.file(".vscode/extensions/ms-python.python-1.0/package.json", 5000);
         home.file(".vscode/extensions/ms-python.python-1.0/README.md", 2000);
         home.file(".vscode/extensions/ms-python.python-1.0/extension.js", 5000);
         home.file(".vscode/extensions/ms-python.python-2.0/package.json", 5000);
         home.tree.file("home/.vscode/extensions/.obsolete", R"({"ms-python.python-1.0": true})");
         return home.home + "/.vscode/extensions/ms-python.python-1.0";
       },
       [](const ScanContext& ctx) { return ToolCleanup::obsoleteExtensions(ctx); }},
  };
  const auto find = [](const std::vector<CleanItem>& items, const std::string& id) -> const CleanItem* {
    for (const CleanItem& item : items) {
      if (item.id == id) return &item;
    }
    return nullptr;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ScanHome fixture;
    const std::string inside = row.plant(fixture);
    const auto ageAll = [&] {
      fixture.age(fixture.home, 3 * ScanHome::day);
      fixture.age(fixture.root, 3 * ScanHome::day);
    };
    ageAll();
    {
      const auto items = row.scan(fixture.context());
      const CleanItem* item = find(items, row.id);
      ASSERT_TRUE(item != nullptr) << "the row's home offers no such item";
      EXPECT_EQ(item->safety, Safety::safe) << item->note.value_or("");
    }
    std::vector<std::string> users;
    for (const std::string& name : usersFiles())
      users.push_back(fixture.tree.file(inside.substr(fixture.tree.path("").size()) + "/" + name,
                                        std::string(3000, 'u')));
    ageAll();
    const auto items = row.scan(fixture.context());
    const CleanItem* item = find(items, row.id);
    ASSERT_TRUE(item != nullptr);
    EXPECT_EQ(item->safety, Safety::review);
    for (const std::string& name : usersFiles()) {
      if (row.package && name == "analysis.py") continue;
      EXPECT_NE(item->note.value_or("").find(name), std::string::npos) << item->note.value_or("");
    }
    const Guard guard(fixture.home);
    for (const CleanItem& offered : items) {
      if (offered.cleanable() && offered.safety == Safety::safe)
        Cleaner::clean(offered, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
    }
    for (const std::string& file : users) EXPECT_TRUE(FS::exists(file)) << file << " is gone";
  }
}

// "Other app caches" says what its folders hold: their kinds of files, most bytes first, and
// their largest files. It is offered around a user's work kept deeper in a folder: the folder's
// other entries one by one, never the folder, nor the work.
TEST(OtherAppCaches, SaysWhatItHoldsAndIsOfferedAroundAUsersWork) {
  LinuxHome fixture;
  fixture.file(LinuxHome::cache("viewer/big.bin"), 90'000);
  fixture.file(LinuxHome::cache("viewer/small.bin"), 2'000);
  fixture.file(LinuxHome::cache("viewer/tiles/a.png"), 5'000);
  fixture.file(LinuxHome::cache("viewer/tiles/b.png"), 5'000);
  fixture.file(std::string(PlantedHome::flatpakCache) + "/player/state", 1'000);
  fixture.file(LinuxHome::cache("mixed/blobs/0001"), 6'000);
  fixture.file(LinuxHome::cache("mixed/index.db"), 1'000);
  fixture.file(LinuxHome::cache("mixed/sub/work/.git/HEAD"), 100);
  fixture.file(LinuxHome::cache("mixed/sub/work/main.c"), 100);
  fixture.file(LinuxHome::cache("mixed/sub/thumbs/t.png"), 2'000);
  fixture.age(fixture.home, 40 * ScanHome::day);

  DiskScanner scanner{ScanOptions()};
  const auto item = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->safety, Safety::review);
  EXPECT_EQ(item->title, "Other app caches");
  const std::set<std::string> paths(item->paths.begin(), item->paths.end());
  const std::set<std::string> expected = {
      fixture.path(LinuxHome::cache("viewer")), fixture.path(std::string(PlantedHome::flatpakCache) + "/player"),
      fixture.path(LinuxHome::cache("mixed/blobs")), fixture.path(LinuxHome::cache("mixed/index.db")),
      fixture.path(LinuxHome::cache("mixed/sub/thumbs"))};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(item->detail, "5 folders in ~/.cache, ~/.var/app");
  EXPECT_EQ(item->note,
            "apps rebuild their caches; ones used in the last hour are skipped; they hold 2 .bin files, "
            "3 .png files, 2 files without a suffix, 1 .db file; the largest: ~/.cache/viewer/big.bin (90.0 KB), "
            "~/.cache/mixed/blobs/0001 (6.0 KB), ~/.cache/viewer/tiles/a.png (5.0 KB), "
            "~/.cache/viewer/tiles/b.png (5.0 KB), ~/.cache/mixed/sub/thumbs/t.png (2.0 KB)");
}

// The note names what the folders hold without a name's line break printed raw, and joins its
// lists as each language does.
TEST(OtherAppCaches, NoteShowsControlCharactersEscapedAndJoinsListsByLanguage) {
  LinuxHome fixture;
  fixture.file(LinuxHome::cache("two\nlines/big.bin"), 9'000);
  fixture.file(LinuxHome::cache("viewer/tile.png"), 2'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const struct {
    Language language;
    std::string note;
  } rows[] = {
      {Language::english,
       "apps rebuild their caches; ones used in the last hour are skipped; they hold 1 .bin file, 1 .png "
       "file; "
       "the largest: ~/.cache/two\\nlines/big.bin (9.0 KB), ~/.cache/viewer/tile.png (2.0 KB)"},
      {Language::simplifiedChinese,
       "应用会重建缓存；最近一小时内用过的会跳过；其中有 1 个 .bin 文件、1 个 .png 文件；"
       "最大的是：~/.cache/two\\nlines/big.bin (9.0 KB)、~/.cache/viewer/tile.png (2.0 KB)"},
  };
  for (const auto& row : rows) {
    L10n::setOverride(row.language);
    DiskScanner scanner{ScanOptions()};
    const auto item = scanner.otherCaches(fixture.context());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->note, row.note);
    ASSERT_TRUE(item->note);
    EXPECT_EQ(item->note->find('\n'), std::string::npos);
  }
}

// A folder that marks itself a cache with the standard tag is offered as safe; a tag without the
// signature, or a cache holding a user's work, is not.
TEST(MarkedCaches, AreTheFoldersWhoseTagCarriesTheSignature) {
  LinuxHome fixture;
  const struct {
    const char* name;
    std::string tag;
    bool withWork;
    bool marked;
  } rows[] = {
      {"ccache", std::string(tagSignature) + "\n", false, true},
      {"wrong-signature", "Signature: 0000000000000000000000000000000\n", false, false},
      {"signature-later", std::string("# cache\n") + tagSignature + "\n", false, false},
      {"holds-a-clone", std::string(tagSignature) + "\n", true, false},
  };
  for (const auto& row : rows) {
    fixture.tree.file("home/" + LinuxHome::cache(std::string(row.name) + "/CACHEDIR.TAG"), row.tag);
    fixture.file(LinuxHome::cache(std::string(row.name) + "/data/blob"), 5000);
    if (row.withWork) fixture.file(LinuxHome::cache(std::string(row.name) + "/data/src/.git/HEAD"), 100);
  }
  fixture.age(fixture.home, 40 * ScanHome::day);
  DiskScanner scanner{ScanOptions()};
  const auto marked = scanner.markedCaches(fixture.context());
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->safety, Safety::safe);
  for (const auto& row : rows) {
    const std::string folder = fixture.path(LinuxHome::cache(row.name));
    EXPECT_EQ(std::find(marked->paths.begin(), marked->paths.end(), folder) != marked->paths.end(), row.marked)
        << row.name;
  }
}

// ccache keeps its settings in its cache folder, beside the tag: the folder is offered by its
// other entries, its "ccache.conf" kept.
TEST(MarkedCaches, KeepAToolsSettingsBesideItsCache) {
  LinuxHome fixture;
  fixture.tree.file("home/" + LinuxHome::cache("ccache/CACHEDIR.TAG"), std::string(tagSignature) + "\n");
  const std::string settings = fixture.file(LinuxHome::cache("ccache/ccache.conf"), 40);
  fixture.file(LinuxHome::cache("ccache/0/a/1f2e3d4c5b6a7980R"), 5000);
  fixture.file(LinuxHome::cache("ccache/1/stats"), 50);
  fixture.age(fixture.home, 40 * ScanHome::day);
  DiskScanner scanner{ScanOptions()};
  const auto marked = scanner.markedCaches(fixture.context());
  ASSERT_TRUE(marked);
  std::vector<std::string> paths = marked->paths;
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{fixture.path(LinuxHome::cache("ccache/0")),
                                             fixture.path(LinuxHome::cache("ccache/1"))}));
  const CleanResult result =
      Cleaner::clean(*marked, RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
  EXPECT_TRUE(FS::exists(settings));
  EXPECT_FALSE(FS::exists(fixture.path(LinuxHome::cache("ccache/0"))));
}

// One scan lists the sandboxed apps' cache folders once, whichever job asks: a context keeps its
// listing, and another context lists them afresh.
TEST(CacheFolders, AreListedOncePerScan) {
  LinuxHome fixture;
  fixture.folder(".var/app/org.example.One/cache");
  const ScanContext ctx = fixture.context();
  const std::vector<std::string> first = DiskScanner::cacheFolders(ctx);
  fixture.folder(".var/app/org.example.Two/cache");
  const ScanContext copy = ctx;
  EXPECT_EQ(DiskScanner::cacheFolders(copy), first);
  EXPECT_EQ(DiskScanner::cacheFolders(fixture.context()).size(), first.size() + 1);
}

}  // namespace
}  // namespace ostrel
