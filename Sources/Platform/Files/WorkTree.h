#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel::WorkTree {

// Whether `folder`, or a folder above it, is part of a version-control work tree: it holds the
// metadata Git (a folder, or a file in a linked work tree), Mercurial, Subversion, Bazaar, Darcs,
// Pijul, Jujutsu or Fossil keep at a tree's top. The search goes up to `top` included, or to "/"
// when none is given; a folder outside `top` is judged by itself alone.
bool holds(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& top = std::nullopt);

// Whether an entry of this name is such metadata (".git", ".hg", ... "_FOSSIL_"), whatever its kind:
// a folder holding it is a work tree's top.
bool isMark(std::string_view name);

// Whether a work tree lies anywhere inside `folder`, its own top included, or may: a walk through
// the folder that follows no link and enters no other mount (FolderWalk) finds such metadata, or
// a folder there that cannot be read (a permission refused), which is not proven free of it.
bool within(const std::filesystem::path& folder);

}  // namespace ostrel::WorkTree
