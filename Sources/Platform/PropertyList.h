#pragma once

#include "Platform/PropertyListBounds.h"

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading property lists from outside the program (libplist): settings, bundles' Info.plist,
// launchd job files, other programs' lists.
//
// Every such list is read through `parse`, which first checks what the list would become
// (PropertyListBounds) and only then lets the library build it: a list nested too deeply or
// expanding beyond the limits is refused like a file that is no property list at all. A file is
// read through `read` (or `load`, which parses it too), which never reads more of it than a list
// may hold.
//
// Reading texts out of a built list: libplist keeps a string or a dictionary key that holds a NUL
// byte (an XML "<string>a\0b</string>", a UTF-16 text of a binary list), but its own getters
// abort the program on one (plist_get_string_val, plist_get_key_val and every dictionary walk
// that returns keys). The files we read come from users and other programs, so such a text counts
// as malformed here: these functions report it instead of passing it on.
namespace ostrel::PropertyList {

struct Free {
  void operator()(plist_t node) const { plist_free(node); }
};
using Owned = std::unique_ptr<void, Free>;

inline constexpr std::string_view notAList = "not a property list";

struct Parsed {
  Owned root;           // the list (XML or binary); null when refused
  std::string problem;  // why it was refused: notAList, or PropertyListBounds' reason
};

// The list the bytes hold, built only when it stays within `limits`.
Parsed parse(std::string_view bytes, const PropertyListBounds::Limits& limits = {});

inline constexpr std::string_view notAFile = "not a regular file";

// A property-list file's bytes. A regular file larger than `limit` is refused from its size,
// before anything of it is read. The file is opened without waiting (SmallFile::open): what is no
// regular file (a FIFO, a device, a socket another program put there) is refused unread, as
// notAFile, so a FIFO without a writer never holds the reader up.
struct File {
  bool opened = false;  // false: the file could not be opened (missing, not allowed, a folder)
  std::string bytes;    // what it holds; empty when refused
  std::string problem;  // PropertyListBounds::fileTooLarge when refused for its size, or notAFile
};
File read(const std::filesystem::path& path, std::uint64_t limit = PropertyListBounds::Limits{}.file);

// The same from an open descriptor, read from its current offset; the descriptor stays open. Of
// anything but a regular file (a pipe the caller handed over) at most `limit` + 1 bytes are read,
// and more than `limit` is refused as well.
File read(int descriptor, std::uint64_t limit);

// The list in the file at `path`: `read` with limits.file, then `parse`. A file that cannot be
// opened reads as "cannot be read".
Parsed load(const std::filesystem::path& path, const PropertyListBounds::Limits& limits = {});

// The text of a string node. Empty when the node is not a string or its text holds a NUL byte.
std::optional<std::string> text(plist_t node);

// A dictionary's entries in the file's order, each key with its value node (owned by the
// dictionary). Empty when the node is not a dictionary or one of its keys holds a NUL byte; the
// values are not looked into.
std::optional<std::vector<std::pair<std::string, plist_t>>> entries(plist_t dictionary);

// The XML form of a node (a whole document for a dictionary or an array); empty when libplist
// cannot write it.
std::string xml(plist_t node);

}  // namespace ostrel::PropertyList
