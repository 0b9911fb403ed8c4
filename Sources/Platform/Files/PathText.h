#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

class UserFiles;

namespace PathText {

// True when `path` lies below `folder` as written: the folder's text, a "/", then at least one
// more character ("/a/b" is inside "/a"; "/a" and "/ab" are not). Both are compared as given, so
// callers pass the forms they mean to compare (normal or resolved).
inline bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string text = path.string();
  const std::string top = folder.string();
  return text.size() > top.size() + 1 && text.compare(0, top.size(), top) == 0 && text[top.size()] == '/';
}

// Whether `name` is one component of a path that names an entry of the folder it is joined to:
// not empty, not "." or "..", without a "/" or a NUL. Names read from files pass this before
// they are joined to a folder.
inline bool oneName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The path with the links on its way (and at its end) followed by their text through `files`,
// nothing asked of where they lead, in lexically normal form; the path's own normal form when it
// cannot be resolved (a relative path, too long a chain of links).
std::filesystem::path reached(const std::filesystem::path& path, const UserFiles& files);

// A regular file, a link at its end not followed; false for one on a share left unasked.
bool regularFile(const std::filesystem::path& path, const UserFiles& files);
// A regular file that may be run (a link at its end not followed).
bool executableFile(const std::filesystem::path& path, const UserFiles& files);

}  // namespace PathText
}  // namespace ostrel
