#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/FileSystem/TreeSize.h"

#include <memory>
#include <string>

namespace ostrel {

// The fallback measurement of a folder tree with fts (no links followed, no change of working
// folder, no other volumes), for volumes whose folders cannot be read in batches. It counts the
// same way as FS::size over the bulk walker: the root's and every folder's blocks, every entry's
// dates when `trackNewest`, hard-linked files once in `files` and `allocated` and in `bytes` only
// when all their links lie inside the tree. No private sizes: `bytes` never exceeds `allocated`.
// The token (never ScanCancellation::current(); the caller resolves that) is polled every 1024
// entries; a cancelled walk returns its partial sums.
namespace FtsWalk {

TreeSize size(const std::string& root, bool trackNewest,
              const std::shared_ptr<ScanCancellation>& cancellation);

}  // namespace FtsWalk
}  // namespace ostrel
