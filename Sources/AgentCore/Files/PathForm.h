#pragma once

#include <string>
#include <string_view>

namespace ostrel {
class UserFiles;
}

namespace ostrel::PathForm {

// Whether the path begins with "/" and has no "." or ".." component (empty components between
// repeated "/" do not count).
bool isFull(std::string_view path);

// The path with "." components dropped, ".." components taking away the one before them (never
// above "/"), repeated "/" collapsed and no trailing "/"; "/" stays "/". Purely textual: the file
// system is not consulted. A relative path stays relative.
std::string standardized(std::string_view path);

// The standardised path with every symbolic link in its existing part resolved by its text
// (UserFiles::resolved: nothing a link leads to is asked for its status); the part that does not
// exist is kept as written, and so is what follows a link onto a share that is not answered. When
// the links cannot be followed (too long a chain), the standardised path. It goes through a gate
// of its own for the user's home; a reader that has one for its run uses canonicalThrough.
std::string canonical(std::string_view path);
std::string canonicalThrough(std::string_view path, const UserFiles& files);

// The last component, trailing "/" ignored ("/a/b/" → "b"); "/" for a path of slashes, the empty
// text for an empty path, the whole text for a path without "/".
std::string lastComponent(std::string_view path);

}  // namespace ostrel::PathForm
