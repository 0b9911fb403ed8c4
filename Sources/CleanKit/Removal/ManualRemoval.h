#pragma once

#include "CleanKit/Removal/CleanResult.h"
#include "Platform/Files/UserFiles.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Removal of files and folders the user picked by hand. Such paths come with no scan record, so
// each is judged by its path alone, and picks always go to the Trash (never deleted).
namespace ManualRemoval {

// Why `path` must not be removed by hand (translated), or nothing. In order: not a full path; a
// mount point in the home, a folder holding one or a path on a network or FUSE mount there (told
// by the mount table, nothing of the mount asked); a path that leads onto a network or FUSE share
// through a folder on its way (told by `files`, the run's gate, or one of its own for `home`;
// nothing of the share asked); outside `home` (a path written through the resolved home
// folder counts as inside it); a protected location of the deletion guard or a folder holding one; keys,
// credentials, mail or iCloud files; inside a photo library; git metadata; and finally whatever else the
// deletion guard refuses of a hand-picked move to the Trash (which may reach inside the personal folders,
// Guard::personalFolders, never those folders themselves).
std::optional<std::string> refusal(const std::string& path, const std::string& home);
std::optional<std::string> refusalThrough(const std::string& path, const std::string& home, const UserFiles& files);

// Refuses, checks open files and moves each path to the Trash; invalidates the scan-report cache
// and the space overview when something moved, and logs every outcome (id "manual") in the
// removal log below `home`. `sizes` gives the bytes each path frees (missing: 0). A path that
// vanished is dropped silently; one that leads onto a share, or a Trash that does, is left alone
// and the share named in `leftOut`. Never throws.
CleanResult trash(const std::vector<std::string>& paths, const std::map<std::string, std::int64_t>& sizes,
                  const std::string& home);

}  // namespace ManualRemoval
}  // namespace ostrel
