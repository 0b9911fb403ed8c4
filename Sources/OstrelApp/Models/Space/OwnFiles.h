#pragma once

#include <string>

namespace ostrel {

// Ostrel's own files in a home folder, told apart from the user's.
namespace OwnFiles {

// Whether everything in `home` is Ostrel's own: its folders in the base folders (DiskScanner's
// ownFolders: "~/.cache/ostrel", "~/.config/ostrel", ...) and the folders on the way to them that
// hold nothing else. A link, a file or any other entry is the user's. Folders are opened without
// following links and without waiting; the look ends at the first entry of the user's, and after
// a few dozen entries (a home that full is no empty one). An unreadable folder counts as the
// user's.
bool only(const std::string& home);

}  // namespace OwnFiles
}  // namespace ostrel
