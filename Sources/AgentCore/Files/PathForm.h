#pragma once

#include <string>
#include <string_view>

namespace ostrel::PathForm {

// Whether the path begins with "/" and has no "." or ".." component (empty components between
// repeated "/" do not count).
bool isFull(std::string_view path);

// The path with "." components dropped, ".." components taking away the one before them (never
// above "/"), repeated "/" collapsed and no trailing "/"; "/" stays "/". Purely textual: the file
// system is not consulted. A relative path stays relative.
std::string standardized(std::string_view path);

// The standardised path with every symbolic link in its existing part resolved; the part that
// does not exist is kept as written. When the file system cannot be asked (a folder that may not
// be searched), the standardised path.
std::string canonical(std::string_view path);

// The last component, trailing "/" ignored ("/a/b/" → "b"); "/" for a path of slashes, the empty
// text for an empty path, the whole text for a path without "/".
std::string lastComponent(std::string_view path);

}  // namespace ostrel::PathForm
