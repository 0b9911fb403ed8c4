#pragma once

#include <optional>
#include <string>

namespace ostrel::PermanentRemoval {

// Deletes the file, link or folder tree at `path` outright. The walk is anchored at the opened
// parent folder and descends only through folders opened with O_NOFOLLOW, so a symbolic link
// planted anywhere inside the tree while it is deleted removes the link, never what it points
// to. A volume or a bind mount inside the tree is left alone: its mount point fails the deletion
// (EBUSY), the rest of the tree is still deleted; a `path` that is itself a mount point is not
// touched at all. When `identity` ("device:inode") is given, the entry at
// `path` must still be that file at the moment of deletion. Nothing on success, else the
// system's description of the first failure (what was deleted before it stays deleted).
std::optional<std::string> remove(const std::string& path,
                                  const std::optional<std::string>& identity = std::nullopt);

}  // namespace ostrel::PermanentRemoval
