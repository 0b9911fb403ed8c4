#pragma once

#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/UserFiles.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The last word on whether a path may be deleted or moved to the Trash. Every removal path asks
// `refusal` first and skips the path with the returned reason.
//
// Refused: anything outside the home folder (except agents' scratch folders and code-signing
// clones), the home folder's structural folders and every folder that contains one of them,
// credential and personal-data folders with everything inside them, agents' memory folders and
// git metadata. Linux's user folders count by their conventional names (~/Videos and
// ~/Templates beside the other desktop's folders) and also where the home's user-dirs.dirs puts
// them: Desktop, Documents, Music, Pictures and Videos as personal folders, Downloads, Public and
// Templates as structural ones. What that file names only ever adds protection.
//
// Mounts inside the home, as the mount table lists them when the guard is built, are judged from
// the table before anything there is asked for its status: a mount point, and a folder holding
// one, are refused ("a file system is mounted there or inside it"; removing one would reach into
// another file system), and so is whatever lies on a network or FUSE mount there ("on a network or
// FUSE mount"), which is never asked anything since it may not answer.
//
// A built guard is an immutable value, safe to share across threads; building one resolves
// symbolic links and reads the mount table, so callers build it once per removal batch.
struct Guard {
  // Where the guard's per-user temporary locations come from; tests pass their own.
  struct Host {
    uid_t uid;
    // The per-user temporary folder (TMPDIR). The code-signing clone folder "X" lies beside it.
    std::string temporaryFolder;
    static Host current();
  };

  explicit Guard(std::string home);
  Guard(std::string home, const Host& host);

  // Why the path must not be deleted, in English ("outside your home folder", "protected
  // location ~/Library", ...; callers translate it for display), or none when deleting it is
  // allowed. A relative path, or one with a "." or ".." component, is refused as "relative path".
  std::optional<std::string> refusal(std::string_view path) const;

  // The rules of mounts alone, from the mount table (see above); nothing below the home is asked
  // anything. A hand-pick asks these before it resolves the path's folders.
  std::optional<std::string> mountRefusal(std::string_view path) const;

  // The same rules for a path the user picked by hand to move to the Trash, except that what lies
  // inside the personal folders may go: the Trash gives it back, and the user chose it. Those
  // folders themselves stay refused, like every other protected folder.
  std::optional<std::string> handPickedTrashRefusal(std::string_view path) const;

  // The personal folders of `home`, each once: its Desktop, Documents, Pictures, Movies, Music and
  // Videos, then the desktop, documents, pictures, videos and music folders user-dirs.dirs names
  // (those inside the home; the English defaults where the file names none).
  static std::vector<std::string> personalFolders(const std::string& home);

  // The location a deletion really affects: the path standardised, "/" stays "/"; otherwise the
  // parent folder with its symbolic links resolved and the path's own last component appended
  // unchanged (deleting a symbolic link deletes the link, never its target).
  static std::string deletionLocation(std::string_view path);

  std::string home;
  // The home folder itself, then the structural folders below it: neither they nor any folder
  // that contains them may be deleted; what lies inside them may.
  std::vector<std::string> protectedLocations;
  // Neither these nor anything inside them may be deleted.
  std::vector<std::string> sealed;
  // personalFolders(home): sealed, but open to a hand-picked move to the Trash; except those that
  // lie (as written or through links) at or inside a folder sealed for what it holds, such as
  // ~/.ssh named as the documents folder: they stay sealed for a hand-pick too.
  std::vector<std::string> personal;
  // "/private/tmp/claude-<uid>" and "/tmp/claude-<uid>": agents' scratch folders, whose
  // grandchildren may be deleted.
  std::vector<std::string> scratchRoots;
  // The code-signing clone folder in its distinct spellings; empty when the temporary folder is
  // not a per-user one (the shared /tmp has no per-user folder above it).
  std::vector<std::string> cloneRoots;
  std::string canonicalHome;
  std::vector<std::string> canonicalProtected;
  std::vector<std::string> canonicalSealed;
  std::vector<std::string> canonicalPersonal;

  // The kept places as the file system knows them, device and inode of what each leads to, so
  // that the same folder reached another way (a bind mount of ~/.ssh or ~/Documents inside a
  // cache folder, a hard link to a sealed file) is kept too. The protected locations (the home
  // and its structural folders) may not be deleted themselves; neither the sealed places nor
  // anything inside them, nor the personal folders themselves.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string location;  // the place as written, for the reason given
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
  };
  std::vector<Identity> protectedIdentities;
  std::vector<Identity> sealedIdentities;  // the personal folders among them are marked below
  std::vector<Identity> personalIdentities;

  // The mount points strictly inside the home, from the mount table.
  MountsBelow mounts;
  // The gate through which the guard looks at the home (built with it, shared by its copies):
  // what leads onto a network or FUSE mount, through a link or by lying on one, is never asked.
  std::shared_ptr<const UserFiles> files;

 private:
  // deletionLocation with the parent's links followed through `files`.
  static std::string locationOf(std::string_view path, const UserFiles& files);
  std::optional<std::string> refusal(std::string_view path, bool personalOpen) const;
};

}  // namespace ostrel
