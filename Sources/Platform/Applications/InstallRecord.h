#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class UserFiles;

// A record of what was installed into a program's install folder in the home, kept by the tool
// that installed it or by the program itself. Only such a record proves files of the folder the
// program's: their times, ages and names prove nothing (a user's world or saves are written there
// within minutes of the install, and a copy or a restore keeps any times at all). Records read:
//   - JetBrains Toolbox's state, "<data>/JetBrains/Toolbox/state.json": each of its "tools" names
//     the folder it installed an IDE in ("installLocation"), which Toolbox removes whole; only a
//     folder inside Toolbox's own "apps" folder, links resolved (a location that leaves it, through
//     "..", as an absolute path elsewhere or through a link, proves nothing);
//   - pipx's state in an environment it made, "<venv>/pipx_metadata.json" (an object naming its
//     "main_package"): pipx made the environment and removes it whole;
//   - uv's receipt in a tool's environment it made, "<data>/uv/tools/<tool>/uv-receipt.toml" (a
//     "[tool]" table): uv made the environment and removes it whole;
//   - the update manifest Mozilla's programs keep beside their program (a browser's, a mail
//     client's or a reference manager's tarball), "precomplete": a line `remove "<file>"` for every
//     file an update replaces or removes, relative to the folder.
struct InstallRecord {
  // What the record lists, relative to the folder: folders listed whole ("" for all of it), and
  // files.
  std::set<std::string> folders;
  std::set<std::string> files;

  // The largest record read: a Toolbox state or an update manifest is a few kilobytes.
  static constexpr std::size_t fileLimit = 4 << 20;

  // The record of the install in `folder` (a program's install folder of `home`, links resolved),
  // or none when no record lists anything of it. The records are read, and the links of the
  // places they name followed by their text, through `files`, the gate of the run that asks.
  static std::optional<InstallRecord> of(const std::filesystem::path& folder, const std::filesystem::path& home,
                                         const UserFiles& files);

  // Whether it lists the whole folder.
  bool whole() const { return folders.contains(""); }

  // What of `folder` it does not list: each part whole, the topmost folder below `folder` that holds
  // nothing listed, or the file itself. A folder inside that cannot be read is not listed: what it
  // holds is not known (unless it lies in a folder listed whole). Sorted; empty when it lists
  // everything.
  std::vector<std::filesystem::path> unlisted(const std::filesystem::path& folder) const;
};

}  // namespace ostrel
