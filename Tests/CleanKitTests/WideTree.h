#pragma once

#include "AgentCore/Commands/CommandRunner.h"
#include "TempTree.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::testing {

// Lays out a tree below `tree`'s "wide/" that keeps several walkers busy: `folders` folders three
// levels deep, each with `files` files of 0 B to about 40 KB; every seventh file is a second name
// of the file before it, in another folder; one file has its second name outside the tree. Also a
// symbolic link loop, links to a folder and to a missing file, and empty folders. Returns the
// tree's root.
inline std::string layWideTree(const TempTree& tree, int folders, int files) {
  const std::string root = tree.folder("wide");
  std::string previous;
  for (int folder = 0; folder < folders; ++folder) {
    const std::string dir = "wide/a" + std::to_string(folder % 5) + "/b" + std::to_string(folder % 11) +
                            "/c" + std::to_string(folder);
    tree.folder(dir);
    for (int i = 0; i < files; ++i) {
      const std::string path = tree.path(dir + "/f" + std::to_string(i));
      if ((folder * files + i) % 7 == 6 && !previous.empty()) {
        if (::link(previous.c_str(), path.c_str()) != 0)
          tree.file(dir + "/f" + std::to_string(i), "fallback");
        continue;
      }
      previous = tree.file(dir + "/f" + std::to_string(i),
                           std::string(static_cast<std::size_t>((folder * 37 + i * 991) % 40'000), 'w'));
    }
  }
  const std::string shared = tree.file("wide/shared-with-outside", std::string(30'000, 's'));
  ::link(shared.c_str(), tree.path("outside-name").c_str());
  tree.link("wide/loop/self", tree.path("wide/loop"));
  tree.link("wide/to-folder", tree.path("wide/a0"));
  tree.link("wide/dangling", tree.path("wide/missing"));
  tree.folder("wide/empty/deeper/still");
  return root;
}

// What `du -s -B1` (allocated bytes) or, with `apparent`, `du -s -b` says of the path.
inline std::optional<std::int64_t> du(const std::string& path, bool apparent = false) {
  const auto result = CommandRunner::run("/usr/bin/du", {"-s", apparent ? "-b" : "-B1", path}, std::nullopt,
                                         std::nullopt, 60, 1 << 20, false);
  if (result.status != 0) return std::nullopt;
  return std::stoll(result.output);
}

}  // namespace ostrel::testing
