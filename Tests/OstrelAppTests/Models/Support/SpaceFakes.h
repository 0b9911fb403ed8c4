#pragma once

#include "CleanKit/Space/SpaceTree.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelL10n/L10n.h"
#include "Support/PulseFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ostrel::testing {

inline SpaceEntry spaceEntry(const std::string& path, std::int64_t bytes, bool isDir,
                             std::int64_t files = 1) {
  SpaceEntry entry;
  entry.path = path;
  entry.name = path.substr(path.rfind('/') + 1);
  entry.isDir = isDir;
  entry.bytes = bytes;
  entry.files = files;
  return entry;
}

// A home folder of the tests, walked as this tree:
//   <root>          1000    A (600), AB (300), notes.txt (100)
//   <root>/A         600    b (400), c.iso (200)
//   <root>/A/b       400    (folded: 2 smaller items of 400)
//   <root>/AB        300    (nothing kept, nothing folded)
// and the large file <root>/A/c.iso. Paths named here also exist on disk when `files` is set.
inline SpaceTree homeTree(const std::string& root) {
  SpaceTree tree;
  tree.root = root;
  tree.scanned = dateFromSeconds(1'700'000'000);
  tree.complete = true;
  tree.language = std::string(rawValue(L10n::current()));
  auto folder = [&](const std::string& path, std::int64_t bytes, std::vector<SpaceEntry> children,
                    std::int64_t otherBytes = 0, std::int64_t otherCount = 0) {
    SpaceFolder record;
    record.entry = spaceEntry(path, bytes, true, 4);
    record.entry.name = path == root ? root.substr(root.rfind('/') + 1) : record.entry.name;
    record.children = std::move(children);
    record.otherBytes = otherBytes;
    record.otherCount = otherCount;
    tree.folders[path] = record;
  };
  folder(root, 1000,
         {spaceEntry(root + "/A", 600, true, 3), spaceEntry(root + "/AB", 300, true, 0),
          spaceEntry(root + "/notes.txt", 100, false)});
  folder(root + "/A", 600,
         {spaceEntry(root + "/A/b", 400, true, 2), spaceEntry(root + "/A/c.iso", 200, false)});
  folder(root + "/A/b", 400, {}, 400, 2);
  folder(root + "/AB", 300, {});
  tree.large = {LargeFile{root + "/A/c.iso", 200, dateFromSeconds(1'600'000'000)}};
  return tree;
}

// A Space Lens model over the fake loop, rooted at a temporary home folder: walks hand back the
// tree the test sets, moves to the Trash and searches answer as the test says.
struct LensRig {
  FakeLoop loop;
  std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("ostrel-lens-" + std::to_string(std::random_device{}()));
  std::string root = (base / "home").native();
  std::filesystem::path cache = base / "space-lens.json";
  SpaceTree next;
  std::map<std::string, SpaceTree> walksOf;  // what a walk of another root than the home gives
  std::function<void()> midway;
  int walks = 0;
  std::vector<std::vector<std::string>> moves;
  std::function<CleanResult(const std::vector<std::string>&, const std::map<std::string, std::int64_t>&)>
      answer;
  std::vector<std::vector<std::string>> searchRoots;
  std::vector<DuplicateGroup> groups;
  std::function<void()> midSearch;
  std::vector<std::string> lookedUp;
  std::map<std::string, std::optional<Date>> opened;

  LensRig() {
    std::filesystem::create_directories(root);
    next = homeTree(root);
  }
  ~LensRig() { std::filesystem::remove_all(base); }

  // Makes the files and folders of `paths` below the root.
  void make(const std::vector<std::string>& relative) {
    for (const std::string& path : relative) {
      const std::filesystem::path full = std::filesystem::path(root) / path;
      std::filesystem::create_directories(full.parent_path());
      std::ofstream(full) << "x";
    }
  }

  SpaceLensModel::Parts parts() {
    SpaceLensModel::Parts parts{loop, FakeQueue::factory(loop), root};
    parts.cacheURL = cache;
    parts.walk = [this](const std::string& walked, const std::shared_ptr<ScanCancellation>& token,
                        const std::function<void(const SpaceLens::Progress&)>& progress) {
      ++walks;
      if (progress) progress({12, 3400, root});
      if (midway) midway();
      SpaceTree tree = walksOf.contains(walked) ? walksOf.at(walked) : next;
      if (token->isCancelled()) tree.complete = false;
      return tree;
    };
    parts.trash = [this](const std::vector<std::string>& paths,
                         const std::map<std::string, std::int64_t>& sizes, const std::string&) {
      moves.push_back(paths);
      if (answer) return answer(paths, sizes);
      CleanResult result("manual", true);
      for (const std::string& path : paths) {
        result.removed.push_back(path);
        result.bytes += sizes.at(path);
      }
      return result;
    };
    parts.findDuplicates = [this](const std::vector<std::string>& roots, std::int64_t minimum,
                                  const std::shared_ptr<ScanCancellation>& token,
                                  const std::function<void(const Duplicates::Progress&)>& progress) {
      EXPECT_EQ(minimum, 1'048'576);
      searchRoots.push_back(roots);
      if (progress) progress({"Listing files", 500, 0});
      if (midSearch) midSearch();
      return token->isCancelled() ? std::vector<DuplicateGroup>{} : groups;
    };
    parts.lastOpened = [this](const std::string& path) {
      lookedUp.push_back(path);
      const auto found = opened.find(path);
      return found == opened.end() ? std::nullopt : found->second;
    };
    return parts;
  }
};

}  // namespace ostrel::testing
